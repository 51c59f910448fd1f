// LiveRefresh on a looper of the test's own, as the session runs it: a
// refreshed MPD of 250000 timeline entries (6.6 MB) is parsed on the refresh's
// worker, so the session's looper (which also runs every fetcher's
// download) goes on handling its messages meanwhile; the new MPD then comes
// to the session on its looper, and the same bytes again are no new MPD.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <openssl/evp.h>

#include "dash/download/Downloader.h"
#include "dash/session/LiveRefresh.h"
#include "foundation/ALooper.h"
#include "foundation/AHandler.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "foundation/datasource/MediaHTTP.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;

namespace {

// A live MPD whose video timeline lists `entries` segments of 1 s, each
// its own S element (nothing folds into a repeat); `version` changes the
// bytes (the publish time), not the timeline.
std::string bigMpd(int entries, int version) {
    std::string mpd =
            "<?xml version=\"1.0\"?>\n"
            "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" "
            "availabilityStartTime=\"2020-01-01T00:00:00Z\" publishTime=\"2020-01-01T00:00:0" +
            std::to_string(version % 10) +
            "Z\" minimumUpdatePeriod=\"PT30S\" minBufferTime=\"PT2S\" timeShiftBufferDepth=\"PT1000000S\" "
            "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\">\n"
            "<Period id=\"p0\" start=\"PT0S\"><AdaptationSet mimeType=\"video/mp4\" contentType=\"video\">"
            "<SegmentTemplate timescale=\"1000\" initialization=\"init.m4s\" media=\"s$Time$.m4s\">"
            "<SegmentTimeline>\n";
    for (int i = 0; i < entries; ++i) {
        // Alternating durations so that no two neighbours could be one run.
        const int duration = (i % 2) != 0 ? 1001 : 999;
        mpd += "<S t=\"" + std::to_string(static_cast<int64_t>(i) * 1000) + "\" d=\"" + std::to_string(duration) + "\"/>\n";
    }
    mpd += "</SegmentTimeline></SegmentTemplate>"
           "<Representation id=\"v\" bandwidth=\"500000\" codecs=\"avc1.64001e\" width=\"320\" height=\"180\"/>"
           "</AdaptationSet></Period></MPD>\n";
    return mpd;
}

LiveRefresh::Digest digestOf(const std::string& bytes) {
    LiveRefresh::Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

// The session's side: forwards the refresh's messages, and counts pings to
// measure how long the looper is held at a time.
class SessionSide : public AHandler {
public:
    enum { kWhatPing = 'ping', kWhatRefreshNow = 'rfsh' };
    LiveRefresh* refresh = nullptr;
    std::atomic<int64_t> longestGapUs{0};
    std::atomic<int> pings{0};

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        switch (msg->what()) {
            case LiveRefresh::kWhatUpdateMPD:
            case LiveRefresh::kWhatMpdParsed:
            case LiveRefresh::kWhatClockMeasured:
                refresh->onMessage(msg);
                break;
            case kWhatRefreshNow:
                refresh->refreshNow();
                break;
            case kWhatPing: {
                int64_t sentUs = 0;
                msg->findInt64("sentUs", &sentUs);
                const int64_t waitedUs = ALooper::GetNowUs() - sentUs;
                int64_t longest = longestGapUs.load();
                while (waitedUs > longest && !longestGapUs.compare_exchange_weak(longest, waitedUs)) {
                }
                ++pings;
                break;
            }
        }
    }
};

TEST(LiveRefreshTest, ABigRefreshIsParsedOffTheSessionsLooper) {
    LiveSettings settings;
    const std::string first = bigMpd(250000, 1);
    const std::string second = bigMpd(250000, 2);
    std::atomic<int> served{0};
    httplib::Server server;
    server.Get("/live.mpd", [&](const httplib::Request&, httplib::Response& res) {
        // Every refresh gets the new MPD: the first takes it, later ones
        // find the same bytes again.
        ++served;
        res.set_content(second, "application/dash+xml");
    });
    // One request per connection: nothing waits for a kept-alive one at
    // the end.
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.mpd";

    sp<IMediaHTTPService> http = IMediaHTTPService::createDefault();
    const SessionSettings sessionSettings = SessionSettings::fromProperties();
    sp<Downloader> downloader = new Downloader(new MediaHTTP(http->makeHTTPConnection()), sessionSettings);
    sp<ALooper> looper = new ALooper;
    looper->setName("session");
    looper->start();
    sp<SessionSide> side = new SessionSide;
    looper->registerHandler(side);

    // What one parse of it takes here: the time the looper would be held.
    const int64_t parseStartUs = ALooper::GetNowUs();
    sp<MpdParser> current = new MpdParser(reinterpret_cast<const uint8_t*>(first.data()),
                                          static_cast<int>(first.size()), url.c_str());
    const int64_t parseUs = ALooper::GetNowUs() - parseStartUs;
    ASSERT_TRUE(current->isComplete()) << current->failureReason();
    std::mutex lock;
    std::condition_variable changed;
    int applied = 0;
    bool appliedOnLooper = false;
    LiveRefresh::Callbacks callbacks;
    callbacks.currentMPD = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return current;
    };
    callbacks.applyNewMPD = [&](const sp<MpdParser>& parser, const LiveRefresh::Digest& digest) {
        std::lock_guard<std::mutex> guard(lock);
        current = parser;
        appliedOnLooper = looper->isCurrentThread() && digest == digestOf(second);
        ++applied;
        changed.notify_all();
    };
    auto refresh = std::make_unique<LiveRefresh>(side.get(), downloader, http, sessionSettings, callbacks);
    side->refresh = refresh.get();
    ASSERT_EQ(refresh->setUp(current, url, digestOf(first), -1), OK);

    // The refresh, and pings every 5 ms meanwhile.
    (new AMessage(SessionSide::kWhatRefreshNow, side))->post();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (applied > 0) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no new MPD";
        sp<AMessage> ping = new AMessage(SessionSide::kWhatPing, side);
        ping->setInt64("sentUs", ALooper::GetNowUs());
        ping->post();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(appliedOnLooper) << "the new MPD comes on the session's looper, with its digest";
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<PeriodMeta> periods;
        long long durationUs = 0;
        bool live = false;
        current->getMetaData(&periods, &durationUs, &live);
        EXPECT_TRUE(live);
        ASSERT_EQ(periods.size(), 1u);
    }
    // The looper only downloads and compares digests meanwhile (a third
    // of a parse here): a parse on it would hold it for longer than the
    // parse itself.
    EXPECT_LT(side->longestGapUs.load(), parseUs) << "the looper was held up; a parse takes " << parseUs << " us";
    EXPECT_GT(side->pings.load(), 0);

    // The same bytes again: no new MPD.
    (new AMessage(SessionSide::kWhatRefreshNow, side))->post();
    for (int i = 0; i < 1000 && refresh->refreshes() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(served.load(), 2);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(applied, 1);
    }
    EXPECT_GE(refresh->refreshes(), 2);
    EXPECT_EQ(refresh->updates(), 1);

    // The looper first: the refresh belongs to it.
    looper->stop();
    refresh.reset();
    downloader->disconnect();
    server.stop();
    serving.join();
}

}  // namespace
