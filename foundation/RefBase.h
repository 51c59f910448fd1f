#pragma once
// Intrusive reference counting. An object derived from RefBase is destroyed
// when its last strong reference (sp) goes away. Weak references (wp) do not
// keep it alive; promote() gives a strong reference while it still lives.
// Counts are atomic: references may be taken and dropped on any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace android {

class RefBase {
public:
    void incStrong(const void* id = nullptr) const;
    void decStrong(const void* id = nullptr) const;
    int32_t getStrongCount() const;

    // The weak side of an object, made on the first weak reference: most
    // objects (units, messages) are never weakly referenced and so cost no
    // allocation for it. Shared between the object and its weak references;
    // outlives the object until the last weak reference is dropped. The
    // strong count stays in the object; the block knows whether the object
    // still exists and keeps it from being freed while a promotion is
    // reading the count.
    class weakref_type {
    public:
        void incWeak();
        void decWeak();
        // Takes a strong reference if the object is still alive.
        bool attemptIncStrong();
        RefBase* refBase() const { return mBase; }

    private:
        friend class RefBase;
        explicit weakref_type(RefBase* base) : mBase(base) {}
        // Called by the object's destructor: no promotion starts after it,
        // and those under way have finished when it returns.
        void objectGone();

        static constexpr uint32_t kGone = 1u << 31;
        // kGone once the object is being destroyed, plus the promotions in
        // progress.
        std::atomic<uint32_t> mPromoting{0};
        std::atomic<int32_t> mWeak{1};  // held by the object itself
        RefBase* const mBase;
    };

    weakref_type* createWeak() const;

protected:
    RefBase();
    virtual ~RefBase();
    // Called once when the first strong reference is taken.
    virtual void onFirstRef() {}

private:
    static constexpr int32_t kInitialStrong = 1 << 28;
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;
    mutable std::atomic<int32_t> mStrong{kInitialStrong};
    mutable std::atomic<weakref_type*> mRefs{nullptr};
};

template <typename T>
class sp {
public:
    sp() = default;
    sp(std::nullptr_t) {}
    sp(T* other) : mPtr(other) { if (mPtr) mPtr->incStrong(this); }
    sp(const sp& other) : mPtr(other.mPtr) { if (mPtr) mPtr->incStrong(this); }
    sp(sp&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }
    template <typename U>
    sp(const sp<U>& other) : mPtr(other.get()) { if (mPtr) mPtr->incStrong(this); }
    template <typename U>
    sp(sp<U>&& other) noexcept : mPtr(other.get()) { other.detach(); }
    ~sp() { if (mPtr) mPtr->decStrong(this); }

    sp& operator=(const sp& other) { reset(other.mPtr); return *this; }
    sp& operator=(sp&& other) noexcept {
        if (this != &other) {
            T* old = mPtr;
            mPtr = other.mPtr;
            other.mPtr = nullptr;
            if (old) old->decStrong(this);
        }
        return *this;
    }
    sp& operator=(T* other) { reset(other); return *this; }
    template <typename U>
    sp& operator=(const sp<U>& other) { reset(other.get()); return *this; }

    void clear() { reset(nullptr); }
    T* get() const { return mPtr; }
    T& operator*() const { return *mPtr; }
    T* operator->() const { return mPtr; }
    explicit operator bool() const { return mPtr != nullptr; }

    // Gives up ownership without dropping the reference (for moves between
    // sp of related types).
    void detach() { mPtr = nullptr; }
    // Adopts a pointer whose strong reference was already taken.
    static sp adopt(T* p) { sp s; s.mPtr = p; return s; }

private:
    void reset(T* other) {
        if (other) other->incStrong(this);
        T* old = mPtr;
        mPtr = other;
        if (old) old->decStrong(this);
    }
    T* mPtr = nullptr;
};

template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) { return a.get() == b.get(); }
template <typename T, typename U>
bool operator!=(const sp<T>& a, const sp<U>& b) { return a.get() != b.get(); }
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <typename T>
bool operator!=(const sp<T>& a, std::nullptr_t) { return a.get() != nullptr; }
template <typename T>
bool operator==(std::nullptr_t, const sp<T>& a) { return a.get() == nullptr; }
template <typename T>
bool operator!=(std::nullptr_t, const sp<T>& a) { return a.get() != nullptr; }
template <typename T>
bool operator==(const sp<T>& a, const T* b) { return a.get() == b; }
template <typename T>
bool operator!=(const sp<T>& a, const T* b) { return a.get() != b; }
template <typename T>
bool operator<(const sp<T>& a, const sp<T>& b) { return a.get() < b.get(); }

template <typename T>
class wp {
public:
    wp() = default;
    wp(std::nullptr_t) {}
    wp(T* other) { set(other); }
    wp(const sp<T>& other) { set(other.get()); }
    wp(const wp& other) : mPtr(other.mPtr), mRefs(other.mRefs) { if (mRefs) mRefs->incWeak(); }
    ~wp() { if (mRefs) mRefs->decWeak(); }

    wp& operator=(const wp& other) {
        if (other.mRefs) other.mRefs->incWeak();
        if (mRefs) mRefs->decWeak();
        mPtr = other.mPtr;
        mRefs = other.mRefs;
        return *this;
    }
    wp& operator=(const sp<T>& other) { return *this = wp(other); }
    wp& operator=(T* other) { return *this = wp(other); }

    sp<T> promote() const {
        if (mRefs == nullptr || !mRefs->attemptIncStrong()) return sp<T>();
        return sp<T>::adopt(mPtr);
    }
    void clear() { *this = wp(); }
    T* unsafe_get() const { return mPtr; }
    bool operator==(const wp& other) const { return mPtr == other.mPtr; }

private:
    void set(T* other) {
        mPtr = other;
        mRefs = other ? other->createWeak() : nullptr;
    }
    T* mPtr = nullptr;
    RefBase::weakref_type* mRefs = nullptr;
};

template <typename T, typename... Args>
sp<T> make_sp(Args&&... args) {
    return sp<T>(new T(std::forward<Args>(args)...));
}

}  // namespace android
