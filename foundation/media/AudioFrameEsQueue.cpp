#define LOG_TAG "ATSParser"
#include "foundation/media/AudioFrameEsQueue.h"

#include <algorithm>
#include <cstring>

#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/PesHeader.h"

namespace android {

namespace {

constexpr size_t kMaxUnitBytes = 64 * 4096;  // 64 frames of the largest size

bool maySync(AudioFrameCodec codec, const uint8_t* d, size_t n) {
    if (n < 2) return n == 1 && (d[0] == 0x0b || d[0] == 0xff);
    return codec == AudioFrameCodec::MPEG ? d[0] == 0xff && (d[1] & 0xe0) == 0xe0 : d[0] == 0x0b && d[1] == 0x77;
}

// The next offset at or after `from` where a frame may begin: a valid
// header, or a sync word too close to the end to tell; `size` when none.
size_t findSync(AudioFrameCodec codec, const uint8_t* data, size_t size, size_t from) {
    AudioFrameHeader header;
    for (size_t pos = from; pos < size; ++pos) {
        if (!maySync(codec, data + pos, size - pos)) continue;
        if (size - pos < kAudioFrameHeaderSize) return pos;
        if (parseAudioFrameHeader(codec, data + pos, size - pos, &header)) return pos;
    }
    return size;
}

}  // namespace

const char* AudioFrameEsQueue::mimeOf(const AudioFrameHeader& header) const {
    if (mCodec != AudioFrameCodec::MPEG) return header.enhanced ? MEDIA_MIMETYPE_AUDIO_EAC3 : MEDIA_MIMETYPE_AUDIO_AC3;
    switch (header.layer) {
        case 1: return MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_I;
        case 2: return MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II;
        default: return MEDIA_MIMETYPE_AUDIO_MPEG;
    }
}

void AudioFrameEsQueue::reset() {
    mPending.clear();
    mPendingTimed = false;
    mDamaged = false;
    mHeld = EsUnit();
}

void AudioFrameEsQueue::releaseHeld(std::vector<EsUnit>* out) {
    if (mHeld.buffer == nullptr) return;
    out->push_back(std::move(mHeld));
    mHeld = EsUnit();
}

void AudioFrameEsQueue::flush(std::vector<EsUnit>* out) {
    if (!mPending.empty()) ALOGW("dropping %zu bytes of an incomplete audio frame", mPending.size());
    mPending.clear();
    mPendingTimed = false;
    releaseHeld(out);
}

void AudioFrameEsQueue::emitFrame(const uint8_t* frame, const AudioFrameHeader& header, int64_t timeUs,
                                  std::vector<EsUnit>* out) {
    if (header.enhanced && !header.startsUnit) {
        // A dependent (or further independent) substream: part of the unit
        // begun by the independent substream 0 before it.
        // A unit has at most 8 independent substreams of 8 dependent ones
        // each; more is damage, not audio.
        if (mHeld.buffer == nullptr || mHeld.buffer->size() > kMaxUnitBytes - header.frameLength) {
            ALOGW("dropping an E-AC-3 substream frame without its independent substream");
            mDamaged = true;
            return;
        }
        sp<ABuffer> joined = new ABuffer(mHeld.buffer->size() + header.frameLength);
        memcpy(joined->data(), mHeld.buffer->data(), mHeld.buffer->size());
        memcpy(joined->data() + mHeld.buffer->size(), frame, header.frameLength);
        joined->meta()->setInt64("timeUs", timeUsOf(mHeld));
        int32_t damaged = 0;
        if (mHeld.buffer->meta()->findInt32("damaged", &damaged) && damaged) joined->meta()->setInt32("damaged", 1);
        mHeld.buffer = joined;
        return;
    }
    releaseHeld(out);
    EsUnit unit;
    int32_t rate = 0, channels = 0;
    const char* mime = mimeOf(header);
    const char* current = nullptr;
    if (mFormat == nullptr || !mFormat->findCString(kKeyMIMEType, &current) || strcmp(current, mime) != 0 ||
        !mFormat->findInt32(kKeySampleRate, &rate) || rate != header.sampleRate ||
        !mFormat->findInt32(kKeyChannelCount, &channels) || channels != header.channels) {
        sp<MetaData> meta = new MetaData;
        meta->setCString(kKeyMIMEType, mime);
        meta->setInt32(kKeySampleRate, header.sampleRate);
        meta->setInt32(kKeyChannelCount, header.channels);
        mFormat = meta;
        unit.format = meta;
        ALOGI("audio format %s, %d Hz, %d channels", mime, header.sampleRate, header.channels);
    }
    unit.buffer = ABuffer::CreateAsCopy(frame, header.frameLength);
    unit.buffer->meta()->setInt64("timeUs", timeUs);
    if (mDamaged) unit.buffer->meta()->setInt32("damaged", 1);
    mDamaged = false;
    if (header.enhanced) {
        mHeld = std::move(unit);
    } else {
        out->push_back(std::move(unit));
    }
}

int64_t AudioFrameEsQueue::timeUsOf(const EsUnit& unit) {
    int64_t timeUs = 0;
    unit.buffer->meta()->findInt64("timeUs", &timeUs);
    return timeUs;
}

void AudioFrameEsQueue::splitFrames(std::vector<EsUnit>* out) {
    const uint8_t* data = mPending.data();
    const size_t size = mPending.size();
    size_t pos = 0;
    AudioFrameHeader header;
    while (size - pos >= kAudioFrameHeaderSize) {
        if (!parseAudioFrameHeader(mCodec, data + pos, size - pos, &header)) {
            const size_t sync = findSync(mCodec, data, size, pos + 1);
            ALOGW("skipping %zu bytes of audio without a frame header", sync - pos);
            // What follows a gap may belong to a frame we lost part of.
            mDamaged = true;
            pos = sync;
            continue;
        }
        if (header.frameLength > size - pos) break;
        emitFrame(data + pos, header, mClock.timeUs(header.sampleRate), out);
        mClock.advance(header.samples);
        pos += header.frameLength;
    }
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<long>(pos));
    mPendingTimeUs = mClock.timeUs();
    mPendingTimed = !mPending.empty();
}

