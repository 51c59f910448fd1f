// The clocks a looper counts on, and the pump that drives loopers on a
// stepped clock from a test: loopers run on the test's thread, messages
// between loopers, a busy handler, a process-wide stepped clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"
#include "foundation/LooperClock.h"
#include "foundation/LooperPump.h"

using namespace android;

namespace {

TEST(SteppedClockTest, MovesOnlyForwardAndOnlyWhenTold) {
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        int64_t startUs;
        bool byAdvance;  // advance(stepUs), else advanceTo(stepUs)
        int64_t stepUs;
        bool accepted;
        int64_t nowUs;  // afterwards
    };
    const Case cases[] = {
        {"a step", 5, true, 10, true, 15},
        {"a step of nothing", 5, true, 0, true, 5},
        {"a step back", 5, true, -1, false, 5},
        {"a step past the end", kMax - 3, true, 4, false, kMax - 3},
        {"a step to the end", kMax - 3, true, 3, true, kMax},
        {"to a later time", 5, false, 7, true, 7},
        {"to now", 5, false, 5, true, 5},
        {"to an earlier time", 5, false, 4, false, 5},
    };
    for (const Case& c : cases) {
        SteppedClock clock(c.startUs);
        EXPECT_EQ(c.startUs, clock.nowUs()) << c.name;
        EXPECT_EQ(c.accepted, c.byAdvance ? clock.advance(c.stepUs) : clock.advanceTo(c.stepUs)) << c.name;
        EXPECT_EQ(c.nowUs, clock.nowUs()) << c.name;
        EXPECT_TRUE(clock.isStepped());
    }
    EXPECT_FALSE(LooperClock::monotonic().isStepped());
}

// Steps from several threads add up: none is lost to a race.
TEST(SteppedClockTest, ConcurrentStepsAllCount) {
    SteppedClock clock;
    std::vector<std::thread> steppers;
    for (int t = 0; t < 4; ++t) {
        steppers.emplace_back([&clock] {
            for (int i = 0; i < 1000; ++i) clock.advance(3);
        });
    }
    for (auto& s : steppers) s.join();
    EXPECT_EQ(12000, clock.nowUs());
}

TEST(ScopedProcessClockTest, GetNowUsFollowsTheInstalledClockAndComesBack) {
    const LooperClock* before = &LooperClock::process();
    EXPECT_EQ(&LooperClock::monotonic(), before);
    auto outer = std::make_shared<SteppedClock>(100);
    auto inner = std::make_shared<SteppedClock>(7);
    {
        ScopedProcessClock installOuter(outer);
        EXPECT_EQ(100, ALooper::GetNowUs());
        outer->advance(5);
        EXPECT_EQ(105, ALooper::GetNowUs());
        {
            ScopedProcessClock installInner(inner);
            EXPECT_EQ(7, ALooper::GetNowUs());
        }
        EXPECT_EQ(105, ALooper::GetNowUs());
    }
    EXPECT_EQ(before, &LooperClock::process());
    int64_t a = ALooper::GetNowUs();
    EXPECT_GE(ALooper::GetNowUs(), a);
}

// A looper without a clock of its own counts on the process-wide one, as
// the session's looper does when a test installs a stepped clock for
// everything that reads ALooper::GetNowUs.
TEST(ScopedProcessClockTest, ALooperWithoutItsOwnClockCountsOnTheProcessClock) {
    auto clock = std::make_shared<SteppedClock>(0);
    ScopedProcessClock install(clock);
    struct Stamp : AHandler {
        std::atomic<int64_t> atUs{-1};
        void onMessageReceived(const sp<AMessage>&) override { atUs.store(ALooper::GetNowUs()); }
    };
    sp<ALooper> looper = new ALooper;
    sp<Stamp> stamp = new Stamp;
    looper->registerHandler(stamp);
    ASSERT_EQ(OK, looper->start());
    ASSERT_EQ(OK, (new AMessage('stmp', stamp->id()))->post(250000));
    ASSERT_TRUE(looper->waitUntilIdle(LooperPump::kDefaultPatienceUs));
    EXPECT_EQ(-1, stamp->atUs.load());
    // Stepped by hand, no pump: the step alone wakes the loop.
    clock->advance(250000);
    ASSERT_TRUE(looper->waitUntilIdle(LooperPump::kDefaultPatienceUs));
    EXPECT_EQ(250000, stamp->atUs.load());
    looper->stop();
}

// Calls `action` for each message, on whatever thread delivers it.
struct Actor : AHandler {
    std::function<void(const sp<AMessage>&)> action;
    void onMessageReceived(const sp<AMessage>& msg) override {
        if (action) action(msg);
    }
};

