#include "foundation/SharedBlock.h"

#include <new>

namespace android {
namespace sharedblock {

namespace {
Prefix* prefixOf(void* object) { return static_cast<Prefix*>(object) - 1; }
}  // namespace

void* allocateBlock(size_t bytes) {
    void* block = ::operator new(bytes < sizeof(Prefix) ? sizeof(Prefix) : bytes);
    Prefix* head = ::new (block) Prefix;
    head->head = head;
    return head + 1;
}

void* allocate(size_t size) { return allocateBlock(footprint(size)); }

void* placeInBlock(void* first, void* at) {
    Prefix* head = prefixOf(first)->head;
    // Relaxed: the caller owns the block's first object, so the block is
    // alive; the release below orders the frees.
    head->live.fetch_add(1, std::memory_order_relaxed);
    Prefix* prefix = ::new (at) Prefix;
    prefix->head = head;
    return prefix + 1;
}

void release(void* object) {
    if (object == nullptr) return;
    Prefix* head = prefixOf(object)->head;
    if (head->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    head->~Prefix();
    ::operator delete(static_cast<void*>(head));
}

}  // namespace sharedblock
}  // namespace android
