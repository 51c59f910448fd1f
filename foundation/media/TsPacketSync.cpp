#define LOG_TAG "ATSParser"
#include "foundation/media/TsPacketSync.h"

#include <cstring>

#include "foundation/ALog.h"

namespace android {

size_t TsPacketSync::findSync(const uint8_t* data, size_t size, size_t from) const {
    for (size_t pos = from; pos < size; ++pos) {
        const void* hit = memchr(data + pos, 0x47, size - pos);
        if (hit == nullptr) return size;
        pos = static_cast<const uint8_t*>(hit) - data;
        // A lone 0x47 is common inside payloads; the next packet's sync byte
        // confirms it, when it is in this block.
        if (size - pos <= kPacket || data[pos + kPacket] == 0x47) return pos;
    }
    return size;
}

status_t TsPacketSync::feed(const uint8_t* data, size_t size) {
    size_t pos = 0;
    if (mCarrySize > 0) {
        size_t take = std::min(kPacket - mCarrySize, size);
        memcpy(mCarry + mCarrySize, data, take);
        mCarrySize += take;
        pos = take;
        if (mCarrySize < kPacket) return OK;
        mCarrySize = 0;
        // The packet that follows must start right here, or the carried
        // one was a false start.
        if (pos < size && data[pos] != 0x47) {
            mSynced = false;
        } else {
            status_t err = mParser->feedTSPacket(mCarry, kPacket);
            if (err != OK) return err;
        }
    }
    while (pos < size) {
        if (data[pos] != 0x47 || (!mSynced && size - pos > kPacket && data[pos + kPacket] != 0x47)) {
            size_t sync = findSync(data, size, pos + 1);
            if (mSynced) ALOGW("lost transport stream sync; skipping");
            mSkipped += sync - pos;
            mSynced = false;
            pos = sync;
            continue;
        }
        if (size - pos < kPacket) {
            memcpy(mCarry, data + pos, size - pos);
            mCarrySize = size - pos;
            return OK;
        }
        mSynced = true;
        status_t err = mParser->feedTSPacket(data + pos, kPacket);
        if (err != OK) return err;
        pos += kPacket;
    }
    return OK;
}

}  // namespace android
