// The worker pool, and many loopers sharing one: the threads stay the
// pool's, each looper still delivers one message at a time and in order,
// and a looper that floods itself does not starve the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"
#include "foundation/WorkerPool.h"

using namespace android;

namespace {

constexpr auto kPatience = std::chrono::seconds(5);

// Counts up to a goal and lets a test wait for it, with a bound.
class Countdown {
public:
    explicit Countdown(int goal) : mLeft(goal) {}
    void tick() {
        std::lock_guard<std::mutex> lock(mLock);
        if (--mLeft <= 0) mChanged.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, kPatience, [&] { return mLeft <= 0; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    int mLeft;
};

TEST(WorkerPoolTest, RunsTasksOnItsOwnThreadsTimedOnesWhenDue) {
    WorkerPool pool(3, "t");
    EXPECT_EQ(3u, pool.threadCount());
    EXPECT_FALSE(pool.isPoolThread());
    std::mutex lock;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    Countdown done(5);
    auto record = [&](int value) {
        return [&, value] {
            std::lock_guard<std::mutex> guard(lock);
            EXPECT_TRUE(pool.isPoolThread());
            order.push_back(value);
            threads.insert(std::this_thread::get_id());
            done.tick();
        };
    };
    const int64_t nowUs = WorkerPool::nowUs();
    // Timed ones posted late first; they run by due time, after the ready
    // one.
    ASSERT_TRUE(pool.postAt(nowUs + 60000, record(5)));
    ASSERT_TRUE(pool.postAt(nowUs + 30000, record(3)));
    ASSERT_TRUE(pool.postAt(nowUs + 30000, record(4)));
    ASSERT_TRUE(pool.post(record(1)));
    ASSERT_TRUE(pool.postAt(nowUs - 5, record(2)));  // already due
    ASSERT_TRUE(done.wait());
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(5u, order.size());
    EXPECT_EQ(5, order.back()) << "the latest due time runs last";
    EXPECT_LT(std::find(order.begin(), order.end(), 3), std::find(order.begin(), order.end(), 5));
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
    EXPECT_FALSE(pool.post(nullptr)) << "an empty task";
}

// Destruction drops what has not started and waits for what runs.
TEST(WorkerPoolTest, DestructionDropsPendingTasksAndWaitsForRunningOnes) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto released = std::make_shared<int>(0);  // held by each pending closure
    std::atomic<bool> running{false};
    {
        WorkerPool pool(1, "t");
        ASSERT_TRUE(pool.post([&, ran] {
            running.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran->fetch_add(1);
        }));
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.post([ran, released] { ran->fetch_add(100); }));
        ASSERT_TRUE(pool.postAt(WorkerPool::nowUs() + 60000000, [released] {}));
        while (!running.load()) std::this_thread::yield();
    }
    EXPECT_EQ(1, ran->load()) << "the running task finished, none other started";
    EXPECT_EQ(1, released.use_count()) << "the dropped closures were released";
}

// The last reference dropped by the pool's own task (as a looper released
// by its handler drops its pool): no thread joins itself, nothing is used
// after it is freed.
TEST(WorkerPoolTest, ReleasedOnItsOwnThread) {
    for (int round = 0; round < 20; ++round) {
        auto pool = std::make_shared<WorkerPool>(2, "t");
        std::weak_ptr<WorkerPool> weak = pool;
        WorkerPool* raw = pool.get();
        Countdown done(1);
        ASSERT_TRUE(raw->post([held = std::move(pool), &done]() mutable {
            held.reset();
            done.tick();
        }));
        ASSERT_TRUE(done.wait());
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_TRUE(weak.expired());
    }
}

TEST(WorkerPoolTest, SharedPoolIsSizedOnceAndToTheMachine) {
    size_t size = WorkerPool::sharedThreadCount();
    EXPECT_GE(size, 1u);
    std::shared_ptr<WorkerPool> shared = WorkerPool::shared();
    EXPECT_EQ(size, shared->threadCount());
    EXPECT_EQ(shared, WorkerPool::shared());
    EXPECT_EQ(INVALID_OPERATION, WorkerPool::setSharedThreadCount(3)) << "already made";
    EXPECT_EQ(size, WorkerPool::sharedThreadCount());
}

// Records, per looper, the values it was handed and whether two of its
// messages ever ran at once.
struct Tally : AHandler {
    std::mutex lock;
    std::vector<int32_t> values;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    Countdown* done = nullptr;
    std::atomic<int> flood{0};  // 'fld' messages to post to itself, one per message
    void onMessageReceived(const sp<AMessage>& msg) override {
        if (inside.fetch_add(1) != 0) overlapped.store(true);
        int32_t value = 0;
        msg->findInt32("value", &value);
        {
            std::lock_guard<std::mutex> guard(lock);
            values.push_back(value);
            threads.insert(std::this_thread::get_id());
        }
        if (msg->what() == 'fld' && flood > 0) {
            flood.fetch_sub(1);
            msg->dup()->post();
        }
        inside.fetch_sub(1);
        if (done != nullptr && msg->what() == 'data') done->tick();
    }
};

// A thousand loopers' worth of work on a pool of three threads: every
// message arrives, in posting order per looper, never two of one looper at
// once, and only on the pool's threads.
TEST(WorkerPoolLooperTest, ManyLoopersShareThePoolsThreadsInOrder) {
    auto pool = std::make_shared<WorkerPool>(3, "t");
    constexpr int kLoopers = 200;
    constexpr int kMessages = 20;
    Countdown done(kLoopers * kMessages);
    std::vector<sp<ALooper>> loopers;
    std::vector<sp<Tally>> tallies;
    for (int i = 0; i < kLoopers; ++i) {
        sp<ALooper> looper = new ALooper;
        looper->setWorkerPool(pool);
        ASSERT_EQ(OK, looper->start());
        sp<Tally> tally = new Tally;
        tally->done = &done;
        looper->registerHandler(tally);
        loopers.push_back(looper);
        tallies.push_back(tally);
    }
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
        posters.emplace_back([&, t] {
            for (int m = 0; m < kMessages; ++m) {
                for (int i = t; i < kLoopers; i += 2) {
                    sp<AMessage> msg = new AMessage('data', tallies[i]->id());
                    msg->setInt32("value", m);
                    msg->post(m % 3 == 0 ? 1000 * (kMessages - m) : 0);
                }
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    ASSERT_TRUE(done.wait());
    std::set<std::thread::id> all;
    for (int i = 0; i < kLoopers; ++i) {
        std::lock_guard<std::mutex> guard(tallies[i]->lock);
        EXPECT_FALSE(tallies[i]->overlapped.load()) << "looper " << i;
        ASSERT_EQ(static_cast<size_t>(kMessages), tallies[i]->values.size());
        // Without delay, posting order; the delayed ones by due time.
        std::vector<int32_t> undelayed;
        for (int32_t v : tallies[i]->values) {
            if (v % 3 != 0) undelayed.push_back(v);
        }
        EXPECT_TRUE(std::is_sorted(undelayed.begin(), undelayed.end())) << "looper " << i;
        all.insert(tallies[i]->threads.begin(), tallies[i]->threads.end());
    }
    EXPECT_LE(all.size(), 3u);
    for (sp<ALooper>& looper : loopers) EXPECT_EQ(OK, looper->stop());
}

// A looper that keeps posting itself gives the pool back between batches:
// another looper's message posted meanwhile is not held up to the end of
// the flood, even on a pool of one thread.
TEST(WorkerPoolLooperTest, AFloodingLooperDoesNotStarveAnother) {
    auto pool = std::make_shared<WorkerPool>(1, "t");
    sp<ALooper> busy = new ALooper, quiet = new ALooper;
    busy->setWorkerPool(pool);
    quiet->setWorkerPool(pool);
    ASSERT_EQ(OK, busy->start());
    ASSERT_EQ(OK, quiet->start());
    sp<Tally> flooder = new Tally, other = new Tally;
    Countdown otherDone(1);
    other->done = &otherDone;
    flooder->flood = 100000;
    busy->registerHandler(flooder);
    quiet->registerHandler(other);
    ASSERT_EQ(OK, (new AMessage('fld', flooder->id()))->post());
    ASSERT_EQ(OK, (new AMessage('data', other->id()))->post());
    ASSERT_TRUE(otherDone.wait());
    EXPECT_GT(flooder->flood, 0) << "the other looper waited for the whole flood";
    EXPECT_EQ(OK, busy->stop());
    EXPECT_EQ(OK, quiet->stop());
}

// A looper moves between its own thread and a pool from one start to the
// next.
TEST(WorkerPoolLooperTest, MovesBetweenItsOwnThreadAndAPool) {
    auto pool = std::make_shared<WorkerPool>(1, "t");
    sp<ALooper> looper = new ALooper;
    sp<Tally> tally = new Tally;
    looper->registerHandler(tally);
    std::thread::id poolThread;
    ASSERT_TRUE(pool->post([&] { poolThread = std::this_thread::get_id(); }));
    for (bool onPool : {true, false, true}) {
        SCOPED_TRACE(onPool ? "on the pool" : "on its own thread");
        looper->setWorkerPool(onPool ? pool : nullptr);
        ASSERT_EQ(OK, looper->start());
        Countdown done(1);
        tally->done = &done;
        {
            std::lock_guard<std::mutex> guard(tally->lock);
            tally->threads.clear();
        }
        ASSERT_EQ(OK, (new AMessage('data', tally->id()))->post());
        ASSERT_TRUE(done.wait());
        ASSERT_EQ(OK, looper->stop());
        std::lock_guard<std::mutex> guard(tally->lock);
        ASSERT_EQ(1u, tally->threads.size());
        EXPECT_EQ(onPool, *tally->threads.begin() == poolThread);
    }
}

// Answers 'ask' after checking that it runs as its looper's own delivery.
struct Answerer : AHandler {
    sp<ALooper> looper;
    std::atomic<bool> wasCurrent{false};
    void onMessageReceived(const sp<AMessage>& msg) override {
        wasCurrent.store(looper->isCurrentThread());
        sp<AReplyToken> token;
        if (!msg->senderAwaitsResponse(&token)) return;
        sp<AMessage> reply = new AMessage;
        reply->setInt32("answer", 42);
        reply->postReply(token);
    }
};

// Awaits an answer from `target` while handling each 'call'.
struct Caller : AHandler {
    int32_t target = 0;
    Countdown* done = nullptr;
    std::atomic<int32_t> answer{0};
    void onMessageReceived(const sp<AMessage>& msg) override {
        sp<AMessage> response;
        if ((new AMessage('ask', target))->postAndAwaitResponse(&response) == OK && response != nullptr) {
            int32_t value = 0;
            response->findInt32("answer", &value);
            answer.store(value);
        }
        done->tick();
    }
};

// A looper of a one-thread pool awaiting a reply from another looper of
// the same pool holds the only thread: the waiter delivers the other
// looper's message itself, as that looper's delivery, and gets its reply.
TEST(WorkerPoolLooperTest, AWaitForALooperOfTheSamePoolDeliversItsMessage) {
    auto pool = std::make_shared<WorkerPool>(1, "t");
    sp<ALooper> callerLooper = new ALooper, answerLooper = new ALooper;
    callerLooper->setWorkerPool(pool);
    answerLooper->setWorkerPool(pool);
    ASSERT_EQ(OK, callerLooper->start());
    ASSERT_EQ(OK, answerLooper->start());
    sp<Answerer> answerer = new Answerer;
    answerer->looper = answerLooper;
    answerLooper->registerHandler(answerer);
    sp<Caller> caller = new Caller;
    caller->target = answerer->id();
    callerLooper->registerHandler(caller);
    Countdown done(1);
    caller->done = &done;
    ASSERT_EQ(OK, (new AMessage('call', caller->id()))->post());
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(42, caller->answer.load());
    EXPECT_TRUE(answerer->wasCurrent.load()) << "delivered as its looper's own message";
    EXPECT_FALSE(answerLooper->helpDeliverOne()) << "nothing due is left to deliver";
    callerLooper->stop();
    answerLooper->stop();
}

}  // namespace
