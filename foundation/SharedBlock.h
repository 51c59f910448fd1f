#pragma once
// Allocation of reference-counted objects that may share one block of
// memory: an access unit's ABuffer, its meta AMessage and its bytes come
// from one allocation instead of three. Every object allocated this way is
// preceded by a Prefix naming the head of its block; the block is freed
// when the last object in it is deleted, in whatever order and on whatever
// thread they go (a unit's meta may outlive the unit).
//
// A class opts in with
//     static void* operator new(size_t size) { return sharedblock::allocate(size); }
//     static void operator delete(void* p) { sharedblock::release(p); }
// and objects placed in a shared block by hand are constructed with
// placement new at a slot made by placeInBlock().
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace android {
namespace sharedblock {

struct alignas(16) Prefix {
    // In a block's head: how many objects of the block are alive.
    std::atomic<int32_t> live{1};
    // The head of the block the following object belongs to (itself for
    // the head).
    Prefix* head = nullptr;
};
static_assert(sizeof(Prefix) == 16, "objects after a prefix stay 16-byte aligned");

// The bytes an object of `size` takes in a block, its prefix included,
// rounded so that what follows stays aligned.
constexpr size_t footprint(size_t size) { return sizeof(Prefix) + (size + 15) / 16 * 16; }

// A block of its own for one object of `size`; throws std::bad_alloc as new
// does.
void* allocate(size_t size);
// A block of `bytes` (at least footprint() of its first object), with the
// first object's place returned; later objects go in with placeInBlock().
void* allocateBlock(size_t bytes);
// Prepares the object slot `at` (footprint() bytes, inside the block whose
// first object is `first`) for an object about to be constructed there:
// the block then stays until that object is released too. Returns where to
// construct it.
void* placeInBlock(void* first, void* at);
// Called by operator delete: frees the block with its last object.
void release(void* object);

}  // namespace sharedblock
}  // namespace android
