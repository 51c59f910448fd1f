#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
#include "foundation/WorkerPool.h"

using namespace android;

namespace {

constexpr auto kPatience = std::chrono::seconds(5);

// Every looper of these tests comes from here. The file is built twice: as
// is, each looper has a thread of its own; with LOOPER_TEST_ON_POOL every
// looper is a serial queue on one small worker pool, and must behave the
// same.
sp<ALooper> makeLooper() {
    sp<ALooper> looper = new ALooper;
#ifdef LOOPER_TEST_ON_POOL
    // Two threads: loopers of one test share them and wait for each other.
    static const std::shared_ptr<WorkerPool>* pool = new std::shared_ptr<WorkerPool>(
        std::make_shared<WorkerPool>(2, "testpool"));
    looper->setWorkerPool(*pool);
#endif
    return looper;
}

// A flag one thread raises and another waits for, with a bound.
class Event {
public:
    void signal() {
        std::lock_guard<std::mutex> lock(mLock);
        mSet = true;
        mChanged.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, kPatience, [&] { return mSet; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mSet = false;
};

// Waits, with a bound, until `condition` holds; for states no callback
// announces (a message sitting in a queue).
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Records what it receives, with the time and thread of each delivery;
// replies to 'echo' and drops 'tick's whose generation is stale, the way
// the fetchers cancel scheduled work.
class Recorder : public AHandler {
public:
    struct Delivery {
        int32_t value;
        int64_t atUs;
        std::thread::id thread;
    };

    std::vector<Delivery> waitForDeliveries(size_t count) {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait_for(lock, kPatience, [&] { return mSeen.size() >= count; });
        return mSeen;
    }
    // What has been delivered so far, without waiting.
    std::vector<int32_t> values() {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<int32_t> values;
        for (const Delivery& d : mSeen) values.push_back(d.value);
        return values;
    }
    std::vector<int32_t> waitFor(size_t count) {
        std::vector<int32_t> values;
        for (const Delivery& d : waitForDeliveries(count)) values.push_back(d.value);
        return values;
    }
    bool reentered() const { return mReentered.load(); }

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        if (mDepth.fetch_add(1) != 0) mReentered.store(true);
        handle(msg);
        mDepth.fetch_sub(1);
    }

private:
    void handle(const sp<AMessage>& msg) {
        int32_t value = 0;
        msg->findInt32("value", &value);
        switch (msg->what()) {
            case 'echo': {
                sp<AReplyToken> replyID;
                ASSERT_TRUE(msg->senderAwaitsResponse(&replyID));
                sp<AMessage> response = new AMessage;
                response->setInt32("value", value * 2);
                response->postReply(replyID);
                return;
            }
            case 'bump':
                ++mGeneration;
                return;
            case 'tick': {
                int32_t generation = -1;
                msg->findInt32("generation", &generation);
                if (generation != mGeneration) return;
                break;
            }
            case 'self':
                // Posting to ourselves must not run the handler inside this
                // call: mDepth would show it.
                (new AMessage('data', id()))->post();
                break;
            default:
                break;
        }
        // The time on the looper's clock, stepped or not.
        sp<ALooper> looper = this->looper();
        int64_t atUs = looper != nullptr ? looper->nowUs() : ALooper::GetNowUs();
        std::lock_guard<std::mutex> lock(mLock);
        mSeen.push_back({value, atUs, std::this_thread::get_id()});
        mChanged.notify_all();
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Delivery> mSeen;
    int32_t mGeneration = 0;  // looper thread only
    std::atomic<int> mDepth{0};
    std::atomic<bool> mReentered{false};
};

struct LooperFixture : ::testing::Test {
    void SetUp() override {
        looper = makeLooper();
        looper->setName("test looper");
        ASSERT_EQ(OK, looper->start());
        recorder = new Recorder;
        id = looper->registerHandler(recorder);
        ASSERT_GT(id, 0);
    }
    void TearDown() override { looper->stop(); }

    status_t postValue(uint32_t what, int32_t value, int64_t delayUs = 0) {
        sp<AMessage> msg = new AMessage(what, id);
        msg->setInt32("value", value);
        return msg->post(delayUs);
    }

    sp<ALooper> looper;
    sp<Recorder> recorder;
    ALooper::handler_id id = 0;
};

// The same looper on a stepped clock, driven by a pump: time passes only
// when the test says so, so delays are exact and nothing depends on how
// fast the machine posts.
struct SteppedLooperFixture : LooperFixture {
    void SetUp() override {
        LooperFixture::SetUp();
        pump = std::make_unique<LooperPump>(clock, std::vector<sp<ALooper>>{looper});
    }
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>(1000000);
    std::unique_ptr<LooperPump> pump;
};

TEST_F(SteppedLooperFixture, DeliversByDueTimeThenPostingOrder) {
    // Posted in scrambled order; equal delays keep posting order.
    ASSERT_EQ(OK, postValue('data', 4, 60000));
    ASSERT_EQ(OK, postValue('data', 2, 20000));
    ASSERT_EQ(OK, postValue('data', 3, 20000));
    ASSERT_EQ(OK, postValue('data', 1, 0));
    ASSERT_EQ(OK, postValue('data', 5, 60000));
    ASSERT_TRUE(pump->pumpUntilIdle());
    EXPECT_EQ((std::vector<int32_t>{1}), recorder->values());
    ASSERT_TRUE(pump->advanceAndSettle(20000));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), recorder->values());
    ASSERT_TRUE(pump->advanceAndSettle(40000));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5}), recorder->values());
    std::vector<Recorder::Delivery> seen = recorder->waitForDeliveries(5);
    const std::vector<int64_t> expectedAtUs = {1000000, 1020000, 1020000, 1060000, 1060000};
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(expectedAtUs[i], seen[i].atUs) << i;
}

