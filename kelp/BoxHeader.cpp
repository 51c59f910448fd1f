/*
 * Decodes box headers and bounds how far their payloads are read. Reading a header leaves the
 * reader on the first payload byte, and the payload size it stores can then size a BoxPayload
 * window or a nested child walk. Windows and walks hold no position of their own but move the
 * caller's Reader, so reads must follow file order unless the position is restored.
 */
#include "kelp/BoxHeader.h"

#include <limits>

namespace kelp {

uint32_t BoxHeader::headerLength() const {
    uint32_t length = largeSize ? 16 : 8;
    if (type == FOURCC('u', 'u', 'i', 'd')) length += 16;
    return length;
}

void fourccToString(uint32_t type, char out[5]) {
    for (int i = 0; i < 4; ++i) {
        // Bytes outside printable ASCII become dots, so 0xA96E616D gives ".nam".
        char c = static_cast<char>((type >> (24 - 8 * i)) & 0xff);
        out[i] = (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    out[4] = '\0';
}

int readBoxHeader(BoxHeader& header, Reader& reader) {
    uint8_t bytes[8];
    if (reader.read(bytes, 8) != 8) return -1;
    const uint32_t size = U32_AT(bytes);
    // Stored before the size checks, so a header can be partly filled when -1 is returned.
    header.type = U32_AT(bytes + 4);
    const bool uuid = header.type == FOURCC('u', 'u', 'i', 'd');
    uint64_t boxSize = size;
    if (size == 1) {
        // The 64-bit size comes before a 'uuid' user type.
        if (reader.read(bytes, 8) != 8) return -1;
        boxSize = U64_AT(bytes);
    } else if (size < 8) {
        return -1;  // includes 0, "to the end of the file": not supported
    }
    if (uuid && reader.read(header.extendedType, 16) != 16) return -1;
    const uint64_t headerSize = (size == 1 ? 16 : 8) + (uuid ? 16 : 0);
    // Must precede the unsigned subtraction below, which would otherwise wrap to a huge payload. A
    // 'uuid' box with a 64-bit size has a 32-byte header, so a box size of 40 leaves 8.
    if (boxSize < headerSize) return -1;
    header.largeSize = size == 1 ? 1 : 0;
    header.payloadSize = boxSize - headerSize;
    return 0;
}

bool BoxPayload::read(void* buf, uint64_t n) {
    // The reader takes an int count, so larger requests are refused before the cast could truncate
    // them.
    if (n > iLeft || n > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
    int got = iReader.read(static_cast<unsigned char*>(buf), static_cast<int>(n));
    if (n == 0) return true;
    if (got < 0 || static_cast<uint64_t>(got) != n) return false;
    iLeft -= n;
    return true;
}

// The value is assigned only after a full read, so on failure the caller's variable keeps its old
// content; the wider readers do the same.
bool BoxPayload::u16(uint16_t* v) {
    uint8_t b[2];
    if (!read(b, 2)) return false;
    *v = U16_AT(b);
    return true;
}

bool BoxPayload::u24(uint32_t* v) {
    uint8_t b[3];
    if (!read(b, 3)) return false;
    *v = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
    return true;
}

bool BoxPayload::u32(uint32_t* v) {
    uint8_t b[4];
    if (!read(b, 4)) return false;
    *v = U32_AT(b);
    return true;
}

bool BoxPayload::u64(uint64_t* v) {
    uint8_t b[8];
    if (!read(b, 8)) return false;
    *v = U64_AT(b);
    return true;
}

bool BoxPayload::skip(uint64_t n) {
    if (n > iLeft || n > static_cast<uint64_t>(std::numeric_limits<long>::max())) return false;
    if (n > 0 && iReader.skip(static_cast<long>(n)) != 0) return false;
    iLeft -= n;
    return true;
}

int BoxPayload::finish() {
    if (iLeft == 0) return 0;
    return skip(iLeft) ? 0 : -1;
}

int walkChildren(Reader& reader, uint64_t payloadSize,
                 const std::function<int(const BoxHeader&, uint64_t)>& handle,
                 const std::function<void(long, long)>& onError) {
    long start = 0;
    if (reader.getPos(start) != 0) return -1;
    // Compares against the room above start, because adding first could overflow long.
    if (payloadSize > static_cast<uint64_t>(std::numeric_limits<long>::max() - start)) return -1;
    const long end = start + static_cast<long>(payloadSize);
    long pos = start;
    while (pos < end) {
        BoxHeader header;
        long childPos = 0;
        // Testing childPos against end first keeps the difference non-negative before its unsigned
        // cast.
        if (readBoxHeader(header, reader) != 0 || reader.getPos(childPos) != 0 || childPos > end ||
            header.payloadSize > static_cast<uint64_t>(end - childPos)) {
            if (onError) onError(pos, end);
            return -1;
        }
        const long childEnd = childPos + static_cast<long>(header.payloadSize);
        int result = handle(header, header.payloadSize);
        // Any other result, CHILD_SKIP included, continues the walk.
        if (result == CHILD_FAILED) return -1;
        // Whatever the child read, carry on at its declared end.
        long next = childEnd;
        if (reader.setPos(next) != 0) return -1;
        // Each header takes at least 8 bytes, so pos always grows and the loop ends even with
        // empty children.
        pos = childEnd;
    }
    return 0;
}

}  // namespace kelp
