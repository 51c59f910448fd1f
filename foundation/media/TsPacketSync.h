#pragma once
// Cuts a transport stream that arrives in blocks of any size into aligned
// 188-byte packets for an ATSParser. Packets inside a block are handed to
// the parser in place (no copy); only a packet split across two blocks is
// put together in a small buffer. Bytes between packets (garbage, a cut
// packet) are skipped: alignment is found again at a sync byte that is
// followed by another one a packet later.
// Not thread-safe; used on the parser's thread.
#include <cstddef>
#include <cstdint>

#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "foundation/media/ATSParser.h"

namespace android {

class TsPacketSync {
public:
    // Borrows `parser`, which must outlive this object.
    explicit TsPacketSync(ATSParser* parser) : mParser(parser) {}

    // Feeds every complete packet of `data`; keeps a partial one for the
    // next call. Returns the first error of the parser other than a lost
    // sync (which is recovered here), or OK.
    status_t feed(const uint8_t* data, size_t size);

    // Bytes skipped so far to find the packet alignment again.
    uint64_t bytesSkipped() const { return mSkipped; }
    // Bytes of a partial packet still held (dropped at the end of input).
    size_t pendingBytes() const { return mCarrySize; }

private:
    static constexpr size_t kPacket = ATSParser::kTSPacketSize;

    // Offset of the next plausible packet start at or after `from`.
    size_t findSync(const uint8_t* data, size_t size, size_t from) const;

    ATSParser* mParser;
    uint8_t mCarry[kPacket];
    size_t mCarrySize = 0;
    bool mSynced = false;
    uint64_t mSkipped = 0;
};

}  // namespace android
