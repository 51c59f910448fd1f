// Mpd: presentation timing queries.
#include <string>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/Mpd.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

// extractNum of the characters [from, from + length) of `text`; the part
// beyond the end of the text reads as nothing.
int field(const std::string& text, size_t from, size_t length) {
    if (from >= text.size()) return 0;
    return StringUtility::extractNum(text.substr(from, length).c_str());
}

}  // namespace

bool Mpd::getAvailabilityStartTime() {
    if (mpdInfo.availabilityStartTime == nullptr) {
        ALOGE("No availabilityStart time");
        return false;
    }
    // The whole text is kept, however long it is.
    std::lock_guard<std::mutex> lock(availabilityLock);
    availabilityStartTimeText = mpdInfo.availabilityStartTime;
    return true;
}

bool Mpd::parseAvailabilityStartTime(struct tm* out) const {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(availabilityLock);
        text = availabilityStartTimeText;
    }
    ALOGV("server availability start time %s", text.c_str());
    if (out == nullptr) return true;
    out->tm_year = field(text, 0, 4) - 1900;
    out->tm_mon = field(text, 5, 2) - 1;
    out->tm_mday = field(text, 8, 2);
    out->tm_hour = field(text, 11, 2);
    out->tm_min = field(text, 14, 2);
    out->tm_sec = field(text, 17, 2);
    out->tm_isdst = -1;
    return true;
}

bool Mpd::getTimeShiftBufferDepth(int* out) const {
    if (mpdInfo.timeShiftBufferDepth == nullptr) {
        ALOGE("No TSB Information");
        return false;
    }
    int depth = StringUtility::toSigned32(StringUtility::extractDuration(mpdInfo.timeShiftBufferDepth));
    ALOGV("TSB = %d", depth);
    if (out != nullptr) *out = depth;
    return true;
}

void Mpd::getMinUpdatePeriod(float* out) const {
    if (out == nullptr) return;
    const char* period = mpdInfo.minimumUpdatePeriod != nullptr ? mpdInfo.minimumUpdatePeriod
                                                                 : mpdInfo.mediaPresentationDuration;
    *out = period != nullptr ? StringUtility::extractDuration(period) * 1000000.0f : 0.0f;
}

void Mpd::getMinimumBufferingTime(long long* out) const {
    if (out == nullptr) return;
    double seconds = StringUtility::extractDuration(mpdInfo.minBufferTime);
    *out = StringUtility::toSigned64(seconds * 1000000.0);
}

void Mpd::getFormat(bool* isMP4, bool* isTS) const {
    if (isMP4 != nullptr) *isMP4 = isMP4Format;
    if (isTS != nullptr) *isTS = isTSFormat;
}

}  // namespace android