// A delayed message is handled exactly at its due time: not a microsecond
// before, and at once when the clock reaches it.
TEST_F(SteppedLooperFixture, DelayedMessageRunsExactlyWhenDue) {
    ASSERT_EQ(OK, postValue('data', 1, 50000));
    ASSERT_TRUE(pump->advanceAndSettle(49999));
    EXPECT_TRUE(recorder->values().empty()) << "early";
    ASSERT_TRUE(pump->advanceAndSettle(1));
    std::vector<Recorder::Delivery> seen = recorder->waitForDeliveries(1);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(1050000, seen[0].atUs);
    int64_t dueUs = 0;
    EXPECT_FALSE(looper->nextDueUs(&dueUs)) << "nothing left";
}

// A step wakes a looper that waits for a message on the stepped clock; the
// loop's own bound (a minute) would fail the test's patience.
TEST_F(SteppedLooperFixture, AStepWakesTheWaitingLooper) {
    ASSERT_EQ(OK, postValue('data', 1, 30000000));
    ASSERT_TRUE(looper->waitUntilIdle(LooperPump::kDefaultPatienceUs));
    ASSERT_TRUE(clock->advance(30000000));
    EXPECT_EQ((std::vector<int32_t>{1}), recorder->waitFor(1));
}

// "One second passes" steps through every due time inside it: a timer that
// re-arms itself every 100 ms fires ten times, each at its own time.
TEST_F(SteppedLooperFixture, ASecondPassingFiresATimerTenTimes) {
    struct Timer : AHandler {
        std::vector<int64_t> firedAtUs;  // looper thread only until settled
        void onMessageReceived(const sp<AMessage>& msg) override {
            firedAtUs.push_back(looper()->nowUs());
            msg->dup()->post(100000);
        }
    };
    sp<Timer> timer = new Timer;
    looper->registerHandler(timer);
    ASSERT_EQ(OK, (new AMessage('tick', timer->id()))->post(100000));
    ASSERT_TRUE(pump->advanceAndSettle(1000000));
    std::vector<int64_t> expected;
    for (int i = 1; i <= 10; ++i) expected.push_back(1000000 + i * 100000);
    EXPECT_EQ(expected, timer->firedAtUs);
    int64_t dueUs = 0;
    ASSERT_TRUE(looper->nextDueUs(&dueUs));
    EXPECT_EQ(2100000, dueUs) << "the next tick stays armed";
    looper->unregisterHandler(timer->id());
}

