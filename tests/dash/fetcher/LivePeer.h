#pragma once
// Reaches into the live state of a session and its fetchers. A fetcher that
// was never registered on a looper is the test's alone, and its members
// may be used from the test's thread; a playing session's fetchers belong
// to the session's looper, so onLooper() runs the reading there.
#include <functional>
#include <list>
#include <vector>

#include "dash/session/DASHLiveSession.h"
#include "dash/session/SessionImpl.h"
#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "foundation/AHandler.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"

namespace android {

class DASHLiveTestPeer {
public:
    using Fetcher = sp<DASHPlaylistFetcher>;

    // ---- A fetcher of the test's own ----
    static size_t listSize(const Fetcher& f) { return f->mMPDList.size(); }
    static std::vector<int64_t> offsets(const Fetcher& f) {
        std::vector<int64_t> out;
        for (const auto& e : f->mMPDList.entries()) out.push_back(e.startOffsetSecs);
        return out;
    }
    // Position of the MPD in use in the list, from 0; -1 for none.
    static int current(const Fetcher& f) {
        int i = 0;
        for (auto it = f->mMPDList.begin(); it != f->mMPDList.end(); ++it, ++i) {
            if (it == f->mMPDList.current()) return i;
        }
        return -1;
    }
    static sp<MpdParser> currentParser(const Fetcher& f) { return f->mMPDList.currentParser(); }
    static sp<MpdParser> reference(const Fetcher& f) { return f->mMPDList.reference(); }
    // Ages the entries: entry i was added `agesUs[i]` µs ago.
    static void setAges(const Fetcher& f, const std::vector<int64_t>& agesUs) {
        const int64_t now = ALooper::GetNowUs();
        size_t i = 0;
        for (auto& e : f->mMPDList.entries()) e.addedTimeUs = now - agesUs.at(i++);
    }
    static void removeOldMPDs(const Fetcher& f) { f->mMpdFollower.removeOld(); }
    static void selectMPDfromList(const Fetcher& f) { f->mMpdFollower.selectFromList(); }
    static bool isLive(const Fetcher& f) { return f->mPosition.isLive(); }
    static bool liveStartPending(const Fetcher& f) { return f->mLive.startPending(); }
    static void setLiveStartPending(const Fetcher& f, bool pending) { f->mLive.setStartPending(pending); }
    static int32_t periodIndex(const Fetcher& f) { return f->mPosition.period(); }
    // The period whose media was fed last.
    static int32_t mediaPeriod(const Fetcher& f) { return f->mWalk.mediaPeriod(); }
    static void setMediaPeriod(const Fetcher& f, int32_t period) { f->mWalk.setMediaPeriod(period); }
    static size_t periodCount(const Fetcher& f) { return f->mPosition.periods().size(); }
    static AdaptationMeta& set(const Fetcher& f) { return f->mPosition.stored(); }
    static void setPosition(const Fetcher& f, int32_t period, int32_t repIndex, int32_t segment) {
        f->mPosition.setPeriod(period);
        f->mPosition.stored().currentRepIndex = repIndex;
        f->mPosition.stored().currentSegmentIndex = segment;
    }
    // Places at the live edge now; false when the fetcher waits.
    static bool placeAtLiveEdge(const Fetcher& f) { return f->mLiveEdge.placeAtLiveEdge(); }
    static double segmentEnd(const Fetcher& f) { return f->mLive.segmentEndSecs(); }
    // The download of the stored position's media segment at `url` failed
    // with `err`; true when the loop goes on.
    static bool liveSegmentFailed(const Fetcher& f, status_t err, const char* url) {
        return f->mLiveEdge.segmentFailed(err, AString(url));
    }

    // ---- A playing session ----
    // Runs `fn` on the session's looper and waits for it.
    static void onLooper(const sp<DASHLiveSession>& session, const std::function<void()>& fn) {
        sp<Probe> probe = new Probe(fn);
        sp<ALooper> looper = session->looper();
        looper->registerHandler(probe);
        sp<AMessage> response;
        (new AMessage('prob', probe))->postAndAwaitResponse(&response);
        looper->unregisterHandler(probe->id());
    }
    // The session's fetchers; call on the looper only.
    static std::vector<Fetcher> fetchers(const sp<DASHLiveSession>& session) {
        std::vector<Fetcher> out;
        for (auto& entry : SessionInternals::of(*session).mFetcherInfos) out.push_back(entry.second.mFetcher);
        return out;
    }

private:
    class Probe : public AHandler {
    public:
        explicit Probe(std::function<void()> fn) : mFn(std::move(fn)) {}

    protected:
        void onMessageReceived(const sp<AMessage>& msg) override {
            sp<AReplyToken> token;
            CHECK(msg->senderAwaitsResponse(&token));
            mFn();
            (new AMessage)->postReply(token);
        }

    private:
        std::function<void()> mFn;
    };
};

}  // namespace android
