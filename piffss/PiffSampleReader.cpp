#include "piffss/PiffSampleReader.h"

#include <cstring>
#include <limits>
#include <new>

#include "kelp/MoofParser.h"

namespace android {

PiffSampleReader::PiffSampleReader(kelp::MoofParser* parser, const void* data, int size, int trackID)
    : mParser(parser), mData(data), mSize(size), mTrackID(trackID) {}

int PiffSampleReader::frame(void* out, int capacity, int* size, unsigned long long* time,
                            unsigned long long* next, kelp::MoofParser::SampleExtras* extras) {
    if (mTrackID < 0) return mParser->getFrame(mData, mSize, out, capacity, size, time, next, extras);
    return mParser->getFrame(mTrackID, mData, mSize, out, capacity, size, time, next, extras);
}

void PiffSampleReader::describe(unsigned long long time, unsigned long long nextTime,
                                const kelp::MoofParser::SampleExtras& extras, PiffSample* sample) {
    sample->decodeTicks = time;
    sample->durationTicks = nextTime >= time ? nextTime - time : 0;
    sample->compositionOffset = extras.compositionOffset;
    sample->isSync = extras.isSync;
    sample->encrypted = extras.protectedSample;
    if (extras.protectedSample) memcpy(sample->keyID, extras.crypto.keyID, 16);
}

void PiffSampleReader::setDecryption(DecryptionMode mode, SampleDecryptor* decryptor) {
    mMode = mode;
    mDecryptor = decryptor;
}

PiffSampleReader::Result PiffSampleReader::next(size_t headroom, sp<ABuffer>* unit, PiffSample* sample) {
    int needed = 0;
    unsigned long long time = 0, nextTime = 0;
    kelp::MoofParser::SampleExtras extras;
    extras.rawEncrypted = mMode == DecryptionMode::DECRYPT;
    if (headroom == 0 && mTrackID >= 0) {
        // No copy at all where the box parser can cut the unit out of the
        // fragment buffer itself (a clear sample; the unit holds the
        // fragment).
        sp<ABuffer> view;
        const int viewed = mParser->getFrameInPlace(mTrackID, mData, mSize, &view, &time, &nextTime, &extras);
        if (viewed < 0) return END;
        if (viewed == 0) {
            describe(time, nextTime, extras, sample);
            *unit = view;
            return SAMPLE;
        }
    }
    if (frame(nullptr, 0, &needed, &time, &nextTime, &extras) != 0) return END;
    if (needed < 0 || needed == std::numeric_limits<int>::max()) return END;
    // One spare byte, so that even an empty sample has a buffer to go to.
    const size_t capacity = headroom + static_cast<size_t>(needed) + 1;
    sp<ABuffer> buffer;
    try {
        buffer = ABuffer::Create(capacity);
    } catch (const std::bad_alloc&) {
        return NO_MEMORY;
    }
    int written = 0;
    if (frame(buffer->base() + headroom, needed + 1, &written, &time, &nextTime, &extras) != 0) return END;
    buffer->setRange(headroom, static_cast<size_t>(written));
    describe(time, nextTime, extras, sample);
    if (extras.encrypted) {
        const status_t result =
                decryptSample(mDecryptor, extras, headroom, &buffer, &sample->decryptStatus, &mSubsamples);
        if (result == UNKNOWN_ERROR) return NO_MEMORY;
        if (result != OK) {
            sample->decryptError = result;
            return DECRYPT_FAILED;
        }
    }
    *unit = buffer;
    return SAMPLE;
}

}  // namespace android