TEST_F(LooperFixture, DeliversByDueTimeThenPostingOrderOnTheSteadyClock) {
    // The real clock's timed waits; the posts take far less than the 20 ms
    // between the due times, and the stepped version above checks the
    // times themselves.
    ASSERT_EQ(OK, postValue('data', 4, 60000));
    ASSERT_EQ(OK, postValue('data', 2, 20000));
    ASSERT_EQ(OK, postValue('data', 3, 20000));
    ASSERT_EQ(OK, postValue('data', 1, 0));
    ASSERT_EQ(OK, postValue('data', 5, 60000));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5}), recorder->waitFor(5));
}

TEST_F(LooperFixture, DelayedMessageArrivesAndIsNotEarly) {
    int64_t start = ALooper::GetNowUs();
    ASSERT_EQ(OK, postValue('data', 1, 50000));
    std::vector<Recorder::Delivery> seen = recorder->waitForDeliveries(1);
    ASSERT_EQ(1u, seen.size()) << "the delayed message never arrived";
    EXPECT_EQ(1, seen[0].value);
    EXPECT_GE(seen[0].atUs - start, 50000);
}

// Delays come from manifest values: one too large to add to the clock must
// mean "far away", not wrap into the past and come first.
TEST_F(SteppedLooperFixture, HugeDelaySaturatesInsteadOfWrapping) {
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    ASSERT_EQ(OK, postValue('data', 1, kMax));
    ASSERT_EQ(OK, postValue('data', 2, kMax - 1));
    ASSERT_EQ(OK, postValue('data', 3, -5));  // negative is "now"
    ASSERT_EQ(OK, postValue('data', 4, 1000));
    ASSERT_TRUE(pump->pumpUntilIdle());
    EXPECT_EQ((std::vector<int32_t>{3}), recorder->values());
    ASSERT_TRUE(pump->advanceAndSettle(1000));
    EXPECT_EQ((std::vector<int32_t>{3, 4}), recorder->values());
    // A day later both are still far away, and a sentinel posted now
    // overtakes them.
    ASSERT_TRUE(pump->advanceAndSettle(24LL * 3600 * 1000000));
    ASSERT_EQ(OK, postValue('data', 5));
    ASSERT_TRUE(pump->pumpUntilIdle());
    EXPECT_EQ((std::vector<int32_t>{3, 4, 5}), recorder->values());
}

// Delivery happens on the looper's thread, never inside post(): neither on
// the posting thread nor re-entrantly when a handler posts to itself.
TEST_F(LooperFixture, PostNeverRunsSynchronously) {
    EXPECT_FALSE(looper->isCurrentThread());
    ASSERT_EQ(OK, postValue('self', 7));
    std::vector<Recorder::Delivery> seen = recorder->waitForDeliveries(2);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(7, seen[0].value) << "the self-posted message ran inside its poster";
    EXPECT_NE(std::this_thread::get_id(), seen[0].thread);
    EXPECT_EQ(seen[0].thread, seen[1].thread);
    EXPECT_FALSE(recorder->reentered());
}

TEST_F(LooperFixture, PostAndAwaitResponseGetsTheReply) {
    for (int32_t i = 1; i <= 20; ++i) {
        sp<AMessage> msg = new AMessage('echo', id);
        msg->setInt32("value", i);
        sp<AMessage> response;
        ASSERT_EQ(OK, msg->postAndAwaitResponse(&response));
        int32_t value = 0;
        ASSERT_TRUE(response->findInt32("value", &value));
        EXPECT_EQ(2 * i, value);
    }
}

