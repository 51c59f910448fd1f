// seekTo returns within 200 ms whatever the looper is blocked in: a
// download whose server stopped sending, or a connection that never
// completes. The seek then plays as any other.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

constexpr int64_t kBoundUs = 200000;

void waitFor(const std::function<bool()>& done, int64_t timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A loopback port that takes connections and never answers; with `full`,
// its accept queue is full, so that a new connection never completes.
class HangingPort {
public:
    explicit HangingPort(bool full) {
        mListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(mListen, 0) != 0 || getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        mPort = ntohs(address.sin_port);
        // Connections nobody accepts fill the queue; the kernel then drops
        // the handshakes of new ones.
        for (int i = 0; full && i < 4; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            mFillers.push_back(fd);
        }
    }
    ~HangingPort() {
        for (int fd : mFillers) close(fd);
        if (mListen >= 0) close(mListen);
    }
    int port() const { return mPort; }

private:
    int mListen = -1;
    int mPort = 0;
    std::vector<int> mFillers;
};

TEST(StalledSeekTest, ASeekDuringAStalledDownloadReturnsWithin200ms) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::stall("/ts/rep0-1.ts", 1000).once());
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url("/ts/single.mpd")), OK);
    player.hold(true);
    player.start();
    waitFor([&] { return server.requestCount("rep0-1.ts") > 0; });
    ASSERT_EQ(server.requestCount("rep0-1.ts"), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int64_t tookUs = 0;
    EXPECT_EQ(player.seekNow(0, &tookUs), OK);
    EXPECT_LT(tookUs, kBoundUs);
    player.hold(false);
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    // From the start again, all of it: the stalled segment asked for anew.
    RefTables tables = loadTables("ts", "0");
    for (const PlayedTrack* track : {&player.video(), &player.audio()}) {
        ASSERT_FALSE(track->markers.empty());
        const PlayedTrack::Marker& seek = track->markers.back();
        EXPECT_EQ(seek.seekTimeUs, 0);
        const std::vector<RefPacket>& table = track == &player.video() ? tables.video : tables.audio;
        ASSERT_EQ(track->units.size() - seek.beforeUnit, table.size());
        EXPECT_EQ(compareUnits(track->units, seek.beforeUnit, table.size(), table, 0, false, "after the seek"), 0u);
        EXPECT_EQ(track->finalStatus, ERROR_END_OF_STREAM);
    }
    EXPECT_EQ(server.requestCount("rep0-1.ts"), 2u);
}

// The segments live on a port that never answers, or never even completes
// a connection: the looper is inside the connect when the player seeks.
TEST(StalledSeekTest, ASeekDuringAHangingConnectReturnsWithin200ms) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "connection never completes" : "server never answers");
        HangingPort hanging(full);
        ASSERT_GT(hanging.port(), 0);
        NginxServer nginx(fixtureDir());
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        std::string mpd = readFile(fixtureDir() + "/ts/single.mpd");
        size_t period = mpd.find("<Period");
        ASSERT_NE(period, std::string::npos);
        mpd.insert(period, "<BaseURL>http://127.0.0.1:" + std::to_string(hanging.port()) + "/ts/</BaseURL>\n");
        FaultServer server(fixtureDir());
        ASSERT_TRUE(server.ok());
        server.addRule(FaultRule::replace("/ts/hanging.mpd", mpd));
        TestPlayer player;
        ASSERT_EQ(player.connect(server.url("/ts/hanging.mpd")), OK);
        player.hold(true);
        player.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        int64_t tookUs = 0;
        EXPECT_EQ(player.seekNow(2000000, &tookUs), OK);
        EXPECT_LT(tookUs, kBoundUs);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(player.seekNow(4000000, &tookUs), OK) << "again, once the seek's own connect hangs";
        EXPECT_LT(tookUs, kBoundUs);
        EXPECT_EQ(player.disconnect(&tookUs), OK);
        EXPECT_LT(tookUs, kBoundUs);
        EXPECT_TRUE(player.video().units.empty());
    }
}

}  // namespace
