// Decides unit by unit whether a stream's time is new, with separate state for video, subtitles
// and the rest. admit tests the decode time when the unit has one, else the presentation time
// against a short window, and counts refusals until takeRefused collects them. Both forms of reset
// forget times but leave that count alone.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/extract/DeliveryGuard.h"

#include <algorithm>

#include "dash/StreamType.h"
#include "foundation/ALog.h"
#include "foundation/AMessage.h"

namespace android {

DeliveryGuard::StreamState& DeliveryGuard::stateOf(uint32_t stream) {
    if (stream == DASHStreamTypes::STREAMTYPE_VIDEO) return mStreams[1];
    if (stream == DASHStreamTypes::STREAMTYPE_SUBTITLES) return mStreams[2];
    return mStreams[0];
}

bool DeliveryGuard::admitByPresentation(StreamState& state, int64_t timeUs) {
    if (!state.recentUs.empty()) {
        const auto smallest = std::min_element(state.recentUs.begin(), state.recentUs.end());
        // With 100, 300 and 200 remembered, 250 passes as a reordered frame, while 200 (a repeat)
        // and 50 (before them all) are refused.
        if (timeUs < *smallest) return false;
        if (std::find(state.recentUs.begin(), state.recentUs.end(), timeUs) != state.recentUs.end()) return false;
    }
    state.recentUs.push_back(timeUs);
    // The entry that arrived first leaves, which need not be the smallest time.
    if (state.recentUs.size() > kRecentTimes) state.recentUs.pop_front();
    return true;
}

bool DeliveryGuard::admit(uint32_t stream, const sp<ABuffer>& unit) {
    StreamState& state = stateOf(stream);
    int64_t decodeUs = 0;
    int64_t timeUs = 0;
    bool admitted = true;
    if (unit->meta()->findInt64("decodeTimeUs", &decodeUs)) {
        // The flag lets the first unit pass whatever its decode time; after that an equal time is
        // refused too.
        admitted = !state.haveDecode || decodeUs > state.lastDecodeUs;
        if (admitted) {
            state.haveDecode = true;
            state.lastDecodeUs = decodeUs;
        }
    } else if (unit->meta()->findInt64("timeUs", &timeUs)) {
        admitted = admitByPresentation(state, timeUs);
    }
    if (!admitted) {
        ++mRefused;
        if (!state.refusing && unit->meta()->findInt64("timeUs", &timeUs)) {
            ALOGW("%s units from %lld us on were delivered already: dropped",
                  stream == DASHStreamTypes::STREAMTYPE_VIDEO ? "video" : "audio", static_cast<long long>(timeUs));
        }
    }
    // An admitted unit ends the run, so the next refusal is logged again.
    state.refusing = !admitted;
    return admitted;
}

void DeliveryGuard::reset() {
    for (StreamState& state : mStreams) state = StreamState();
}

uint32_t DeliveryGuard::takeRefused() {
    const uint32_t refused = mRefused;
    mRefused = 0;
    return refused;
}

}  // namespace android
