// The live MPD refresh against an origin that stalls the MPD: the refresh
// downloads on the session's transfer engine, so the session's looper (which
// runs every fetcher's download steps) goes on meanwhile and the media keep
// arriving at the live pace. The refresh and failure counters say what
// happened: a stall the "mpd" rule waits out is one refresh and no failure,
// one it gives up on is one failure, one it retries is one refresh; a seek
// or a disconnect during a stall ends it at once, and is no failure; a
// refreshed MPD behind a redirect resolves against where it came from.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "support/LiveOrigin.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;

namespace {

constexpr int64_t kFrameUs = 40000;
constexpr double kLiveAtStart = 3600.05;
// Units come one segment (1 s) at a time, each segment once it is complete:
// a gap longer than this between two arrivals is a stream held up.
constexpr int64_t kMaxArrivalGapUs = 1500000;

class LiveRefreshStallTest : public ::testing::Test {
protected:
    void SetUp() override {
        LiveOrigin::Options options;
        // The MPD's bytes change on every refresh: each one is parsed and
        // applied, as an origin with a moving timeline makes it.
        options.timeline = true;
        mOrigin = std::make_unique<LiveOrigin>(options, kAvailabilityStart, kAvailabilityStart + kLiveAtStart);
        ASSERT_TRUE(mOrigin->ok());
    }

    // The player, made once the test's settings are in place (the session
    // reads them when it is made).
    TestPlayer& player() {
        if (mPlayer == nullptr) mPlayer = std::make_unique<TestPlayer>();
        return *mPlayer;
    }

