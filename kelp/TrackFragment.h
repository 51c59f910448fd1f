#pragma once
// A track fragment ('traf'): its header, the samples of all its runs in
// file order, its decode time, dependency flags and per-sample encryption
// data (PIFF sample encryption box, or Common Encryption 'saiz'/'saio'
// auxiliary data read by setcenc()). Offsets are absolute positions in the
// fragment buffer the fragment was read from.
#include <cstdint>
#include <memory>
#include <vector>

#include "kelp/FragmentBoxes.h"
#include "kelp/SampleDescription.h"
#include "kelp/SampleEncryption.h"

namespace kelp {

class TrackFragment {
public:
    explicit TrackFragment(uint32_t moofStart = 0) : iMoofStart(moofStart) {}

    // 0, or -1 when a child fails, overruns the 'traf' or is a duplicate.
    int read(Reader& reader, unsigned long payloadSize);
    int parseUUID(Reader& reader, unsigned long payloadSize);
    // The track's defaults, copied: a later movie box may replace the track
    // while this fragment is still being read.
    int setDefault_tenc(const TENC* tenc);
    // Reads the Common Encryption auxiliary data 'saio' points at, with the
    // reader on the fragment buffer; the reader position is kept.
    int setcenc(Reader& reader);

    int getTfhd(TrackFragmentHeader* out) const;
    const TrackFragmentHeader& tfhd() const { return iTfhd; }
    int getTrunSampleCount() const { return static_cast<int>(iSamples.size()); }
    int getTrunSample(TrackRunSampleElement* out, int index) const;
    const TrackRunSampleElement* sample(int index) const {
        return (index >= 0 && static_cast<size_t>(index) < iSamples.size()) ? &iSamples[index] : nullptr;
    }
    int addTrunSample(const TrackFragmentRun* run);
    // The 'tfdt' time, or all bits set without one.
    uint64_t getBaseMediaDecodeTime() const { return iDecodeTime ? *iDecodeTime : ~uint64_t(0); }
    bool hasDecodeTime() const { return iDecodeTime != nullptr; }
    uint32_t getTotalSampleSize() const;
    // Copies the encryption set; -1 when the fragment has none.
    int getSampleEncryption(SampleEncryption* out) const;

    // The encryption values for sample extraction, without copying tables:
    // false when the fragment carries no encryption data.
    struct EncryptionView {
        const uint8_t* algorithmID = nullptr;
        uint8_t ivSize = 0;
        const uint8_t* keyID = nullptr;
        const InitializationVectorElement* element = nullptr;  // null past the table
    };
    bool encryptionFor(int index, EncryptionView* view) const;

    uint32_t moofStart() const { return iMoofStart; }
    const SampleDependencyTypeBox* sdtp() const { return iSdtp.get(); }
    const SampleAuxilaryInfoSizeBox* saiz() const { return iSaiz.get(); }
    const SampleAuxilaryInfoOffsetBox* saio() const { return iSaio.get(); }
    const SampleEncryption* piff() const { return iPiff.get(); }

private:
    int readChild(Reader& reader, uint32_t type, const uint8_t* extendedType, uint64_t size);

    TrackFragmentHeader iTfhd;
    std::unique_ptr<SampleDependencyTypeBox> iSdtp;
    std::unique_ptr<SampleEncryption> iPiff;
    std::unique_ptr<SampleAuxilaryInfoSizeBox> iSaiz;
    std::unique_ptr<SampleAuxilaryInfoOffsetBox> iSaio;
    uint32_t iMoofStart;
    std::unique_ptr<uint64_t> iDecodeTime;
    TENC iTenc;
    bool iHasTenc = false;
    uint32_t iCencSampleCount = 0;
    std::vector<InitializationVectorElement> iCenc;
    std::vector<TrackRunSampleElement> iSamples;
};

}  // namespace kelp
