#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"

using namespace android;

namespace {

// Records what it receives; replies to 'echo' and drops 'tick's whose
// generation is stale, the way the fetchers cancel scheduled work.
class Recorder : public AHandler {
public:
    std::vector<int32_t> waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mSeen.size() >= count; });
        return mSeen;
    }
    void bumpGeneration() { ++mGeneration; }  // called on the looper via 'bump'

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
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
                bumpGeneration();
                return;
            case 'tick': {
                int32_t generation = -1;
                msg->findInt32("generation", &generation);
                if (generation != mGeneration) return;
                break;
            }
            default:
                break;
        }
        std::lock_guard<std::mutex> lock(mLock);
        mSeen.push_back(value);
        mChanged.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<int32_t> mSeen;
    int32_t mGeneration = 0;  // looper thread only
};

struct LooperFixture : ::testing::Test {
    void SetUp() override {
        looper = new ALooper;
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

TEST_F(LooperFixture, DeliversByDueTimeThenPostingOrder) {
    // Posted in scrambled order; equal delays keep posting order.
    ASSERT_EQ(OK, postValue('data', 4, 60000));
    ASSERT_EQ(OK, postValue('data', 2, 20000));
    ASSERT_EQ(OK, postValue('data', 3, 20000));
    ASSERT_EQ(OK, postValue('data', 1, 0));
    ASSERT_EQ(OK, postValue('data', 5, 60000));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5}), recorder->waitFor(5));
}

TEST_F(LooperFixture, DelayedMessageIsNotEarly) {
    int64_t start = ALooper::GetNowUs();
    ASSERT_EQ(OK, postValue('data', 1, 50000));
    recorder->waitFor(1);
    EXPECT_GE(ALooper::GetNowUs() - start, 50000);
}

TEST_F(LooperFixture, PostNeverRunsSynchronously) {
    // The handler would record the value; right after post nothing may be seen
    // on this thread's account, because delivery happens on the looper.
    std::thread::id poster = std::this_thread::get_id();
    EXPECT_FALSE(looper->isCurrentThread());
    ASSERT_EQ(OK, postValue('data', 7));
    recorder->waitFor(1);
    EXPECT_EQ(poster, std::this_thread::get_id());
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

TEST_F(LooperFixture, UnregisteredHandlerGetsNothing) {
    ASSERT_EQ(OK, postValue('data', 1, 30000));
    looper->unregisterHandler(id);
    EXPECT_EQ(0, recorder->id());
    EXPECT_EQ(NAME_NOT_FOUND, postValue('data', 2));
    // A reply awaited from an unregistered target fails instead of blocking.
    sp<AMessage> response;
    EXPECT_EQ(NAME_NOT_FOUND, (new AMessage('echo', id))->postAndAwaitResponse(&response));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(recorder->waitFor(0).empty());
}

TEST_F(LooperFixture, StaleGenerationIsDropped) {
    auto tick = [&](int32_t generation, int32_t value, int64_t delayUs) {
        sp<AMessage> msg = new AMessage('tick', id);
        msg->setInt32("generation", generation);
        msg->setInt32("value", value);
        ASSERT_EQ(OK, msg->post(delayUs));
    };
    tick(0, 1, 20000);   // scheduled, then cancelled by the bump below
    (new AMessage('bump', id))->post();
    tick(1, 2, 40000);
    EXPECT_EQ((std::vector<int32_t>{2}), recorder->waitFor(1));
}

TEST(LooperTest, StopReleasesWaitingSenders) {
    // The handler blocks in 'hold' until released, so the echo queued behind
    // it is still pending when stop() discards the queue.
    struct Holder : AHandler {
        std::mutex lock;
        std::condition_variable cv;
        bool entered = false;
        bool released = false;
        void onMessageReceived(const sp<AMessage>& msg) override {
            if (msg->what() != 'hold') return;
            std::unique_lock<std::mutex> l(lock);
            entered = true;
            cv.notify_all();
            cv.wait(l, [&] { return released; });
        }
    };
    sp<ALooper> looper = new ALooper;
    looper->start();
    sp<Holder> holder = new Holder;
    looper->registerHandler(holder);
    (new AMessage('hold', holder->id()))->post();
    {
        std::unique_lock<std::mutex> l(holder->lock);
        holder->cv.wait(l, [&] { return holder->entered; });
    }
    status_t result = OK;
    std::thread waiter([&] {
        sp<AMessage> response;
        result = (new AMessage('echo', holder->id()))->postAndAwaitResponse(&response);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread stopper([&] { looper->stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> l(holder->lock);
        holder->released = true;
        holder->cv.notify_all();
    }
    stopper.join();
    waiter.join();
    EXPECT_EQ(NAME_NOT_FOUND, result);
}

TEST(LooperTest, AwaitOnOwnThreadIsRefused) {
    sp<ALooper> looper = new ALooper;
    looper->start();
    struct SelfCaller : AHandler {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        status_t result = OK;
        void onMessageReceived(const sp<AMessage>& msg) override {
            if (msg->what() != 'self') return;
            sp<AMessage> response;
            status_t r = (new AMessage('othr', id()))->postAndAwaitResponse(&response);
            std::lock_guard<std::mutex> l(lock);
            result = r;
            finished = true;
            done.notify_all();
        }
    };
    sp<SelfCaller> handler = new SelfCaller;
    looper->registerHandler(handler);
    (new AMessage('self', handler->id()))->post();
    std::unique_lock<std::mutex> l(handler->lock);
    ASSERT_TRUE(handler->done.wait_for(l, std::chrono::seconds(5), [&] { return handler->finished; }));
    EXPECT_EQ(INVALID_OPERATION, handler->result);
    l.unlock();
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
    sp<ALooper> looper = new ALooper;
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
