#include "foundation/RefBase.h"

#define LOG_TAG "RefBase"
#include "foundation/ALog.h"

namespace android {

RefBase::RefBase() : mRefs(new weakref_type(this)) {}

RefBase::~RefBase() {
    // An object that never had a strong reference (a stack object, or one
    // destroyed by its owner directly) still drops the weak count it held.
    mRefs->decWeak();
}

void RefBase::incStrong(const void*) const {
    int32_t previous = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (previous != kInitialStrong) return;
    mRefs->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void*) const {
    int32_t previous = mRefs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
    CHECK_GT(previous, 0);
    if (previous == 1) delete this;
}

int32_t RefBase::getStrongCount() const {
    // Acquire: a count of 1 seen by the last holder means every other
    // holder's use of the object happened before (buffer pools rely on it).
    int32_t count = mRefs->mStrong.load(std::memory_order_acquire);
    return count >= kInitialStrong ? count - kInitialStrong : count;
}

RefBase::weakref_type* RefBase::createWeak() const {
    mRefs->incWeak();
    return mRefs;
}

void RefBase::weakref_type::incWeak() {
    mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak() {
    if (mWeak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool RefBase::weakref_type::attemptIncStrong() {
    int32_t current = mStrong.load(std::memory_order_relaxed);
    while (current > 0 && current != kInitialStrong) {
        if (mStrong.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

}  // namespace android