TEST_F(SteppedLooperFixture, UnregisteredHandlerGetsNothing) {
    ASSERT_EQ(OK, postValue('data', 1, 30000));
    looper->unregisterHandler(id);
    EXPECT_EQ(0, recorder->id());
    EXPECT_EQ(NAME_NOT_FOUND, postValue('data', 2));
    // A reply awaited from an unregistered target fails instead of blocking.
    sp<AMessage> response;
    EXPECT_EQ(NAME_NOT_FOUND, (new AMessage('echo', id))->postAndAwaitResponse(&response));
    // A witness due after the dropped message shows the looper got past it.
    sp<Recorder> witness = new Recorder;
    sp<AMessage> late = new AMessage('data', looper->registerHandler(witness));
    ASSERT_EQ(OK, late->post(40000));
    ASSERT_TRUE(pump->advanceAndSettle(40000));
    EXPECT_EQ(1u, witness->values().size());
    EXPECT_TRUE(recorder->values().empty());
}

TEST_F(SteppedLooperFixture, StaleGenerationIsDropped) {
    auto tick = [&](int32_t generation, int32_t value, int64_t delayUs) {
        sp<AMessage> msg = new AMessage('tick', id);
        msg->setInt32("generation", generation);
        msg->setInt32("value", value);
        ASSERT_EQ(OK, msg->post(delayUs));
    };
    tick(0, 1, 20000);   // scheduled, then cancelled by the bump below
    (new AMessage('bump', id))->post();
    tick(1, 2, 40000);
    ASSERT_TRUE(pump->advanceAndSettle(39999));
    EXPECT_TRUE(recorder->values().empty());
    ASSERT_TRUE(pump->advanceAndSettle(1));
    EXPECT_EQ((std::vector<int32_t>{2}), recorder->values());
}

// Runs a handler's action on the looper's thread, once per 'run' message.
struct Runner : AHandler {
    std::function<void()> action;
    void onMessageReceived(const sp<AMessage>& msg) override {
        if (msg->what() == 'run' && action) action();
    }
};

// A handler may release the last reference to its looper, or stop it, while
// it handles a message; the looper may then be destroyed on any thread.
// None of this may abort the process or touch a freed looper.
TEST(LooperLifetimeTest, StopAndReleaseFromItsOwnThread) {
    struct Case {
        const char* name;
        bool stopOnOwnThread;
        bool releaseOnOwnThread;
    };
    const std::vector<Case> cases = {
        {"released on its own thread", false, true},
        {"stopped, then released on its own thread", true, true},
        {"stopped on its own thread, released on another", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sp<ALooper> looper = makeLooper();
        ASSERT_EQ(OK, looper->start());
        sp<Runner> runner = new Runner;
        looper->registerHandler(runner);
        Event done;
        std::atomic<bool> stopResult{false};
        std::atomic<bool> wasCurrent{false};
        // The handler holds the looper, as a fragment parser holds its own.
        sp<ALooper> held = looper;
        runner->action = [&] {
            wasCurrent.store(held->isCurrentThread());
            if (c.stopOnOwnThread) stopResult.store(held->stop() == OK);
            if (c.releaseOnOwnThread) held.clear();
            done.signal();
        };
        if (c.releaseOnOwnThread) looper.clear();
        ASSERT_EQ(OK, (new AMessage('run', runner->id()))->post());
        ASSERT_TRUE(done.wait());
        EXPECT_TRUE(wasCurrent.load());
        EXPECT_EQ(c.stopOnOwnThread, stopResult.load());
        if (!c.releaseOnOwnThread) {
            held.clear();  // the handler's reference (taken before it ran)
            EXPECT_EQ(INVALID_OPERATION, looper->stop()) << "already stopped";
            looper.clear();  // destroyed here, on the test thread
        }
        // Gone or stopped either way: a new post reaches nobody.
        EXPECT_NE(OK, (new AMessage('run', runner->id()))->post());
    }
}

// A looper stopped from its own thread can be started again and delivers.
TEST(LooperLifetimeTest, RestartAfterStopOnOwnThread) {
    sp<ALooper> looper = makeLooper();
    ASSERT_EQ(OK, looper->start());
    sp<Runner> runner = new Runner;
    looper->registerHandler(runner);
    Event stopped;
    runner->action = [&] {
        looper->stop();
        stopped.signal();
    };
    ASSERT_EQ(OK, (new AMessage('run', runner->id()))->post());
    ASSERT_TRUE(stopped.wait());
    ASSERT_TRUE(eventually([&] { return looper->start() == OK; }));
    Event ranAgain;
    runner->action = [&] { ranAgain.signal(); };
    ASSERT_EQ(OK, (new AMessage('run', runner->id()))->post());
    EXPECT_TRUE(ranAgain.wait());
    EXPECT_EQ(OK, looper->stop());
}

// After the loop ends the looper has no thread: a new thread that happens
// to get the old thread's id is not taken for it (and so may wait for a
// reply from it without being refused).
TEST(LooperLifetimeTest, ForgetsItsThreadWhenTheLoopEnds) {
    sp<ALooper> looper = makeLooper();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(OK, looper->start());
        ASSERT_EQ(OK, looper->stop());
        bool current = true;
        std::thread([&] { current = looper->isCurrentThread(); }).join();
        ASSERT_FALSE(current) << "round " << round;
    }
}

