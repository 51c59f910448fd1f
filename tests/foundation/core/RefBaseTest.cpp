/*
 * Follows object lifetime through strong and weak references, using an object that reports its own
 * destruction. The tests compare the strong count with that report while references are copied,
 * cleared, promoted, moved and used from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/RefBase.h"

using namespace android;

namespace {

struct Counted : RefBase {
    explicit Counted(std::atomic<int>* destroyed) : mDestroyed(destroyed) {}
    // The count lives outside the object because it is read after the object is gone; each test
    // declares it before the references so that it outlives them.
    ~Counted() override { ++*mDestroyed; }
    void onFirstRef() override { ++firstRefs; }
    std::atomic<int>* mDestroyed;
    int firstRefs = 0;
};

TEST(RefBaseTest, LastStrongReferenceDestroys) {
    std::atomic<int> destroyed{0};
    {
        sp<Counted> a = new Counted(&destroyed);
        EXPECT_EQ(1, a->firstRefs);
        sp<Counted> b = a;
        EXPECT_EQ(2, a->getStrongCount());
        // A third reference, held through the base type, keeps the object alive once a and b are
        // cleared.
        sp<RefBase> base = b;
        a.clear();
        b.clear();
        EXPECT_EQ(0, destroyed);
    }
    EXPECT_EQ(1, destroyed);
}

TEST(RefBaseTest, WeakReferencePromotesOnlyWhileAlive) {
    std::atomic<int> destroyed{0};
    sp<Counted> strong = new Counted(&destroyed);
    wp<Counted> weak = strong;
    EXPECT_EQ(strong.get(), weak.promote().get());
    strong.clear();
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(nullptr, weak.promote());
}

TEST(RefBaseTest, ConcurrentReferencesAreCounted) {
    std::atomic<int> destroyed{0};
    sp<Counted> shared = new Counted(&destroyed);
    wp<Counted> weak = shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                sp<Counted> copy = shared;
                sp<Counted> promoted = weak.promote();
                ASSERT_NE(nullptr, promoted);
            }
        });
    }
    for (auto& t : threads) t.join();
    // Both references taken in each pass end with that pass, so only shared remains.
    EXPECT_EQ(1, shared->getStrongCount());
    shared.clear();
    EXPECT_EQ(1, destroyed);
}

TEST(RefBaseTest, MoveKeepsCount) {
    std::atomic<int> destroyed{0};
    sp<Counted> a = new Counted(&destroyed);
    sp<Counted> b = std::move(a);
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(1, b->getStrongCount());
    // Moving into a base-type reference hands over the count as well: it stays 1.
    sp<RefBase> base = std::move(b);
    EXPECT_EQ(1, base->getStrongCount());
    base = nullptr;
    EXPECT_EQ(1, destroyed);
}

}  // namespace
