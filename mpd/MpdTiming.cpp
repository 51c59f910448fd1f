// Mpd: presentation timing queries.
#include <algorithm>
#include <string>

// Answers timing queries from the attribute text held in mpdInfo, converting it when asked. Output
// pointers may be null, in which case the value is simply not delivered. The availability start
// time takes two steps: getAvailabilityStartTime copies the text under availabilityLock, and
// parseAvailabilityStartTime reads only that copy, so the first has to run before the second has a
// time to split.
#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/Mpd.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

// extractNum of the characters [from, from + length) of `text`; the part
// beyond the end of the text reads as nothing.
int field(const std::string& text, size_t from, size_t length) {
    // substr throws std::out_of_range for a start past the end, so short texts must stop here. A
    // length that runs past the end is cut by substr itself.
    if (from >= text.size()) return 0;
    return StringUtility::extractNum(text.substr(from, length).c_str());
}

}  // namespace

bool Mpd::getAvailabilityStartTime() {
    if (mpdInfo.availabilityStartTime == nullptr) {
        ALOGV("No availabilityStart time");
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
        // The text is copied out so that logging and parsing run without holding the lock.
        std::lock_guard<std::mutex> lock(availabilityLock);
        text = availabilityStartTimeText;
    }
    ALOGV("server availability start time %s", text.c_str());
    if (out == nullptr) return true;
    // Fields sit at fixed offsets of "YYYY-MM-DDThh:mm:ss", and whatever follows the seconds is
    // not read. struct tm counts years from 1900 and months from 0, so year 2024 is stored as 124
    // and month 03 as 2.
    out->tm_year = field(text, 0, 4) - 1900;
    out->tm_mon = field(text, 5, 2) - 1;
    out->tm_mday = field(text, 8, 2);
    out->tm_hour = field(text, 11, 2);
    out->tm_min = field(text, 14, 2);
    out->tm_sec = field(text, 17, 2);
    // A negative value leaves it to mktime to work out whether daylight saving applies.
    out->tm_isdst = -1;
    return true;
}

bool Mpd::getTimeShiftBufferDepth(int* out) const {
    if (mpdInfo.timeShiftBufferDepth == nullptr) {
        ALOGV("No TSB Information");
        return false;
    }
    int depth = StringUtility::toSigned32(StringUtility::extractDuration(mpdInfo.timeShiftBufferDepth));
    ALOGV("TSB = %d", depth);
    if (out != nullptr) *out = depth;
    return true;
}

void Mpd::getMinUpdatePeriod(float* out) const {
    if (out == nullptr) return;
    // Without the attribute the MPD does not change (ISO/IEC 23009-1
    // section 5.3.1.2): nothing to refresh.
    if (mpdInfo.minimumUpdatePeriod == nullptr) {
        *out = -1;
        return;
    }
    // Negative periods become 0, which keeps -1 reserved for the absent attribute.
    double us = static_cast<double>(StringUtility::extractDurationUs(mpdInfo.minimumUpdatePeriod));
    *out = static_cast<float>(std::min(std::max(us, 0.0), kMaxUpdatePeriodUs));
}

void Mpd::getMinimumBufferingTime(long long* out) const {
    if (out == nullptr) return;
    *out = StringUtility::extractDurationUs(mpdInfo.minBufferTime);
}

bool Mpd::getSuggestedPresentationDelay(double* seconds) const {
    if (mpdInfo.suggestedPresentationDelay == nullptr) return false;
    if (seconds != nullptr) *seconds = StringUtility::extractDuration(mpdInfo.suggestedPresentationDelay);
    return true;
}

void Mpd::getFormat(bool* isMP4, bool* isTS) const {
    if (isMP4 != nullptr) *isMP4 = isMP4Format;
    if (isTS != nullptr) *isTS = isTSFormat;
}

std::vector<std::pair<std::string, std::string>> Mpd::getUTCTimings() const {
    std::vector<std::pair<std::string, std::string>> timings;
    if (mpdInfo.utcTimings == nullptr) return timings;
    for (const DescriptorType& timing : *mpdInfo.utcTimings) {
        // A std::string must not be built from a null pointer, so missing attributes become "" and
        // the pair keeps its place in the list.
        timings.emplace_back(timing.schemeIdUri != nullptr ? timing.schemeIdUri : "",
                             timing.value != nullptr ? timing.value : "");
    }
    return timings;
}

}  // namespace android
