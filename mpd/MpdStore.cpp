/*
 * Copies strings into blocks that are never moved or freed singly, so a returned pointer stays
 * valid as long as the store.
 */
#include "mpd/MpdStore.h"

#include <cstring>

namespace android {

const char* MpdStore::keep(const char* text) {
    if (text == nullptr) return nullptr;
    return keep(text, strlen(text));
}

const char* MpdStore::keep(const char* text, size_t length) {
    if (text == nullptr) return nullptr;
    char* copy = allocate(length + 1);
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* MpdStore::allocate(size_t size) {
    // Long strings get a block of their own so the shared blocks stay small.
    if (size > kBlockSize / 4) {
        mBlocks.push_back(std::make_unique<char[]>(size));
        return mBlocks.back().get();
    }
    // The unused tail of the old block is given up. Long strings leave mCurrent alone, so filling
    // goes on where it stopped.
    if (mCurrent == nullptr || size > kBlockSize - mCurrentUsed) {
        mBlocks.push_back(std::make_unique<char[]>(kBlockSize));
        mCurrent = mBlocks.back().get();
        mCurrentUsed = 0;
    }
    char* at = mCurrent + mCurrentUsed;
    mCurrentUsed += size;
    return at;
}

}  // namespace android
