#pragma once
// Pulls the samples of one track out of the fragment buffer the box parser
// parsed last. A clear sample becomes a unit that is a view of the fragment
// buffer (framed in place by the box parser; the unit holds the fragment):
// no copy. Any other (encrypted, framed otherwise, behind a codec prefix)
// is written by the box parser straight into the buffer of its own access
// unit: the one copy it makes between the fragment buffer and the unit.
#include <cstddef>
#include <cstdint>

#include "foundation/ABuffer.h"
#include "foundation/RefBase.h"
#include "kelp/MoofParser.h"
#include "piffss/SampleDecryption.h"

namespace android {

struct PiffSample {
    uint64_t decodeTicks = 0;        // decode time, track ticks
    int64_t compositionOffset = 0;   // presentation minus decode time, ticks
    uint64_t durationTicks = 0;      // the next sample's decode time minus this one's
    bool isSync = true;              // from the sample flags
    // Encrypted samples: the key ID, and (DECRYPT_FAILED) why it failed.
    bool encrypted = false;
    uint8_t keyID[16] = {0};
    status_t decryptError = OK;
    DecryptStatus decryptStatus = DecryptStatus::OK;
};

class PiffSampleReader {
public:
    // `trackID` < 0 reads the fragment of a stream without a movie box
    // (PIFF). `data`/`size` must be the buffer last given to parseFragment;
    // both it and `parser` must outlive the reader.
    PiffSampleReader(kelp::MoofParser* parser, const void* data, int size, int trackID);

    // With DECRYPT, encrypted samples are decrypted by `decryptor` (not
    // owned; null: no keys) before they are framed; the default is
    // PASSTHROUGH.
    void setDecryption(DecryptionMode mode, SampleDecryptor* decryptor);

    enum Result { SAMPLE, END, NO_MEMORY, DECRYPT_FAILED };
    // The next sample into a new buffer with `headroom` free bytes in front
    // of it (its range is the sample). END when the fragment holds no
    // further sample of the track. DECRYPT_FAILED: the sample could not be
    // decrypted (`sample` says why; `unit` is not set), the next call goes
    // on with the following sample.
    Result next(size_t headroom, sp<ABuffer>* unit, PiffSample* sample);

private:
    int frame(void* out, int capacity, int* size, unsigned long long* time, unsigned long long* next,
              kelp::MoofParser::SampleExtras* extras);
    static void describe(unsigned long long time, unsigned long long nextTime,
                         const kelp::MoofParser::SampleExtras& extras, PiffSample* sample);

    kelp::MoofParser* mParser;
    const void* mData;
    int mSize;
    int mTrackID;
    DecryptionMode mMode = DecryptionMode::PASSTHROUGH;
    SampleDecryptor* mDecryptor = nullptr;
    std::vector<CryptoSubsample> mSubsamples;  // reused between samples
};

}  // namespace android
