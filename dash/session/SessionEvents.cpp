// DASHLiveSession::Impl: timed events. The MPD's EventStreams (at the
// connection, at every refresh that brings a new MPD, and again after a
// seek) and the inband events the fetchers find go into one queue that
// drops repeats; each new event is announced to the owner at once and
// handed out by dequeueEvent once playback reaches it.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/SessionImpl.h"

#include <climits>
#include <cstring>

#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

namespace {

// The MPD's own events: the MPD has changed (or will), get it again.
const char* const kMpdEventScheme = "urn:mpeg:dash:event:2012";

// A player that asked for events within this long takes them before the
// units they precede.
constexpr int64_t kEventAskWindowUs = 1000000;

const char* textOf(const char* s) {
    return s != nullptr ? s : "";
}

}  // namespace

void DASHLiveSession::Impl::offerMpdEvents(const sp<MpdParser>& parser) {
    if (parser == nullptr || parser->mpd() == nullptr) return;
    const std::vector<Period>& periods = parser->mpd()->info().periods;
    for (size_t p = 0; p < periods.size() && p <= INT_MAX; ++p) {
        const std::vector<EventStream>* streams = periods[p].eventStreams;
        if (streams == nullptr) continue;
        for (size_t s = 0; s < streams->size() && s <= INT_MAX; ++s) {
            const EventStream& stream = (*streams)[s];
            for (size_t e = 0; e < stream.events.size() && e <= INT_MAX; ++e) {
                const Event& source = stream.events[e];
                TimedEvent event;
                event.schemeIdUri = textOf(stream.schemeIdUri);
                event.value = textOf(stream.value);
                if (!parser->getEventTimesUs(static_cast<int>(p), static_cast<int>(s), static_cast<int>(e),
                                             &event.timeUs, &event.durationUs)) {
                    ALOGW("MPD event %llu of %s in period %zu skipped: its time is out of range",
                          static_cast<unsigned long long>(source.id), event.schemeIdUri.c_str(), p);
                    continue;
                }
                if (source.id > UINT32_MAX) {
                    ALOGW("MPD event id %llu of %s skipped: not a 32-bit id",
                          static_cast<unsigned long long>(source.id), event.schemeIdUri.c_str());
                    continue;
                }
                event.id = static_cast<uint32_t>(source.id);
                if (source.data != nullptr) event.data.assign(source.data, source.data + source.dataSize);
                offerEvent(event, false);
            }
        }
    }
}

void DASHLiveSession::Impl::onInbandEvents(uint32_t streamMask, const std::vector<PiffEvent>& events) {
    for (const PiffEvent& found : events) {
        TimedEvent event;
        event.schemeIdUri = found.schemeIdUri;
        event.value = found.value;
        event.id = found.id;
        event.timeUs = found.timeUs;
        event.durationUs = found.durationUs;
        event.data = found.messageData;
        ALOGV("stream %u: inband event %s id %u at %lld us", streamMask, event.schemeIdUri.c_str(), event.id,
              static_cast<long long>(event.timeUs));
        offerEvent(event, true);
    }
}

void DASHLiveSession::Impl::offerEvent(const TimedEvent& event, bool inband) {
    if (!mEvents.add(event)) return;
    ALOGI("event %s (%s) id %u at %lld us for %lld us, %zu bytes", event.schemeIdUri.c_str(), event.value.c_str(),
          event.id, static_cast<long long>(event.timeUs), static_cast<long long>(event.durationUs),
          event.data.size());
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatEvent);
    notify->setString("scheme", event.schemeIdUri.c_str());
    notify->setString("value", event.value.c_str());
    notify->setInt32("id", static_cast<int32_t>(event.id));
    notify->setInt64("timeUs", event.timeUs);
    notify->setInt64("durationUs", event.durationUs);
    sp<ABuffer> data = new ABuffer(event.data.size());
    if (!event.data.empty()) memcpy(data->data(), event.data.data(), event.data.size());
    notify->setObject("data", data);
    notify->post();
    {
        std::lock_guard<std::mutex> lock(mStatsLock);
        ++mStats.eventsAnnounced;
    }
    // Said inband, the MPD has changed since it was fetched; said in an MPD,
    // it is about that very MPD, which the session has just read.
    if (inband && event.schemeIdUri == kMpdEventScheme) refreshMpdNow();
}

void DASHLiveSession::Impl::refreshMpdNow() {
    // Not while disconnecting (the refresh chain has ended) nor for a
    // static presentation, which has no refreshes.
    if (!mDelivery.isLive() || mContinuation != nullptr || mDisconnectReplyID != nullptr ||
        mMasterURL.empty()) {
        return;
    }
    ALOGI("the MPD changed (%s): refreshing it now", kMpdEventScheme);
    // The refresh scheduled before is dropped: one chain goes on from this
    // one.
    mLive->refreshNow();
}

bool DASHLiveSession::Impl::holdForEvent(int64_t timeUs) const {
    const int64_t askedUs = mLastEventAskUs.load(std::memory_order_relaxed);
    if (askedUs == INT64_MIN || ALooper::GetNowUs() - askedUs > kEventAskWindowUs) return false;
    return mEvents.pendingAtOrBefore(timeUs);
}

status_t DASHLiveSession::Impl::dequeueEvent(TimedEvent* event) {
    if (event == nullptr) return BAD_VALUE;
    mLastEventAskUs.store(ALooper::GetNowUs(), std::memory_order_relaxed);
    bool ended = false;
    const int64_t reachedUs = mDelivery.reachedUs(&ended);
    if (!mEvents.takeDue(reachedUs, ended, event)) return WOULD_BLOCK;
    std::lock_guard<std::mutex> lock(mStatsLock);
    ++mStats.eventsDelivered;
    return OK;
}

}  // namespace android
