#pragma once
// Box headers, the bounded payload view every leaf reader reads through, and
// the child walk every container uses.
#include <cstdint>
#include <functional>

#include "kelp/ByteOrder.h"
#include "kelp/Reader.h"

namespace kelp {

struct BoxHeader {
    uint32_t type = 0;        // type bytes in file order (compare with FOURCC)
    uint32_t largeSize = 0;   // 1 when the header carried a 64-bit size
    uint64_t payloadSize = 0; // bytes after the header
    uint8_t extendedType[16] = {0};  // user type of a 'uuid' box

    // Bytes before the payload, the 'uuid' user type included.
    uint32_t headerLength() const;
    // What callers subtract from the payload position to find the box start
    // when they do not care about 'uuid' (16 with a 64-bit size, else 8).
    uint32_t sizeFieldLength() const { return largeSize ? 16 : 8; }
};

// Writes the four type bytes and a NUL into `out` (5 bytes), for logs.
void fourccToString(uint32_t type, char out[5]);

// Decodes the header at the reader's position: 0, or -1 for a short read or
// an impossible size (0, 1 to 7, a largesize below 16, a 'uuid' smaller than
// its header).
int readBoxHeader(BoxHeader& header, Reader& reader);

// A window of `size` bytes starting at the reader's position. Reads never go
// past the window, so a record cannot read into its neighbour; finish()
// moves the reader to the window's end whatever was read.
class BoxPayload {
public:
    BoxPayload(Reader& reader, uint64_t size) : iReader(reader), iLeft(size) {}

    uint64_t left() const { return iLeft; }
    [[nodiscard]] bool read(void* buf, uint64_t n);
    [[nodiscard]] bool u8(uint8_t* v) { return read(v, 1); }
    [[nodiscard]] bool u16(uint16_t* v);
    [[nodiscard]] bool u24(uint32_t* v);
    [[nodiscard]] bool u32(uint32_t* v);
    [[nodiscard]] bool u64(uint64_t* v);
    [[nodiscard]] bool skip(uint64_t n);
    // Accounts for `n` bytes the caller read from the reader directly.
    [[nodiscard]] bool take(uint64_t n) {
        if (n > iLeft) return false;
        iLeft -= n;
        return true;
    }
    // Skips what is left; 0, or -1 when the reader cannot move.
    int finish();

private:
    Reader& iReader;
    uint64_t iLeft;
};

// What a child handler did with a child box.
enum ChildResult { CHILD_DONE = 0, CHILD_FAILED = -1, CHILD_SKIP = 1 };

// Walks the children of a container whose payload (`payloadSize` bytes)
// starts at the reader's position. `handle` gets each child header with the
// reader at the child payload; whatever it reads, the walk continues at the
// child's declared end. A child that overruns the container, an unreadable
// header or a failing handler ends the walk with -1. `onError`, when given,
// is called with the current and end positions before returning -1 for a
// header or bounds failure (for the track fragment's message).
int walkChildren(Reader& reader, uint64_t payloadSize,
                 const std::function<int(const BoxHeader&, uint64_t)>& handle,
                 const std::function<void(long, long)>& onError = nullptr);

}  // namespace kelp
