#pragma once
// The storage behind one parsed MPD: every string, list and element record
// of the model lives here and is released together when the store goes.
// Records hold plain pointers into it (see MpdTypes.h). Not thread-safe;
// filled only while the MPD is parsed.
#include <cstddef>
#include <memory>
#include <vector>

namespace android {

class MpdStore {
public:
    MpdStore() = default;
    MpdStore(const MpdStore&) = delete;
    MpdStore& operator=(const MpdStore&) = delete;

    // Copies `text` (NUL-terminated) into the store; null gives null.
    const char* keep(const char* text);
    const char* keep(const char* text, size_t length);

    // A new default-constructed record owned by the store.
    template <typename T>
    T* create() {
        auto object = std::make_shared<T>();
        T* raw = object.get();
        mObjects.push_back(std::move(object));
        return raw;
    }

private:
    static constexpr size_t kBlockSize = 64 * 1024;
    char* allocate(size_t size);

    std::vector<std::unique_ptr<char[]>> mBlocks;
    char* mCurrent = nullptr;  // the shared block being filled
    size_t mCurrentUsed = 0;
    std::vector<std::shared_ptr<void>> mObjects;
};

}  // namespace android