void AudioFrameEsQueue::appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime, int64_t pts,
                                  bool damaged, std::vector<EsUnit>* out) {
    CHECK_LE(payloadOffset, pes->size());
    const uint8_t* data = pes->data() + payloadOffset;
    size_t size = pes->size() - payloadOffset;
    if (damaged) mDamaged = true;

    if (mPendingTimed) {
        // The frame begun in an earlier PES keeps its time; the PES time
        // stamps the first frame that starts in this one.
        size_t used = 0;
        if (mPending.size() < kAudioFrameHeaderSize) {
            used = std::min(size, kAudioFrameHeaderSize - mPending.size());
            mPending.insert(mPending.end(), data, data + used);
            if (mPending.size() < kAudioFrameHeaderSize) return;
        }
        AudioFrameHeader header;
        if (!parseAudioFrameHeader(mCodec, mPending.data(), mPending.size(), &header)) {
            // Not a frame after all: the bytes go, this PES is read anew.
            mPending.clear();
            mDamaged = true;
            used = 0;
        } else {
            const size_t missing = header.frameLength - std::min(header.frameLength, mPending.size());
            const size_t take = std::min(missing, size - used);
            mPending.insert(mPending.end(), data + used, data + used + take);
            used += take;
            if (take < missing) return;
            emitFrame(mPending.data(), header, mPendingTimeUs, out);
            mClock.reset(mPendingTimeUs);
            mClock.timeUs(header.sampleRate);
            mClock.advance(header.samples);
            mPending.clear();
        }
        mPendingTimed = false;
        data += used;
        size -= used;
    }
    if (hasTime) {
        mClock.reset(timestampTicksToUs(pts));
        mHaveTime = true;
    } else if (!mHaveTime) {
        ALOGW("dropping audio without a timestamp");
        return;
    }
    mPending.insert(mPending.end(), data, data + size);
    splitFrames(out);
    // A PES that ends with a whole frame ends its access unit too: the
    // substreams of one unit travel in one PES.
    if (mPending.empty()) releaseHeld(out);
}

}  // namespace android
