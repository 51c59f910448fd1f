#define LOG_TAG "ATSParser"
#include "foundation/media/TsPacketSync.h"

#include <algorithm>
#include <cstring>

#include "foundation/ALog.h"

namespace android {

size_t TsPacketSync::findConfirmedSync(const uint8_t* buf, size_t size, size_t from,
                                       size_t limit) const {
    limit = std::min(limit, size > kPacket ? size - kPacket : 0);
    for (size_t pos = from; pos < limit; ++pos) {
        const void* hit = memchr(buf + pos, 0x47, limit - pos);
        if (hit == nullptr) break;
        pos = static_cast<const uint8_t*>(hit) - buf;
        if (buf[pos + kPacket] == 0x47) return pos;
    }
    return limit;
}

size_t TsPacketSync::scan(const uint8_t* buf, size_t size, bool final, status_t* err) {
    *err = OK;
    size_t pos = 0;
    while (size - pos >= kPacket) {
        bool canConfirm = size - pos > kPacket;
        bool start = buf[pos] == 0x47;
        if (start && canConfirm && buf[pos + kPacket] != 0x47) {
            // Garbage before the next packet, or after this one: a confirmed
            // start within this packet's span says the former. Looking for
            // it needs another packet's worth of bytes.
            if (size - pos <= 2 * kPacket && !final) break;
            size_t limit = std::min(pos + kPacket + 1, size - kPacket);
            bool garbageBefore = findConfirmedSync(buf, size, pos + 1, limit) < limit;
            start = mSynced && !garbageBefore;
        }
        if (start && !canConfirm && !final) break;  // wait for the next packet to confirm it
        if (!start) {
            size_t limit = size > kPacket ? size - kPacket : 0;
            size_t next = findConfirmedSync(buf, size, pos + 1, limit);
            if (next >= limit) {
                // No confirmed start in what is here: keep the last packet's
                // worth of bytes, which a later block may confirm.
                next = std::max(pos + 1, size - kPacket);
                const void* hit = memchr(buf + next, 0x47, size - next);
                next = hit ? static_cast<const uint8_t*>(hit) - buf : size;
            }
            if (mSynced) ALOGW("lost transport stream alignment");
            mSynced = false;
            mSkipped += next - pos;
            pos = next;
            continue;
        }
        mSynced = true;
        *err = mParser->feedTSPacket(buf + pos, kPacket);
        pos += kPacket;
        if (*err != OK) return pos;
    }
    return pos;
}

void TsPacketSync::keep(const uint8_t* data, size_t size) {
    CHECK_LE(size, sizeof(mCarry));
    memmove(mCarry, data, size);
    mCarrySize = size;
}

status_t TsPacketSync::feed(const uint8_t* data, size_t size) {
    status_t err = OK;
    size_t offset = 0;
    if (mCarrySize > 0) {
        // Scan the held bytes joined with the start of this block, until the
        // scan has moved into the block itself.
        uint8_t joined[4 * kPacket];
        size_t take = std::min(size, sizeof(joined) - mCarrySize);
        memcpy(joined, mCarry, mCarrySize);
        memcpy(joined + mCarrySize, data, take);
        size_t joinedSize = mCarrySize + take;
        size_t stop = scan(joined, joinedSize, false, &err);
        if (err != OK) return err;
        if (stop < mCarrySize) {
            // Only possible when the whole block fit in `joined` (a short
            // block): everything left is held again.
            keep(joined + stop, joinedSize - stop);
            return OK;
        }
        offset = stop - mCarrySize;
        mCarrySize = 0;
    }
    size_t stop = offset + scan(data + offset, size - offset, false, &err);
    if (err != OK) return err;
    keep(data + stop, size - stop);
    return OK;
}

status_t TsPacketSync::flush() {
    status_t err = OK;
    size_t stop = scan(mCarry, mCarrySize, true, &err);
    keep(mCarry + stop, mCarrySize - stop);
    return err;
}

}  // namespace android
