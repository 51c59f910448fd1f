// Low-latency live against a real low-latency origin: ffmpeg uploads
// chunked CMAF (2 s segments, availabilityTimeOffset 1.96 s) by HTTP PUT
// into LowLatencyOrigin, which serves every segment chunked while it
// grows. The latency the session reports is checked against the origin's
// own timeline and against its floor, the delay with which each segment's
// first bytes reached the origin.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "dash/session/LiveLatency.h"
#include "support/LowLatencyOrigin.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;

namespace {

// The encoder's MPD carries a ServiceDescription: a 1.5 s latency target,
// playback rates 0.95 to 1.05.
const std::vector<std::string> kServiceDescription = {"-target_latency", "1.5", "-min_playback_rate", "0.95",
                                                      "-max_playback_rate", "1.05"};

class LowLatencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mOrigin.ok());
        std::string error;
        ASSERT_TRUE(mOrigin.startEncoder(2, 20000, &error, kServiceDescription)) << error;
        ASSERT_TRUE(mOrigin.timeline(&mAvailabilityStart, &mStartNumber)) << mOrigin.manifest();
    }

    // Plays for `seconds` and samples getLiveLatency every 250 ms once
    // playback has settled (after the first `settleSecs`).
    std::vector<DASHLiveSession::LiveLatency> play(double seconds, double settleSecs) {
        std::vector<DASHLiveSession::LiveLatency> samples;
        EXPECT_EQ(mPlayer.connect(mOrigin.url()), OK);
        mPlayer.start();
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (elapsed >= seconds) break;
            DASHLiveSession::LiveLatency latency;
            if (elapsed >= settleSecs && mPlayer.session()->getLiveLatency(&latency) == OK) samples.push_back(latency);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        mPlayer.disconnect();
        return samples;
    }

    LiveSettings mSettings;
    LowLatencyOrigin mOrigin;
    double mAvailabilityStart = 0;
    int64_t mStartNumber = 1;
    TestPlayer mPlayer;
};

// The origin hands out a segment while ffmpeg still writes it: a reader
// that asks for the newest segment gets its first bytes long before the
// upload ends, and every byte of it by the end.
TEST_F(LowLatencyTest, TheOriginServesAGrowingSegmentAsItArrives) {
    // A video segment that has just begun: at least 1.5 s of it to come.
    std::string path;
    for (int i = 0; i < 150 && path.empty(); ++i) {
        const double now = systemUtcNow();
        for (const LowLatencyOrigin::Upload& u : mOrigin.uploads()) {
            if (u.completeUtc == 0 && u.path.find("chunk-stream0-") != std::string::npos &&
                (u.firstByteUtc == 0 || now - u.firstByteUtc < 0.5)) {
                path = u.path;
            }
        }
        if (path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(path.empty()) << "no segment being written";
    struct Reception {
        std::string body;
        double firstByteUtc = 0;
    } reception;
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    const std::string url = mOrigin.url(path);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reception);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) {
        auto* r = static_cast<Reception*>(user);
        if (r->body.empty()) r->firstByteUtc = systemUtcNow();
        r->body.append(data, n);
        return n;
    });
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    ASSERT_EQ(rc, CURLE_OK);
    EXPECT_EQ(status, 200);
    double completeUtc = 0;
    size_t uploaded = 0;
    for (const LowLatencyOrigin::Upload& u : mOrigin.uploads()) {
        if (u.path == path) {
            completeUtc = u.completeUtc;
            uploaded = u.bytes;
        }
    }
    ASSERT_GT(completeUtc, 0);
    EXPECT_EQ(reception.body.size(), uploaded) << "every byte of the upload, to its end";
    EXPECT_LT(reception.firstByteUtc, completeUtc - 0.5) << "the first bytes came while the segment grew";
    // The log has the request, with its time (logged once the server has
    // ended the transfer, which the client may have seen first).
    std::vector<LowLatencyOrigin::Request> gets;
    for (int i = 0; i < 100 && gets.empty(); ++i) {
        for (const LowLatencyOrigin::Request& r : mOrigin.requestsFor(path)) {
            if (r.method == "GET") gets.push_back(r);
        }
        if (gets.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets.back().method, "GET");
    EXPECT_GE(gets.back().endedUtc, gets.back().beganUtc);
}

// What the session reports is the latency on the origin's timeline: the
// clock (the MPD's UTCTiming, the origin's /time) minus where playback
// is. A player that takes units as they come plays as close to the origin
// as the downloads allow: within a segment and a half of it.
TEST_F(LowLatencyTest, ReportedLatencyIsOnTheOriginsTimeline) {
    const std::vector<DASHLiveSession::LiveLatency> samples = play(6.0, 3.0);
    ASSERT_FALSE(samples.empty());
    const double floorSecs = mOrigin.floorSecs("stream0");
    ASSERT_FALSE(std::isnan(floorSecs));
    LatencyGoal goal;
    goal.targetUs = 1500000;
    goal.minRate = 0.95f;
    goal.maxRate = 1.05f;
    for (const DASHLiveSession::LiveLatency& s : samples) {
        EXPECT_GT(s.latencyUs / 1e6, floorSecs) << "no closer than the origin allows";
        EXPECT_LT(s.latencyUs / 1e6, floorSecs + 1.5 * LowLatencyOrigin::kSegmentSeconds);
        // The MPD's ServiceDescription: its target, and a rate toward it
        // within its bounds.
        EXPECT_EQ(s.targetUs, 1500000);
        EXPECT_FLOAT_EQ(s.playbackRate, recommendedRate(s.latencyUs, goal)) << s.latencyUs;
    }
    expectContinuous(mPlayer.video(), 40000, 100, "video");
}

// The goal: latency held under half a second, video and audio, with 2 s
// segments and an availabilityTimeOffset, against the origin's floor. Each
// segment is asked for at its availability (its end less the offset), each
// moof+mdat reaches the player as soon as the parser has it (not with the
// next chunk), and a queue that runs dry at the live edge does not close
// the buffering gate (which held every unit until half the 1.5 s target
// had been produced: playback in bursts, latency up to 0.75 s). Measured
// after both: 30 to 75 ms (45 ms the median).
TEST_F(LowLatencyTest, LatencyHeldUnderHalfASecond) {
    const std::vector<DASHLiveSession::LiveLatency> samples = play(8.0, 4.0);
    ASSERT_FALSE(samples.empty());
    const double floorSecs = std::max(mOrigin.floorSecs("stream0"),
                                      mOrigin.floorSecs("stream1"));
    for (const DASHLiveSession::LiveLatency& s : samples) {
        EXPECT_LT(s.latencyUs / 1e6, floorSecs + 0.5) << "origin floor " << floorSecs << " s";
    }
    // Both streams reached the same closeness: the newest unit of each.
    ASSERT_FALSE(mPlayer.audio().units.empty());
    ASSERT_FALSE(mPlayer.video().units.empty());
    const double nowSecs = systemUtcNow() - mAvailabilityStart;
    for (const PlayedTrack* track : {&mPlayer.audio(), &mPlayer.video()}) {
        EXPECT_LT(nowSecs - track->units.back().timeUs / 1e6, floorSecs + 0.5 + 0.5);
    }
}

}  // namespace
