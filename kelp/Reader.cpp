/*
 * Implements byte sources over a memory block and a stdio file, each with its own position. At the
 * end of data they differ: MemoryReader::read returns -1, FileReader::read returns 0.
 */
#include "kelp/Reader.h"

#include <cstring>

namespace kelp {

int MemoryReader::open(char const* data, int size) {
    iData = reinterpret_cast<const uint8_t*>(data);
    // A null block or a size of 0 or less opens as an empty source: open still returns 0, and the
    // reads then fail.
    iSize = (data != nullptr && size > 0) ? size : 0;
    iPos = 0;
    return 0;
}

int MemoryReader::read(unsigned char* buf, int n) {
    if (iPos < 0 || iPos >= iSize || n < 0) return -1;
    long count = iSize - iPos;
    if (n < count) count = n;
    if (count > 0) memcpy(buf, iData + iPos, static_cast<size_t>(count));
    iPos += count;
    return static_cast<int>(count);
}

int FileReader::open(char* path) {
    // Releases the handle of an earlier open, which would otherwise leak.
    close();
    iFile = fopen(path, "rb");
    if (iFile == nullptr) return -1;
    if (fseek(iFile, 0, SEEK_END) != 0) {
        close();
        return -1;
    }
    // The size is the position after seeking to the end, so the reader must be rewound before use.
    iFileSize = static_cast<int64_t>(ftell(iFile));
    if (iFileSize < 0 || fseek(iFile, 0, SEEK_SET) != 0) {
        close();
        return -1;
    }
    return 0;
}

int FileReader::close() {
    if (iFile == nullptr) return 0;
    int result = fclose(iFile);
    // Nulling the handle makes a second close, such as the destructor's, harmless.
    iFile = nullptr;
    iFileSize = 0;
    return result;
}

int FileReader::read(unsigned char* buf, int n) {
    if (iFile == nullptr || n < 0) return -1;
    return static_cast<int>(fread(buf, 1, static_cast<size_t>(n), iFile));
}

int FileReader::setPos(long& pos) {
    if (iFile == nullptr) return -1;
    return fseek(iFile, pos, SEEK_SET) == 0 ? 0 : -1;
}

int FileReader::getPos(long& pos) {
    if (iFile == nullptr) return -1;
    pos = ftell(iFile);
    return pos < 0 ? -1 : 0;
}

int FileReader::skip(long n) {
    if (iFile == nullptr) return -1;
    return fseek(iFile, n, SEEK_CUR) == 0 ? 0 : -1;
}

}  // namespace kelp
