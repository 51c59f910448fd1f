// Cuts the AAC payloads of PES packets into single ADTS frames and hands each out, without its
// header, as a timed access unit. appendPes first completes the frame held in mCarry, then sets
// mClock to the new PES time and has splitFrames walk the remaining bytes, which puts an
// incomplete tail back into mCarry. That order matters, because finishing a carried frame also
// resets mClock. Both paths deliver through emitFrame.
#define LOG_TAG "ATSParser"
#include "foundation/media/AdtsEsQueue.h"

#include <algorithm>
#include <cstring>

#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/PesHeader.h"

namespace android {

namespace {

// Next offset at or after `from` where a valid ADTS header begins, or `size`.
size_t findAdtsSync(const uint8_t* data, size_t size, size_t from) {
    AdtsHeader header;
    for (size_t pos = from; pos < size; ++pos) {
        const void* hit = memchr(data + pos, 0xff, size - pos);
        if (hit == nullptr) return size;
        pos = static_cast<const uint8_t*>(hit) - data;
        if (size - pos < kAdtsMinHeaderSize) return pos;  // may complete later
        if (parseAdtsHeader(data + pos, size - pos, &header)) return pos;
    }
    return size;
}

}  // namespace

int64_t SampleClock::timeUs(int32_t sampleRate) {
    if (sampleRate != mRate) {
        // Fixes the time reached at the old rate before mRate changes; otherwise the samples
        // counted so far would be converted at the new rate.
        if (mRate > 0) reset(timeUs());
        mRate = sampleRate;
    }
    return timeUs();
}

int64_t SampleClock::timeUs() const {
    if (mRate <= 0 || mSamples == 0) return mBaseUs;
    uint64_t rate = static_cast<uint64_t>(mRate);
    // Adding half the rate rounds to the nearest: 1024 samples at 44100 Hz last 23219.95 µs and
    // give 23220, where plain division would give 23219.
    return mBaseUs + static_cast<int64_t>((mSamples * 1000000 + rate / 2) / rate);
}

// mFormat and mConfig survive, so later frames with the same configuration announce no new format.
void AdtsEsQueue::reset() {
    mCarry.clear();
    mCarryDamaged = false;
}

void AdtsEsQueue::emitFrame(const uint8_t* frame, const AdtsHeader& header, int64_t timeUs,
                            bool damaged, std::vector<EsUnit>* out) {
    EsUnit unit;
    uint8_t config[2];
    header.audioSpecificConfig(config);
    if (mFormat == nullptr || memcmp(config, mConfig, 2) != 0) {
        memcpy(mConfig, config, 2);
        sp<MetaData> meta = new MetaData;
        meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
        meta->setData(kKeyCodecConfig, kKeyCodecConfig, config, 2);
        meta->setInt32(kKeySampleRate, header.sampleRate);
        meta->setInt32(kKeyChannelCount, header.channelConfig);
        mFormat = meta;
        unit.format = meta;
        ALOGI("audio format AAC profile %u, %d Hz, %u channels", header.profile, header.sampleRate,
              header.channelConfig);
    }
    // The frame may lie in mCarry, which is cleared right after delivery, so the unit needs bytes
    // of its own.
    unit.buffer = ABuffer::CreateAsCopy(frame + header.headerSize,
                                        header.frameLength - header.headerSize);
    unit.buffer->meta()->setInt64("timeUs", timeUs);
    if (damaged) unit.buffer->meta()->setInt32("damaged", 1);
    out->push_back(std::move(unit));
}

void AdtsEsQueue::splitFrames(const uint8_t* data, size_t size, bool damaged,
                              std::vector<EsUnit>* out) {
    size_t pos = 0;
    AdtsHeader header;
    while (pos < size) {
        if (size - pos < kAdtsMinHeaderSize || !parseAdtsHeader(data + pos, size - pos, &header)) {
            // When a whole header was there and failed to parse, the search starts one byte
            // further on, or it would test the same bytes again. A tail shorter than a header is
            // searched from pos itself: if it starts with 0xff, sync equals pos and the tail is
            // carried.
            size_t sync = findAdtsSync(data, size, pos + (size - pos >= kAdtsMinHeaderSize ? 1 : 0));
            if (sync != pos) {
                ALOGW("skipping %zu bytes of audio without an ADTS header", sync - pos);
                // What follows a gap may belong to a frame we lost part of.
                damaged = true;
                pos = sync;
                continue;
            }
            // Fewer bytes than a header: completed by the next PES.
            break;
        }
        if (header.frameLength > size - pos) break;
        emitFrame(data + pos, header, mClock.timeUs(header.sampleRate), damaged, out);
        mClock.advance(header.samples());
        pos += header.frameLength;
    }
    if (pos < size) {
        mCarry.assign(data + pos, data + size);
        // The clock has moved past the frames emitted above, so it now reads the start time of the
        // incomplete one.
        mCarryTimeUs = mClock.timeUs();
        mCarryDamaged = damaged;
    }
}

bool AdtsEsQueue::finishCarriedFrame(const uint8_t* data, size_t size, bool damaged, size_t* used,
                                     std::vector<EsUnit>* out) {
    *used = 0;
    if (mCarry.size() < kAdtsMinHeaderSize) {
        *used = std::min(size, kAdtsMinHeaderSize - mCarry.size());
        mCarry.insert(mCarry.end(), data, data + *used);
        if (mCarry.size() < kAdtsMinHeaderSize) return false;  // still waiting for the header
    }
    AdtsHeader header;
    if (!parseAdtsHeader(mCarry.data(), mCarry.size(), &header)) {
        mCarry.clear();
        return true;
    }
    // With 300 bytes of a 400-byte frame carried and 1000 new ones, missing is 100 and the other
    // 900 are left for splitFrames. With only 60 new ones, all are taken and the frame waits at
    // 360 bytes, keeping its mCarryTimeUs.
    size_t missing = header.frameLength - std::min(header.frameLength, mCarry.size());
    size_t take = std::min(missing, size - *used);
    mCarry.insert(mCarry.end(), data + *used, data + *used + take);
    *used += take;
    if (take < missing) return false;  // the frame spans yet another PES
    header.frameLength = mCarry.size();
    emitFrame(mCarry.data(), header, mCarryTimeUs, mCarryDamaged || damaged, out);
    // Without a timestamp, the next PES continues after this frame.
    mClock.reset(mCarryTimeUs);
    // Called only to make the clock adopt this frame's rate, so that the samples added next are
    // converted correctly; the returned time is not needed.
    mClock.timeUs(header.sampleRate);
    mClock.advance(header.samples());
    mCarry.clear();
    return true;
}

void AdtsEsQueue::appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime,
                            int64_t pts, bool damaged, std::vector<EsUnit>* out) {
    CHECK_LE(payloadOffset, pes->size());
    const uint8_t* data = pes->data() + payloadOffset;
    size_t size = pes->size() - payloadOffset;

    if (!mCarry.empty()) {
        // The PES time stamps the first frame that starts in it, not the
        // remainder of the one begun in the previous PES.
        size_t used = 0;
        // This PES was used up inside the carried frame, so no frame starts in it and its pts
        // stamps nothing.
        if (!finishCarriedFrame(data, size, damaged, &used, out)) return;
        data += used;
        size -= used;
    }
    if (hasTime) {
        mClock.reset(timestampTicksToUs(pts));
    } else if (!mHaveTime) {
        ALOGW("dropping audio without a timestamp");
        return;
    }
    mHaveTime = true;
    splitFrames(data, size, damaged, out);
}

}  // namespace android