// A sender awaiting a reply from a looper that will not deliver it is
// released with an error: the looper is stopped, stops with the message
// queued (from another thread or its own), or is destroyed without ever
// running.
TEST(LooperLifetimeTest, AwaitingSendersAreReleasedWhenDeliveryCannotHappen) {
    // Busy in 'hold' until released, so that messages queue behind it; then
    // runs `thenOnLooper`.
    struct Holder : AHandler {
        Event entered;
        Event release;
        std::function<void()> thenOnLooper;
        void onMessageReceived(const sp<AMessage>& msg) override {
            if (msg->what() != 'hold') return;
            entered.signal();
            release.wait();
            if (thenOnLooper) thenOnLooper();
        }
    };
    enum class How { kPostAfterStop, kStopFromOtherThread, kStopFromOwnThread, kNeverStarted };
    struct Case {
        const char* name;
        How how;
        status_t expected;
    };
    const std::vector<Case> cases = {
        {"posted to a stopped looper", How::kPostAfterStop, INVALID_OPERATION},
        {"queued when stopped from another thread", How::kStopFromOtherThread, NAME_NOT_FOUND},
        {"queued when stopped from its own thread", How::kStopFromOwnThread, NAME_NOT_FOUND},
        {"queued on a looper destroyed unstarted", How::kNeverStarted, NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sp<ALooper> looper = makeLooper();
        sp<Holder> holder = new Holder;
        looper->registerHandler(holder);
        const bool queued = c.how != How::kPostAfterStop;
        if (c.how != How::kNeverStarted) {
            ASSERT_EQ(OK, looper->start());
        }
        if (c.how == How::kPostAfterStop) {
            ASSERT_EQ(OK, looper->stop());
            EXPECT_EQ(INVALID_OPERATION, (new AMessage('data', holder->id()))->post());
        }
        if (c.how == How::kStopFromOwnThread) {
            holder->thenOnLooper = [looper] { looper->stop(); };
        }
        if (c.how == How::kStopFromOtherThread || c.how == How::kStopFromOwnThread) {
            ASSERT_EQ(OK, (new AMessage('hold', holder->id()))->post());
            ASSERT_TRUE(holder->entered.wait());
        }

        // The sender runs detached, so that one left blocked fails the test
        // instead of hanging it.
        struct Outcome {
            Event done;
            std::atomic<status_t> result{OK};
        };
        auto outcome = std::make_shared<Outcome>();
        // The sender holds no reference of its own until it posts (the call
        // then keeps one): a third one is the queue's.
        sp<AMessage> awaited = new AMessage('echo', holder->id());
        AMessage* message = awaited.get();
        std::thread([outcome, message] {
            sp<AMessage> response;
            outcome->result.store(message->postAndAwaitResponse(&response));
            outcome->done.signal();
        }).detach();
        if (queued) {
            ASSERT_TRUE(eventually([&] { return awaited->getStrongCount() >= 3; }));
        }

        std::thread stopper;
        switch (c.how) {
            case How::kStopFromOtherThread:
                // The sender is released at once, not when the busy handler
                // returns.
                stopper = std::thread([looper] { looper->stop(); });
                EXPECT_TRUE(outcome->done.wait()) << "sender still blocked";
                holder->release.signal();
                stopper.join();
                break;
            case How::kStopFromOwnThread:
                holder->release.signal();
                break;
            case How::kNeverStarted:
                looper.clear();
                break;
            case How::kPostAfterStop:
                break;
        }
        ASSERT_TRUE(outcome->done.wait()) << "sender still blocked";
        EXPECT_EQ(c.expected, outcome->result.load());
        holder->thenOnLooper = nullptr;
        if (looper != nullptr) looper->stop();
    }
}

// A looper that goes takes its handlers with it, and only its own: the
// other looper's handlers still get their messages, also one unregistered
// and registered again in between.
TEST(LooperTest, ADestroyedLooperDropsItsOwnHandlersOnly) {
    sp<ALooper> going = makeLooper();
    sp<ALooper> staying = makeLooper();
    ASSERT_EQ(OK, going->start());
    ASSERT_EQ(OK, staying->start());
    std::vector<sp<Recorder>> gone, kept;
    for (int i = 0; i < 3; ++i) {
        gone.push_back(new Recorder);
        going->registerHandler(gone.back());
        kept.push_back(new Recorder);
        staying->registerHandler(kept.back());
    }
    const ALooper::handler_id moved = kept[0]->id();
    staying->unregisterHandler(moved);
    staying->registerHandler(kept[0]);
    std::vector<ALooper::handler_id> goneIds;
    for (const sp<Recorder>& r : gone) goneIds.push_back(r->id());
    going->stop();
    going.clear();  // destroyed here
    for (ALooper::handler_id id : goneIds) {
        EXPECT_EQ(NAME_NOT_FOUND, (new AMessage('data', id))->post()) << id;
    }
    EXPECT_EQ(NAME_NOT_FOUND, (new AMessage('data', moved))->post()) << "the id given up";
    for (size_t i = 0; i < kept.size(); ++i) {
        sp<AMessage> msg = new AMessage('data', kept[i]->id());
        msg->setInt32("value", static_cast<int32_t>(i));
        ASSERT_EQ(OK, msg->post());
        EXPECT_EQ((std::vector<int32_t>{static_cast<int32_t>(i)}), kept[i]->waitFor(1)) << i;
    }
    staying->stop();
}

TEST(LooperTest, AwaitOnOwnThreadIsRefused) {
    sp<ALooper> looper = makeLooper();
    looper->start();
    struct SelfCaller : AHandler {
        Event done;
        std::atomic<status_t> result{OK};
        void onMessageReceived(const sp<AMessage>& msg) override {
            if (msg->what() != 'self') return;
            sp<AMessage> response;
            result.store((new AMessage('othr', id()))->postAndAwaitResponse(&response));
            done.signal();
        }
    };
    sp<SelfCaller> handler = new SelfCaller;
    looper->registerHandler(handler);
    (new AMessage('self', handler->id()))->post();
    ASSERT_TRUE(handler->done.wait());
    EXPECT_EQ(INVALID_OPERATION, handler->result.load());
    looper->stop();
}

TEST(LooperTest, ClockIsMonotonic) {
    int64_t previous = ALooper::GetNowUs();
    for (int i = 0; i < 1000; ++i) {
        int64_t now = ALooper::GetNowUs();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(LooperTest, ManyThreadsPostConcurrently) {
    sp<ALooper> looper = makeLooper();
    looper->start();
    sp<Recorder> recorder = new Recorder;
    ALooper::handler_id id = looper->registerHandler(recorder);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([id, t] {
            for (int i = 0; i < 250; ++i) {
                sp<AMessage> msg = new AMessage('data', id);
                msg->setInt32("value", t * 1000 + i);
                msg->post();
            }
        });
    }
    for (auto& p : posters) p.join();
    std::vector<int32_t> seen = recorder->waitFor(1000);
    ASSERT_EQ(1000u, seen.size());
    // Per poster, posting order is kept.
    std::vector<int32_t> last(4, -1);
    for (int32_t v : seen) {
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }
    looper->stop();
}

}  // namespace
