/*
 * Builds one Mpd from a memory buffer or a file and passes each query on to it. The constructors
 * are the only place where the Mpd is created, and they turn an allocation failure into a null
 * pointer instead of an exception. That is why each query tests the pointer before forwarding, and
 * those that return results through pointers write fixed defaults or leave the targets alone. A
 * non-null Mpd may still have failed to parse, which initCheck and isComplete report.
 */
#include "mpd/MpdParser.h"

#include <cmath>
#include <new>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"

namespace android {

// Running out of memory leaves no Mpd rather than an exception for the
// caller: the queries then answer as for a document that did not parse.
MpdParser::MpdParser(const void* data, int size) : MpdParser(data, size, nullptr) {}

// NAN marks the wall clock as not given; setWallClockNow can supply one later.
MpdParser::MpdParser(const void* data, int size, const char* documentUrl)
    : MpdParser(data, size, documentUrl, NAN) {}

MpdParser::MpdParser(const void* data, int size, const char* documentUrl, double wallClockNow) {
    // If make_sp throws, the assignment never happens and mMpd stays null, the state that the
    // queries test for. Only bad_alloc is caught; another exception would reach the caller.
    try {
        mMpd = make_sp<Mpd>(data, size, documentUrl, wallClockNow);
    } catch (const std::bad_alloc&) {
        ALOGE("error in allocating memory Mpdparser");
    }
}

MpdParser::MpdParser(const char* path) {
    try {
        mMpd = make_sp<Mpd>(path);
    } catch (const std::bad_alloc&) {
        ALOGE("error in allocating memoryat Mpdparser");
    }
}

// Weaker than isComplete: it does not ask whether the metadata could be derived, so it can give 1
// while isComplete gives false.
int MpdParser::initCheck() const {
    return mMpd != nullptr && mMpd->isParsingOK() ? 1 : 0;
}

bool MpdParser::isComplete() const {
    // A null Mpd is logged as a parse failure too; failureReason tells the two apart.
    if (mMpd == nullptr || !mMpd->isParsingOK()) {
        ALOGE("MPDparser failed while parsing the data");
        return false;
    }
    if (!mMpd->isRetervingOk()) {
        ALOGE("MPDparser unable to  reterive the data . ERROR: mpd file is not standard complaint");
        return false;
    }
    ALOGV("MPDparser succeded in  parsing and reterving the data");
    return true;
}

std::string MpdParser::failureReason() const {
    return mMpd != nullptr ? mMpd->failureReason() : "out of memory while parsing the MPD";
}

void MpdParser::getMetaData(std::vector<PeriodMeta>* periods, long long* durationUs, bool* isLive) const {
    // Each output is optional, and those given are overwritten, so the caller never reads values
    // left from an earlier document.
    if (mMpd == nullptr) {
        if (periods != nullptr) periods->clear();
        if (durationUs != nullptr) *durationUs = 0;
        if (isLive != nullptr) *isLive = false;
        return;
    }
    mMpd->getMetaData(periods, durationUs, isLive);
}

void MpdParser::getMinUpdatePeriod(float* out) const {
    if (mMpd == nullptr) {
        // The same value as for an MPD without minimumUpdatePeriod, so callers need no extra case.
        if (out != nullptr) *out = -1;
        return;
    }
    mMpd->getMinUpdatePeriod(out);
}

void MpdParser::getMinimumBufferingTime(long long* out) const {
    if (mMpd == nullptr) {
        if (out != nullptr) *out = 0;
        return;
    }
    mMpd->getMinimumBufferingTime(out);
}

bool MpdParser::getAvailabilityStartTime() {
    return mMpd != nullptr && mMpd->getAvailabilityStartTime();
}

bool MpdParser::parseAvailabilityStartTime(struct tm* out) const {
    return mMpd == nullptr || mMpd->parseAvailabilityStartTime(out);
}

bool MpdParser::getTimeShiftBufferDepth(int* out) const {
    return mMpd != nullptr && mMpd->getTimeShiftBufferDepth(out);
}

void MpdParser::getFormat(bool* isMP4, bool* isTS) const {
    if (mMpd == nullptr) {
        if (isMP4 != nullptr) *isMP4 = false;
        if (isTS != nullptr) *isTS = false;
        return;
    }
    mMpd->getFormat(isMP4, isTS);
}

bool MpdParser::getSuggestedPresentationDelay(double* seconds) const {
    return mMpd != nullptr && mMpd->getSuggestedPresentationDelay(seconds);
}

std::vector<std::pair<std::string, std::string>> MpdParser::getUTCTimings() const {
    return mMpd != nullptr ? mMpd->getUTCTimings() : std::vector<std::pair<std::string, std::string>>();
}

std::vector<TrackInfo> MpdParser::getTracks(int aPeriodIndex) const {
    return mMpd != nullptr ? mMpd->getTracks(aPeriodIndex) : std::vector<TrackInfo>();
}

bool MpdParser::getEventTimesUs(int aPeriodIndex, int aStreamIndex, int aEventIndex, int64_t* presentationTimeUs,
                                int64_t* durationUs) const {
    return mMpd != nullptr && mMpd->getEventTimesUs(aPeriodIndex, aStreamIndex, aEventIndex, presentationTimeUs, durationUs);
}

void MpdParser::setWallClockNow(double utcSeconds) {
    // Without an Mpd the time is dropped, not kept for later.
    if (mMpd != nullptr) mMpd->setWallClockNow(utcSeconds);
}

bool MpdParser::makeIndexURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, AString* url,
                             AString* range) const {
    return mMpd != nullptr && mMpd->makeIndexURL(aPeriodIndex, aAdaptationIndex, aRepresentationIndex, url, range);
}

std::shared_ptr<const SegmentPositions> MpdParser::getSegmentPositions(int aPeriodIndex, int aAdaptationIndex,
                                                                       int aRepresentationIndex) const {
    // Null is also the answer for an index outside the model and for a representation that has no
    // positions, so callers must test the result.
    if (mMpd == nullptr) return nullptr;
    return mMpd->getSegmentPositions(aPeriodIndex, aAdaptationIndex, aRepresentationIndex);
}

// On success the available segments run from *first up to but not including *available, and equal
// values mean there are none. On false neither output is written; besides a null Mpd, this happens
// for unknown indices, a utcNow that is not finite or an availabilityStartTime that does not
// parse.
bool MpdParser::getLiveSegments(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, double utcNow,
                                uint64_t* first, uint64_t* available) const {
    return mMpd != nullptr &&
           mMpd->getLiveSegments(aPeriodIndex, aAdaptationIndex, aRepresentationIndex, utcNow, first, available);
}

bool MpdParser::makeURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex,
                        int aSegmentIndex, AString* url, AString* range) const {
    return mMpd != nullptr && mMpd->makeURL(aPeriodIndex, aAdaptationIndex, aRepresentationIndex, aSegmentIndex, url, range);
}

}  // namespace android