    // Waits (up to `timeoutMs`) until the origin holds an MPD request.
    bool waitForStall(int64_t timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (mOrigin->stalledNow() == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The longest time between two units taken, from the first on.
    static int64_t longestArrivalGapUs(const PlayedTrack& track) {
        int64_t longest = 0;
        for (size_t i = 1; i < track.units.size(); ++i) {
            longest = std::max(longest, track.units[i].arrivedUs - track.units[i - 1].arrivedUs);
        }
        return longest;
    }

    // MPD requests the origin answered with the MPD.
    size_t servedMpds() const {
        size_t served = 0;
        for (const OriginRequest& r : mOrigin->requestsFor(".mpd")) served += r.status == 200;
        return served;
    }

    // Plays `mediaSecs`, stalling the next `count` MPD requests for
    // `stallSecs` once a second has played; the stats are taken before the
    // disconnect.
    void playThroughStall(double stallSecs, int count, double mediaSecs) {
        ASSERT_EQ(player().connect(mOrigin->url()), OK);
        player().start(static_cast<int64_t>(mediaSecs * 1e6));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        mOrigin->stallManifests(stallSecs, count);
        ASSERT_TRUE(waitForStall()) << "the refresh asked for the MPD";
        mStallStartUs = ALooper::GetNowUs();
        ASSERT_TRUE(player().waitForEnd(30000)) << "played " << player().video().units.size() << " units";
        player().session()->getStats(&mStats);
        int64_t tookUs = 0;
        EXPECT_EQ(player().disconnect(&tookUs), OK);
        EXPECT_LT(tookUs, 1000000) << "disconnect waits for nothing";
    }

    // Units taken during the stall, from its start to `secs` after it.
    size_t unitsDuring(double secs) const {
        size_t during = 0;
        for (const PlayedUnit& unit : mPlayer->video().units) {
            during += unit.arrivedUs >= mStallStartUs && unit.arrivedUs < mStallStartUs + secs * 1e6;
        }
        return during;
    }

    LiveSettings mSettings;
    std::unique_ptr<LiveOrigin> mOrigin;
    std::unique_ptr<TestPlayer> mPlayer;
    DASHLiveSession::Stats mStats;
    int64_t mStallStartUs = 0;
};

// The origin holds one MPD request for 3 s, within the "mpd" rule's stall
// time: the media go on at the live pace meanwhile, the refresh then ends
// well (one refresh, no failure) and the chain goes on on its grid.
TEST_F(LiveRefreshStallTest, AStalledRefreshHoldsUpNoStream) {
    playThroughStall(3.0, 1, 7.0);
    expectContinuous(player().video(), kFrameUs, 100, "video");
    EXPECT_LT(longestArrivalGapUs(player().video()), kMaxArrivalGapUs) << "a stream waited for the MPD";
    // Some 3 s of media came while the MPD was held.
    EXPECT_GE(unitsDuring(3.0), 50u) << "units while the MPD was held";
    EXPECT_EQ(mStats.manifestRefreshFailures, 0);
    // Every answered MPD but the connect's is a refresh; the newest may
    // still be on its way when the counters were read.
    const int served = static_cast<int>(servedMpds());
    EXPECT_LE(mStats.manifestRefreshes, served - 1);
    EXPECT_GE(mStats.manifestRefreshes, served - 2);
    EXPECT_GE(mStats.manifestRefreshes, 3) << "the chain went on after the stall";
    EXPECT_GE(mStats.manifestUpdates, 2);
}

// A stall longer than the rule's stall time with one attempt: the refresh
// fails (one failure), is tried again after the backoff and succeeds; the
// media never wait for it.
TEST_F(LiveRefreshStallTest, AStallTheRuleGivesUpOnIsOneFailure) {
    ScopedSetting stall("media.http.retry.mpd.stall-ms", "1000");
    ScopedSetting attempts("media.http.retry.mpd.attempts", "1");
    playThroughStall(3.0, 1, 7.0);
    expectContinuous(player().video(), kFrameUs, 100, "video");
    EXPECT_LT(longestArrivalGapUs(player().video()), kMaxArrivalGapUs) << "a stream waited for the MPD";
    EXPECT_EQ(mStats.manifestRefreshFailures, 1);
    // After the failure the refreshes resume.
    size_t after = 0;
    const std::vector<OriginRequest> mpds = mOrigin->requestsFor(".mpd");
    for (const OriginRequest& r : mpds) after += r.status == 200 && r.at > mpds.front().at + 2.5;
    EXPECT_GE(after, 2u) << "refreshed after the failure";
    EXPECT_GE(mStats.manifestRefreshes, 2);
}

// The same stall with the rule's attempts: the engine asks again within
// the one refresh, which then ends well: no failure.
TEST_F(LiveRefreshStallTest, AStalledRequestIsAskedAgainWithinTheRefresh) {
    ScopedSetting stall("media.http.retry.mpd.stall-ms", "1000");
    ScopedSetting backoff("media.http.retry.mpd.backoff-ms", "100");
    playThroughStall(3.0, 1, 6.0);
    expectContinuous(player().video(), kFrameUs, 100, "video");
    EXPECT_LT(longestArrivalGapUs(player().video()), kMaxArrivalGapUs) << "a stream waited for the MPD";
    EXPECT_EQ(mStats.manifestRefreshFailures, 0);
    // The held request, then the retry about a second later.
    const std::vector<OriginRequest> mpds = mOrigin->requestsFor(".mpd");
    bool retried = false;
    for (size_t i = 1; i < mpds.size(); ++i) {
        const double after = mpds[i].at - mpds[i - 1].at;
        retried |= after > 0.9 && after < 1.6;
    }
    EXPECT_TRUE(retried) << "the stalled request was asked again";
    EXPECT_GE(mStats.manifestRefreshes, 2);
}

// For 2.5 s every MPD request is answered 503: the "mpd" rule asks again
// with a growing pause within the one refresh, which ends well after the
// outage (no failed refresh), and the media never wait for it.
TEST_F(LiveRefreshStallTest, AShortOutageIsRiddenOutWithinOneRefresh) {
    ASSERT_EQ(player().connect(mOrigin->url()), OK);
    mOrigin->failManifests(LiveOrigin::ManifestFault::kUnavailable, 2.5);
    const double outageEnd = mOrigin->liveSeconds() + 2.5;
    player().start(6000000);
    ASSERT_TRUE(player().waitForEnd(20000));
    player().session()->getStats(&mStats);
    EXPECT_EQ(player().disconnect(), OK);
    expectContinuous(player().video(), kFrameUs, 100, "video");
    EXPECT_LT(longestArrivalGapUs(player().video()), kMaxArrivalGapUs) << "a stream waited for the MPD";
    size_t refused = 0, after = 0;
    for (const OriginRequest& r : mOrigin->requestsFor(".mpd")) {
        refused += r.status == 503;
        after += r.at > outageEnd && r.status == 200;
    }
    EXPECT_GE(refused, 2u) << "asked again during the outage";
    EXPECT_GE(after, 1u) << "refreshed after the outage";
    EXPECT_EQ(mStats.manifestRefreshFailures, 0);
    EXPECT_GE(mStats.manifestUpdates, 1);
}

// The MPD's address redirects to the origin on another port: every
// refresh's MPD counts its (host-relative) segment URLs from where it came
// from after the redirect, so the segments come from the origin, never
// from the redirecting server.
TEST_F(LiveRefreshStallTest, ARefreshedMpdResolvesAgainstTheRedirectedAddress) {
    httplib::Server redirector;
    std::atomic<int> mpdRequests{0}, otherRequests{0};
    const std::string target = mOrigin->url();
    redirector.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/moved/live.mpd") {
            ++mpdRequests;
            res.set_redirect(target, 302);
            return;
        }
        ++otherRequests;
        res.status = 404;
    });
    // One request per connection: stopping waits for no kept-alive one.
    redirector.set_keep_alive_max_count(1);
    const int port = redirector.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { redirector.listen_after_bind(); });
    while (!redirector.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ASSERT_EQ(player().connect("http://127.0.0.1:" + std::to_string(port) + "/moved/live.mpd"), OK);
    player().start(4000000);
    const bool ended = player().waitForEnd(20000);
    player().session()->getStats(&mStats);
    EXPECT_EQ(player().disconnect(), OK);
    redirector.stop();
    serving.join();
    EXPECT_EQ(otherRequests.load(), 0) << "a segment asked of the redirecting server";
    ASSERT_TRUE(ended);
    expectContinuous(player().video(), kFrameUs, 100, "video");
    EXPECT_GE(mpdRequests.load(), 3) << "the connect's MPD and the refreshes, each redirected";
    EXPECT_GE(mStats.manifestUpdates, 2) << "refreshed MPDs in use";
    EXPECT_EQ(mStats.manifestRefreshFailures, 0);
    size_t segments = 0;
    for (const OriginRequest& r : mOrigin->requestsFor("/p0-")) {
        ++segments;
        EXPECT_EQ(r.status, 200) << r.path;
    }
    EXPECT_GE(segments, 4u);
}

