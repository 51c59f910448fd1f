#include "mpd/MpdParser.h"

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"

namespace android {

MpdParser::MpdParser(const void* data, int size) : mMpd(make_sp<Mpd>(data, size)) {}

MpdParser::MpdParser(const char* path) : mMpd(make_sp<Mpd>(path)) {}

int MpdParser::initCheck() const {
    return mMpd->isParsingOK() ? 1 : 0;
}

bool MpdParser::isComplete() const {
    if (!mMpd->isParsingOK()) {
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

void MpdParser::getMetaData(std::vector<PeriodMeta>* periods, long long* durationUs, bool* isLive) const {
    mMpd->getMetaData(periods, durationUs, isLive);
}

void MpdParser::getMinUpdatePeriod(float* out) const {
    mMpd->getMinUpdatePeriod(out);
}

void MpdParser::getMinimumBufferingTime(long long* out) const {
    mMpd->getMinimumBufferingTime(out);
}

bool MpdParser::getAvailabilityStartTime() {
    return mMpd->getAvailabilityStartTime();
}

bool MpdParser::parseAvailabilityStartTime(struct tm* out) const {
    return mMpd->parseAvailabilityStartTime(out);
}

bool MpdParser::getTimeShiftBufferDepth(int* out) const {
    return mMpd->getTimeShiftBufferDepth(out);
}

void MpdParser::getFormat(bool* isMP4, bool* isTS) const {
    mMpd->getFormat(isMP4, isTS);
}

bool MpdParser::makeURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex,
                        int aSegmentIndex, AString* url, AString* range) const {
    return mMpd->makeURL(aPeriodIndex, aAdaptationIndex, aRepresentationIndex, aSegmentIndex, url, range);
}

}  // namespace android
