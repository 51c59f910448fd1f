#pragma once
// MappedFile: a regular file mapped read-only for as long as anything holds
// it, so that the box parser can hand out its fragments as views of the
// mapping (each view holds the file) instead of copies.
#include <cstddef>

#include "foundation/RefBase.h"

namespace dashdump {

class MappedFile : public android::RefBase {
public:
    // Maps `fd` (left open; the mapping does not need it afterwards); null
    // when it is not a regular file of at least one byte, or does not map.
    static android::sp<MappedFile> map(int fd);

    const char* data() const { return static_cast<const char*>(mData); }
    size_t size() const { return mSize; }

private:
    MappedFile(void* data, size_t size) : mData(data), mSize(size) {}
    ~MappedFile() override;

    void* const mData;
    const size_t mSize;
};

}  // namespace dashdump
