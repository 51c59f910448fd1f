#include "foundation/RefBase.h"

#include <memory>
#include <thread>

#define LOG_TAG "RefBase"
#include "foundation/ALog.h"

namespace android {

RefBase::RefBase() = default;

RefBase::~RefBase() {
    // Runs before the object's memory is freed, whether its last strong
    // reference went, or it never had one (a stack object, or one destroyed
    // by its owner directly). Weak references outlive it on their block.
    weakref_type* refs = mRefs.load(std::memory_order_acquire);
    if (refs == nullptr) return;
    refs->objectGone();
    refs->decWeak();
}

void RefBase::incStrong(const void*) const {
    int32_t previous = mStrong.fetch_add(1, std::memory_order_relaxed);
    if (previous != kInitialStrong) return;
    mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void*) const {
    int32_t previous = mStrong.fetch_sub(1, std::memory_order_acq_rel);
    CHECK_GT(previous, 0);
    if (previous == 1) delete this;
}

int32_t RefBase::getStrongCount() const {
    // Acquire: a count of 1 seen by the last holder means every other
    // holder's use of the object happened before (buffer pools rely on it).
    int32_t count = mStrong.load(std::memory_order_acquire);
    return count >= kInitialStrong ? count - kInitialStrong : count;
}

RefBase::weakref_type* RefBase::createWeak() const {
    // The caller holds the object (a strong reference, or it owns it), so it
    // cannot be destroyed meanwhile; two first weak references race only
    // for who installs the block.
    weakref_type* refs = mRefs.load(std::memory_order_acquire);
    if (refs == nullptr) {
        std::unique_ptr<weakref_type> made(new weakref_type(const_cast<RefBase*>(this)));
        if (mRefs.compare_exchange_strong(refs, made.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
            refs = made.release();
        }
    }
    refs->incWeak();
    return refs;
}

void RefBase::weakref_type::incWeak() {
    mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak() {
    if (mWeak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool RefBase::weakref_type::attemptIncStrong() {
    // Announce the promotion first: the object's destructor waits for it, so
    // the strong count read below is still the object's own memory.
    if (mPromoting.fetch_add(1, std::memory_order_acq_rel) & kGone) {
        mPromoting.fetch_sub(1, std::memory_order_release);
        return false;
    }
    std::atomic<int32_t>& strong = mBase->mStrong;
    int32_t current = strong.load(std::memory_order_relaxed);
    bool promoted = false;
    while (current > 0 && current != kInitialStrong) {
        if (strong.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
            promoted = true;
            break;
        }
    }
    mPromoting.fetch_sub(1, std::memory_order_release);
    return promoted;
}

void RefBase::weakref_type::objectGone() {
    uint32_t state = mPromoting.fetch_or(kGone, std::memory_order_acq_rel);
    // A promotion that started before sees a count of 0 and gives up; it
    // takes a few instructions, so waiting for it is a short spin.
    while ((state & ~kGone) != 0) {
        std::this_thread::yield();
        state = mPromoting.load(std::memory_order_acquire);
    }
}

}  // namespace android
