// The ring queue under the packet sources (AnotherPacketSource, and the
// fragment pipeline's APiffSource): first in, first out across wrapping
// and growth, checked against std::deque step by step, and an entry taken
// out lets go of what it held at once.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "foundation/media/AnotherPacketSourceQueue.h"

using namespace android;

namespace {

// Compares every observable of `ring` with the reference.
void expectSame(const std::deque<int>& reference, const RingQueue<int>& ring) {
    ASSERT_EQ(reference.size(), ring.size());
    ASSERT_EQ(reference.empty(), ring.empty());
    if (!reference.empty()) {
        EXPECT_EQ(reference.front(), ring.front());
    }
    std::vector<int> forward(ring.begin(), ring.end());
    EXPECT_EQ(std::vector<int>(reference.begin(), reference.end()), forward);
    for (size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(reference[i], ring.at(i)) << i;
}

TEST(RingQueueTest, FirstInFirstOutAcrossWrappingAndGrowth) {
    struct Case {
        const char* name;
        int pushes;  // per round
        int pops;    // per round, at most what is queued
        int rounds;
    };
    // 64 slots at first: steady rates wrap the ring, faster pushes grow it
    // while its head is in the middle.
    const std::vector<Case> cases = {
        {"steady, never grows", 3, 3, 500},
        {"steady at the ring's size", 64, 64, 20},
        {"grows while wrapped", 5, 3, 300},
        {"grows in bursts, drains", 100, 40, 30},
        {"one at a time", 1, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<int> reference;
        RingQueue<int> ring;
        int next = 0;
        for (int round = 0; round < c.rounds; ++round) {
            for (int i = 0; i < c.pushes; ++i) {
                reference.push_back(next);
                ring.push_back(int(next));
                ++next;
            }
            for (int i = 0; i < c.pops && !reference.empty(); ++i) {
                ASSERT_EQ(reference.front(), ring.front());
                reference.pop_front();
                ring.pop_front();
            }
            ASSERT_NO_FATAL_FAILURE(expectSame(reference, ring)) << "round " << round;
        }
        ring.clear();
        reference.clear();
        expectSame(reference, ring);
        // Used again after clear: order starts afresh.
        for (int i = 0; i < 70; ++i) {
            reference.push_back(i);
            ring.push_back(int(i));
        }
        expectSame(reference, ring);
        std::vector<int> backward(ring.rbegin(), ring.rend());
        EXPECT_EQ(std::vector<int>(reference.rbegin(), reference.rend()), backward);
    }
}

// A unit taken out (or cleared) is released then, not when its slot is
// reused: the consumer's buffer must not be kept alive by the queue.
TEST(RingQueueTest, TakingOutReleasesTheEntry) {
    RingQueue<std::shared_ptr<int>> ring;
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    ring.push_back(std::shared_ptr<int>(first));
    ring.push_back(std::shared_ptr<int>(second));
    EXPECT_EQ(2, first.use_count());
    ring.pop_front();
    EXPECT_EQ(1, first.use_count());
    EXPECT_EQ(2, *ring.front());
    ring.clear();
    EXPECT_EQ(1, second.use_count());
    EXPECT_TRUE(ring.empty());
}

}  // namespace
