#include "tools/dashdump/MappedFile.h"

#include <sys/mman.h>
#include <sys/stat.h>

namespace dashdump {

android::sp<MappedFile> MappedFile::map(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
    const size_t size = static_cast<size_t>(st.st_size);
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    // Not populated up front: the kernel maps pages ahead as a sequential
    // reader faults them in, which costs less than filling the whole table
    // and tearing it down again.
    madvise(data, size, MADV_SEQUENTIAL);
    return android::sp<MappedFile>(new MappedFile(data, size));
}

MappedFile::~MappedFile() { munmap(mData, mSize); }

}  // namespace dashdump