// A disconnect while the MPD is held for 10 s is prompt: the download is
// cancelled, nothing waits for the origin.
TEST_F(LiveRefreshStallTest, ADisconnectDuringAStalledRefreshIsPrompt) {
    ASSERT_EQ(player().connect(mOrigin->url()), OK);
    player().start();
    mOrigin->stallManifests(10.0, 1);
    ASSERT_TRUE(waitForStall());
    int64_t tookUs = 0;
    EXPECT_EQ(player().disconnect(&tookUs), OK);
    EXPECT_LT(tookUs, 1000000) << "disconnect waited for the stalled MPD";
    EXPECT_FALSE(player().video().units.empty());
}

// A seek while the MPD is held: the seek does not wait for it, the held
// download ends (a new one follows shortly, which the origin answers), and
// that interruption is no failed refresh.
TEST_F(LiveRefreshStallTest, ASeekDuringAStalledRefreshIsNoFailure) {
    ASSERT_EQ(player().connect(mOrigin->url()), OK);
    player().start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    mOrigin->stallManifests(10.0, 1);
    ASSERT_TRUE(waitForStall());
    const size_t servedBefore = servedMpds();
    int64_t tookUs = 0;
    // Back a few seconds, inside the time-shift window.
    EXPECT_EQ(player().seekNow(3597000000, &tookUs), OK);
    EXPECT_LT(tookUs, 1000000) << "the seek waited for the stalled MPD";
    // The next refresh comes after the interruption's short pause.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (servedMpds() == servedBefore && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(servedMpds(), servedBefore) << "the refresh was asked again after the seek";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player().session()->getStats(&mStats);
    EXPECT_EQ(player().disconnect(), OK);
    EXPECT_FALSE(player().video().units.empty());
    EXPECT_EQ(mStats.manifestRefreshFailures, 0);
    EXPECT_GE(mStats.manifestRefreshes, 1);
}

}  // namespace
