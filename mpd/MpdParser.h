#pragma once
// MpdParser: the object the rest of the system holds for one downloaded
// MPD. Constructing it parses the whole document (see Mpd.h); afterwards it
// only answers queries, each forwarded to the Mpd it owns.
//
// Check isComplete() (or initCheck()) before using the results: a document
// that failed leaves a partial model and no metadata.
// Threads: construct on one thread; query from any.
#include <ctime>
#include <vector>

#include "foundation/AString.h"
#include "foundation/RefBase.h"
#include "mpd/Mpd.h"
#include "mpd/MpdTypes.h"

namespace android {

class MpdParser : public RefBase {
public:
    // Parses `size` bytes of MPD text.
    MpdParser(const void* data, int size);
    // Parses the MPD file at `path`.
    explicit MpdParser(const char* path);

    // Nonzero when the document parsed and the MPD element was accepted.
    int initCheck() const;
    // True when parsing and the derived metadata both succeeded; logs which
    // step failed otherwise.
    bool isComplete() const;

    void getMetaData(std::vector<PeriodMeta>* periods, long long* durationUs, bool* isLive) const;
    void getMinUpdatePeriod(float* out) const;
    void getMinimumBufferingTime(long long* out) const;
    bool getAvailabilityStartTime();
    bool parseAvailabilityStartTime(struct tm* out) const;
    bool getTimeShiftBufferDepth(int* out) const;
    void getFormat(bool* isMP4, bool* isTS) const;
    bool makeURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, int aSegmentIndex,
                 AString* url, AString* range) const;

    // The implementation, for callers that read the raw model. Null only
    // when memory ran out while parsing (isComplete() is then false).
    const sp<Mpd>& mpd() const { return mMpd; }

private:
    ~MpdParser() override = default;
    sp<Mpd> mMpd;
};

}  // namespace android
