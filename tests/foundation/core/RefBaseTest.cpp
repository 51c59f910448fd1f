#include <gtest/gtest.h>

#include <atomic>
#include <string>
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

// Records the order in which the object and its members go.
struct Ordered : RefBase {
    struct Member {
        explicit Member(std::vector<std::string>* log) : mLog(log) {}
        ~Member() { mLog->push_back("member"); }
        std::vector<std::string>* mLog;
    };
    explicit Ordered(std::vector<std::string>* log) : mLog(log), mMember(log) {}
    ~Ordered() override { mLog->push_back("object"); }
    std::vector<std::string>* mLog;
    Member mMember;
};

TEST(RefBaseTest, WeakReferenceOutlivesTheObject) {
    // The weak side is made on the first weak reference; it must stay valid
    // after the object is gone, however the weak references are held.
    std::atomic<int> destroyed{0};
    sp<Counted> strong = new Counted(&destroyed);
    wp<Counted> first = strong;
    wp<Counted> second = first;  // copy of a weak reference
    wp<Counted> third = strong;  // a second weak reference from the object
    strong.clear();
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(nullptr, first.promote());
    EXPECT_EQ(nullptr, second.promote());
    first.clear();
    EXPECT_EQ(nullptr, third.promote());
    wp<Counted> fourth = second;  // copied after the object went
    second = third;
    EXPECT_EQ(nullptr, fourth.promote());
}

TEST(RefBaseTest, PromotedReferenceKeepsTheObject) {
    std::atomic<int> destroyed{0};
    sp<Counted> strong = new Counted(&destroyed);
    wp<Counted> weak = strong;
    sp<Counted> promoted = weak.promote();
    strong.clear();
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1, promoted->getStrongCount());
    EXPECT_EQ(1, promoted->firstRefs);  // onFirstRef only for the first strong reference
    promoted.clear();
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(nullptr, weak.promote());
}

TEST(RefBaseTest, ObjectNeverStronglyHeldIsNotPromoted) {
    // A stack object (or one its owner deletes) with weak references: they
    // never promote, and outlive it.
    std::atomic<int> destroyed{0};
    wp<Counted> weak;
    {
        Counted local(&destroyed);
        weak = &local;
        EXPECT_EQ(nullptr, weak.promote());
    }
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(nullptr, weak.promote());
}

TEST(RefBaseTest, DestructionOrderWithAndWithoutWeakReferences) {
    for (bool weakly : {false, true}) {
        SCOPED_TRACE(weakly ? "weakly referenced" : "strong references only");
        std::vector<std::string> log;
        wp<Ordered> weak;
        {
            sp<Ordered> strong = new Ordered(&log);
            if (weakly) weak = strong;
            sp<Ordered> other = strong;
            strong.clear();
            EXPECT_TRUE(log.empty());
        }
        // The derived destructor first, then its members, at the last
        // strong reference, whatever weak references remain.
        EXPECT_EQ((std::vector<std::string>{"object", "member"}), log);
        EXPECT_EQ(nullptr, weak.promote());
    }
}

TEST(RefBaseTest, FirstWeakReferencesRaceForOneBlock) {
    // Threads make the first weak references of the same object at once:
    // each must promote, and all must see the same weak side.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> destroyed{0};
        sp<Counted> strong = new Counted(&destroyed);
        std::vector<wp<Counted>> weaks(4);
        std::vector<std::thread> threads;
        for (auto& weak : weaks) {
            threads.emplace_back([&strong, &weak] { weak = strong; });
        }
        for (auto& t : threads) t.join();
        for (auto& weak : weaks) ASSERT_EQ(strong.get(), weak.promote().get());
        strong.clear();
        ASSERT_EQ(1, destroyed);
        for (auto& weak : weaks) ASSERT_EQ(nullptr, weak.promote());
    }
}

TEST(RefBaseTest, PromotionRacingTheLastStrongReference) {
    // One thread drops the last strong reference while others promote: each
    // promotion either keeps the object alive or fails; the object goes
    // exactly once and no promotion touches it after (ASan and TSan watch).
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> destroyed{0};
        sp<Counted> strong = new Counted(&destroyed);
        wp<Counted> weak = strong;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < 50; ++i) {
                    sp<Counted> promoted = weak.promote();
                    if (promoted != nullptr) {
                        ASSERT_EQ(0, destroyed.load());
                    }
                }
            });
        }
        go.store(true);
        strong.clear();
        for (auto& t : threads) t.join();
        ASSERT_EQ(1, destroyed);
        ASSERT_EQ(nullptr, weak.promote());
    }
}

}  // namespace