// A looper that was never started runs on the test's thread: the pump
// delivers its due messages there, the handler sees itself on its looper's
// thread, and a start() from inside is refused.
TEST(LooperPumpTest, AnUnstartedLooperRunsOnTheTestThread) {
    auto clock = std::make_shared<SteppedClock>();
    sp<ALooper> looper = new ALooper;
    LooperPump pump(clock, {looper});
    sp<Actor> actor = new Actor;
    looper->registerHandler(actor);
    const std::thread::id testThread = std::this_thread::get_id();
    std::vector<int64_t> atUs;
    bool onOwnThread = false;
    status_t startFromInside = OK;
    actor->action = [&](const sp<AMessage>&) {
        atUs.push_back(looper->nowUs());
        onOwnThread = looper->isCurrentThread() && std::this_thread::get_id() == testThread;
        startFromInside = looper->start();
    };
    ASSERT_EQ(OK, (new AMessage('a', actor->id()))->post(10));
    ASSERT_EQ(OK, (new AMessage('b', actor->id()))->post(20));
    ASSERT_TRUE(pump.advanceAndSettle(15));
    EXPECT_EQ((std::vector<int64_t>{10}), atUs);
    EXPECT_TRUE(onOwnThread);
    EXPECT_EQ(INVALID_OPERATION, startFromInside);
    EXPECT_FALSE(looper->isCurrentThread()) << "only while it delivers";
    ASSERT_TRUE(pump.advanceAndSettle(5));
    EXPECT_EQ((std::vector<int64_t>{10, 20}), atUs);
    // Running, it delivers on its own thread and cannot be pumped here.
    ASSERT_EQ(OK, looper->start());
    size_t handled = 7;
    EXPECT_EQ(INVALID_OPERATION, looper->runDueMessages(&handled));
    EXPECT_EQ(7u, handled);
    looper->stop();
}

// Settling follows messages from looper to looper: a request on a started
// looper answered on an unstarted one, whose answer comes back 10 ms later.
TEST(LooperPumpTest, SettlesMessagesBetweenLoopers) {
    auto clock = std::make_shared<SteppedClock>();
    sp<ALooper> server = new ALooper;
    sp<ALooper> client = new ALooper;  // never started: runs on this thread
    LooperPump pump(clock, {client, server});
    ASSERT_EQ(OK, server->start());
    sp<Actor> serverSide = new Actor, clientSide = new Actor;
    server->registerHandler(serverSide);
    client->registerHandler(clientSide);
    std::mutex lock;
    std::vector<std::string> log;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(what + "@" + std::to_string(clock->nowUs()));
    };
    serverSide->action = [&](const sp<AMessage>& msg) {
        note("request");
        (new AMessage('answ', clientSide->id()))->post(msg->what() == 'slow' ? 10000 : 0);
    };
    clientSide->action = [&](const sp<AMessage>&) { note("answer"); };
    ASSERT_EQ(OK, (new AMessage('fast', serverSide->id()))->post());
    ASSERT_TRUE(pump.pumpUntilIdle());
    EXPECT_EQ((std::vector<std::string>{"request@0", "answer@0"}), log);
    ASSERT_EQ(OK, (new AMessage('slow', serverSide->id()))->post(5000));
    ASSERT_TRUE(pump.advanceAndSettle(14999));
    EXPECT_EQ(3u, log.size());
    ASSERT_TRUE(pump.advanceAndSettle(1));
    EXPECT_EQ((std::vector<std::string>{"request@0", "answer@0", "request@5000", "answer@15000"}), log);
    server->stop();
}

// A handler waiting for something outside the loopers keeps its looper
// busy: the pump says so once its patience is spent instead of hanging,
// and settles once the handler returns.
TEST(LooperPumpTest, ABusyHandlerEndsThePatience) {
    auto clock = std::make_shared<SteppedClock>();
    sp<ALooper> looper = new ALooper;
    LooperPump pump(clock, {looper}, 50000);
    ASSERT_EQ(OK, looper->start());
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;
    sp<Actor> actor = new Actor;
    looper->registerHandler(actor);
    actor->action = [&](const sp<AMessage>&) {
        std::unique_lock<std::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    };
    ASSERT_EQ(OK, (new AMessage('hold', actor->id()))->post());
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(5), [&] { return entered; }));
    }
    EXPECT_FALSE(pump.pumpUntilIdle());
    EXPECT_FALSE(pump.advanceAndSettle(1000));
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(pump.pumpUntilIdle());
    EXPECT_EQ(1u, looper->handledCount());
    EXPECT_EQ(0, clock->nowUs()) << "a failed settle does not step";
    EXPECT_TRUE(pump.advanceAndSettle(1000));
    EXPECT_FALSE(pump.advanceAndSettle(-1)) << "time does not go back";
    EXPECT_EQ(1000, clock->nowUs());
    looper->stop();
}

}  // namespace
