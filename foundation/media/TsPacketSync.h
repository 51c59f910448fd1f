#pragma once
// Cuts a transport stream that arrives in blocks of any size into aligned
// 188-byte packets for an ATSParser. Packets inside a block are handed to
// the parser in place (no copy); only the bytes around a block boundary are
// put together in a small buffer. Bytes between packets (garbage, a cut
// packet) are skipped: a packet start is a sync byte 0x47 confirmed by the
// sync byte of the packet after it.
// Not thread-safe; used on the parser's thread.
#include <cstddef>
#include <cstdint>

#include "foundation/Errors.h"
#include "foundation/media/ATSParser.h"

namespace android {

class TsPacketSync {
public:
    // Borrows `parser`, which must outlive this object.
    explicit TsPacketSync(ATSParser* parser) : mParser(parser) {}

    // Feeds every packet of `data` that can be placed; keeps the bytes of a
    // partial or not yet confirmed packet for the next call. Returns the
    // first error of the parser other than a lost alignment (which is
    // recovered here), or OK.
    status_t feed(const uint8_t* data, size_t size);
    // The input has ended: feeds a last whole packet still held.
    status_t flush();

    // Bytes skipped so far to find the packet alignment again.
    uint64_t bytesSkipped() const { return mSkipped; }
    // Bytes still held (a cut last packet, dropped at the end of input).
    size_t pendingBytes() const { return mCarrySize; }

private:
    static constexpr size_t kPacket = ATSParser::kTSPacketSize;

    // Feeds the packets of buf[0, size) and returns the offset of the first
    // byte not used. Stops where fewer than a packet (or, while not
    // aligned, two packets) remain, unless `final`.
    size_t scan(const uint8_t* buf, size_t size, bool final, status_t* err);
    // The first offset in [from, limit) holding 0x47 with another 0x47 a
    // packet later, or `limit`.
    size_t findConfirmedSync(const uint8_t* buf, size_t size, size_t from, size_t limit) const;
    void keep(const uint8_t* data, size_t size);

    ATSParser* mParser;
    uint8_t mCarry[2 * kPacket];
    size_t mCarrySize = 0;
    bool mSynced = false;
    uint64_t mSkipped = 0;
};

}  // namespace android
