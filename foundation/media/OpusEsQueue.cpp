// Cuts PES payloads into Opus packets and stamps each with a running time. appendPes walks the
// payload with readAccessUnit, which strips one control header at a time, and moves the clock on
// by the length opusPacketSamples reads from each packet. The clock and the format-sent flag
// persist between calls, so a PES without a timestamp continues from the last packet. No partial
// packet is carried over to the next PES.
#define LOG_TAG "ATSParser"
#include "foundation/media/OpusEsQueue.h"

#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/PesHeader.h"

namespace android {

namespace {

constexpr int32_t kOpusRate = 48000;
constexpr int64_t kSeekPreRollNs = 80000000;

// One control header and the packet after it, within [pos, size).
struct AccessUnit {
    size_t packetOffset = 0;
    size_t packetSize = 0;
};

// Needs pos <= size, as the unsigned subtractions would wrap otherwise. *unit is written only on
// success.
bool readAccessUnit(const uint8_t* d, size_t size, size_t pos, AccessUnit* unit) {
    // The first 11 bits must be 0x3ff: all of 0x7f and the top three bits of the next byte. The
    // flags sit below them.
    if (size - pos < 3 || d[pos] != 0x7f || (d[pos + 1] & 0xe0) != 0xe0) return false;
    const bool startTrim = d[pos + 1] & 0x10;
    const bool endTrim = d[pos + 1] & 0x08;
    const bool extension = d[pos + 1] & 0x04;
    pos += 2;
    size_t auSize = 0;
    for (;;) {
        if (pos >= size) return false;
        const uint8_t b = d[pos++];
        // The size is a sum of bytes that ends at the first one other than 0xff: ff ff 5a is 255 +
        // 255 + 90 = 600.
        auSize += b;
        if (b != 0xff) break;
    }
    const size_t trims = (startTrim ? 2 : 0) + (endTrim ? 2 : 0);
    if (size - pos < trims) return false;
    // Trim values are stepped over, not applied to the packet or its duration.
    pos += trims;
    if (extension) {
        if (pos >= size) return false;
        const size_t length = d[pos++];
        if (size - pos < length) return false;
        pos += length;
    }
    // An empty packet is refused too, so each accepted unit has a first byte to read its duration
    // from.
    if (size - pos < auSize || auSize == 0) return false;
    unit->packetOffset = pos;
    unit->packetSize = auSize;
    return true;
}

}  // namespace

// Reads the duration from the packet's first byte without decoding: 0xfc is config 31 with frame
// code 0, so 8 units * 120 samples * 1 frame = 960 samples, 20 ms at 48 kHz. Returns 0 when the
// frame count cannot be read.
uint32_t opusPacketSamples(const uint8_t* packet, size_t size) {
    if (size < 1) return 0;
    const unsigned config = packet[0] >> 3;
    // Frame length in 1/400 s (2.5 ms) units.
    static const uint8_t kSilk[4] = {4, 8, 16, 24};   // 10, 20, 40, 60 ms
    static const uint8_t kHybrid[2] = {4, 8};         // 10, 20 ms
    static const uint8_t kCelt[4] = {1, 2, 4, 8};     // 2.5, 5, 10, 20 ms
    const uint32_t units = config < 12 ? kSilk[config & 3] : config < 16 ? kHybrid[config & 1] : kCelt[config & 3];
    uint32_t frames = 1;
    switch (packet[0] & 3) {
        case 0: frames = 1; break;
        case 1:
        case 2: frames = 2; break;
        default:
            if (size < 2) return 0;
            // Code 3 keeps its frame count in the low six bits of the second byte.
            frames = packet[1] & 0x3f;
            break;
    }
    return units * 120 * frames;
}

// Builds the format up front, as the stream carries no identification header of its own here.
// Mapping family 0 covers one or two channels only, so channelConfig must be 1 or 2. The zero
// pre-skip must agree with the codec delay of 0 set below.
OpusEsQueue::OpusEsQueue(uint8_t channelConfig) {
    sp<MetaData> meta = new MetaData;
    const uint8_t head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channelConfig,
                              0, 0,                 // pre-skip
                              0x80, 0xbb, 0, 0,     // 48000 Hz
                              0, 0,                 // output gain
                              0};                   // mapping family 0
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_OPUS);
    meta->setData(kKeyCodecConfig, kKeyCodecConfig, head, sizeof(head));
    meta->setInt64(kKeyOpusCodecDelay, 0);
    meta->setInt64(kKeyOpusSeekPreRoll, kSeekPreRollNs);
    meta->setInt32(kKeySampleRate, kOpusRate);
    meta->setInt32(kKeyChannelCount, channelConfig);
    mFormat = meta;
}

void OpusEsQueue::appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime, int64_t pts, bool damaged,
                            std::vector<EsUnit>* out) {
    CHECK_LE(payloadOffset, pes->size());
    const uint8_t* data = pes->data() + payloadOffset;
    const size_t size = pes->size() - payloadOffset;
    if (hasTime) {
        mClock.reset(timestampTicksToUs(pts));
        mHaveTime = true;
    } else if (!mHaveTime) {
        // With no earlier timestamp there is nothing to count from.
        ALOGW("dropping audio without a timestamp");
        return;
    }
    size_t pos = 0;
    while (pos < size) {
        AccessUnit unit;
        if (!readAccessUnit(data, size, pos, &unit)) {
            ALOGW("skipping %zu bytes of Opus without a whole access unit", size - pos);
            // The rest of this PES is given up; units already in *out stay, and the clock does not
            // count the skipped bytes.
            break;
        }
        const uint8_t* packet = data + unit.packetOffset;
        EsUnit es;
        if (!mFormatSent) {
            es.format = mFormat;
            mFormatSent = true;
        }
        es.buffer = ABuffer::CreateAsCopy(packet, unit.packetSize);
        es.buffer->meta()->setInt64("timeUs", mClock.timeUs(kOpusRate));
        // Loss is known only per PES, so each unit cut from it carries the mark.
        if (damaged) es.buffer->meta()->setInt32("damaged", 1);
        out->push_back(std::move(es));
        // Advances after stamping, so a unit gets its start time: after a 960-sample packet the
        // next is 20 ms later.
        mClock.advance(opusPacketSamples(packet, unit.packetSize));
        pos = unit.packetOffset + unit.packetSize;
    }
}

}  // namespace android
