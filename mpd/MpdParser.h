#pragma once
// MpdParser: the object the rest of the system holds for one downloaded
// MPD. Constructing it parses the whole document (see Mpd.h); afterwards it
// only answers queries, each forwarded to the Mpd it owns.
//
// Check isComplete() (or initCheck()) before using the results: a document
// that failed leaves a partial model and no metadata.
// Threads: construct on one thread; query from any.
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AString.h"
#include "foundation/RefBase.h"
#include "mpd/Mpd.h"
#include "mpd/MpdTypes.h"

namespace android {

class MpdParser : public RefBase {
public:
    // Parses `size` bytes of MPD text of unknown origin: relative BaseURLs
    // and segment URLs stay relative.
    MpdParser(const void* data, int size);
    // Parses `size` bytes of MPD text downloaded from `documentUrl` (the URL
    // after redirects): BaseURLs and segment URLs resolve against it, so
    // makeURL gives absolute URLs.
    MpdParser(const void* data, int size, const char* documentUrl);
    // The same, with the wall clock (UTC seconds) that open-ended live
    // timelines count to from the start; see setWallClockNow.
    MpdParser(const void* data, int size, const char* documentUrl, double wallClockNow);
    // Parses the MPD file at `path`; URLs resolve against its file:// URL.
    explicit MpdParser(const char* path);

    // Nonzero when the document parsed and the MPD element was accepted.
    int initCheck() const;
    // True when parsing and the derived metadata both succeeded; logs which
    // step failed otherwise.
    bool isComplete() const;
    // The first fatal reason when isComplete() is false ("MPD lacks the
    // mandatory attribute minBufferTime", "XML error at line 3: ..."), empty
    // otherwise.
    std::string failureReason() const;

    void getMetaData(std::vector<PeriodMeta>* periods, long long* durationUs, bool* isLive) const;
    // Microseconds of minimumUpdatePeriod, clamped to [0, 2^62] so that a
    // looper delay holds it; -1 when the MPD has none.
    void getMinUpdatePeriod(float* out) const;
    void getMinimumBufferingTime(long long* out) const;
    bool getAvailabilityStartTime();
    bool parseAvailabilityStartTime(struct tm* out) const;
    bool getTimeShiftBufferDepth(int* out) const;
    // Seconds of suggestedPresentationDelay; false when the MPD has none.
    bool getSuggestedPresentationDelay(double* seconds) const;
    void getFormat(bool* isMP4, bool* isTS) const;
    // The MPD's UTCTiming elements as (schemeIdUri, value), in document order.
    std::vector<std::pair<std::string, std::string>> getUTCTimings() const;
    // See Mpd::getTracks.
    std::vector<TrackInfo> getTracks(int aPeriodIndex) const;
    // See Mpd::getEventTimesUs.
    bool getEventTimesUs(int aPeriodIndex, int aStreamIndex, int aEventIndex, int64_t* presentationTimeUs,
                         int64_t* durationUs) const;
    // The wall clock (UTC seconds) a live timeline's r = -1 entries repeat
    // up to; see Mpd::setWallClockNow.
    void setWallClockNow(double utcSeconds);
    // See Mpd::getSegmentPositions and Mpd::getLiveSegments.
    std::shared_ptr<const SegmentPositions> getSegmentPositions(int aPeriodIndex, int aAdaptationIndex,
                                                                int aRepresentationIndex) const;
    bool getLiveSegments(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, double utcNow,
                         uint64_t* first, uint64_t* available) const;
    // See Mpd::makeURL and Mpd::makeIndexURL.
    bool makeURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, int aSegmentIndex,
                 AString* url, AString* range) const;
    bool makeIndexURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, AString* url,
                      AString* range) const;

    // The implementation, for callers that read the raw model. Null only
    // when memory ran out while parsing (isComplete() is then false).
    const sp<Mpd>& mpd() const { return mMpd; }

private:
    ~MpdParser() override = default;
    sp<Mpd> mMpd;
};

}  // namespace android
