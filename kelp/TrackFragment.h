#pragma once
// A track fragment ('traf'): its header, the runs of samples in file order,
// its decode time, dependency flags and per-sample encryption data (PIFF
// sample encryption box, or Common Encryption 'saiz'/'saio' auxiliary data
// or 'senc', read by setcenc()).
//
// Sample offsets are absolute positions in the fragment buffer the fragment
// was read from. They depend on where the fragment sits (the 'moof', the
// preceding track fragment, the segment base_data_offset counts in) and on
// the track's 'trex' defaults, so they are worked out by resolve() once the
// whole 'traf' is read; read() resolves with the 'moof' start as the only
// known place and no track defaults.
#include <cstdint>
#include <memory>
#include <vector>

#include "kelp/FragmentBoxes.h"
#include "kelp/SampleDescription.h"
#include "kelp/SampleEncryption.h"
#include "kelp/SampleGroups.h"

namespace kelp {

// What a track fragment falls back to when neither its runs nor its header
// say ('trex').
struct TrackDefaults {
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

// Where a track fragment sits, for the data offsets of its runs.
struct FragmentPlacement {
    int64_t moofPosition = 0;       // the enclosing 'moof' box in the buffer
    int64_t moofSegmentOffset = 0;  // the same box in the segment base_data_offset counts in
    int64_t previousDataEnd = -1;   // end of the preceding 'traf''s data in this 'moof', -1 for the first
};

// One sample with every default applied.
struct FragmentSample {
    int64_t offset = 0;  // in the buffer; may lie outside it
    uint32_t size = 0;
    uint32_t duration = 0;  // 0 when nothing gives one
    uint32_t flags = 0;
    int64_t compositionOffset = 0;  // ticks; signed in version-1 runs
    bool isSync() const { return (flags & 0x00010000u) == 0; }  // sample_is_non_sync_sample clear
};

class TrackFragment {
public:
    explicit TrackFragment(uint32_t moofStart = 0) : iMoofStart(moofStart) {}

    // 0, or -1 when a child fails, overruns the 'traf' or is a duplicate.
    int read(Reader& reader, unsigned long payloadSize);
    // Applies the track's defaults and works out every run's place. -1 when
    // the runs declare more samples of no size than any buffer could mean
    // (runs without per-sample fields cost no bytes per sample).
    int resolve(const TrackDefaults& defaults, const FragmentPlacement& placement);
    int parseUUID(Reader& reader, unsigned long payloadSize);
    // The track's defaults, copied: a later movie box may replace the track
    // while this fragment is still being read. `protectedEntry`: the track's
    // sample entry is a protected one, so its samples are encrypted even
    // where the fragment carries no encryption data.
    int setDefault_tenc(const TENC* tenc, bool protectedEntry = false);
    // What else the track's sample entry says (after setDefault_tenc, before
    // setcenc): the 'schm' scheme (0: none named, taken for 'cenc'),
    // whether it had a 'tenc' (then its isProtected decides for samples in
    // no 'seig' group) and the track's own 'seig' group descriptions.
    void setTrackProtection(uint32_t scheme, bool hasTenc, const std::vector<SeigEntry>& trackGroups);
    // Reads the Common Encryption auxiliary data 'saio' points at (or the
    // 'senc' box without them), with the reader on the fragment buffer; the
    // reader position is kept. Call after resolve(): 'saio' offsets count
    // from the same base as the runs.
    int setcenc(Reader& reader);

    int getTfhd(TrackFragmentHeader* out) const;
    const TrackFragmentHeader& tfhd() const { return iTfhd; }
    int getTrunSampleCount() const { return static_cast<int>(iSampleTotal); }
    // The resolved sample (offsets absolute, defaults applied; an offset
    // outside 32 bits as UINT32_MAX). -1 for null or an index out of range.
    int getTrunSample(TrackRunSampleElement* out, int index) const;
    bool sampleAt(int index, FragmentSample* out) const;
    int addTrunSample(const TrackFragmentRun* run);
    // The 'tfdt' time, or all bits set without one.
    uint64_t getBaseMediaDecodeTime() const { return iDecodeTime ? *iDecodeTime : ~uint64_t(0); }
    bool hasDecodeTime() const { return iDecodeTime != nullptr; }
    uint32_t getTotalSampleSize() const;
    // End of the data of the last run (the base when there is none).
    int64_t dataEnd() const { return iDataEnd; }
    // Copies the encryption set; -1 when the fragment has none.
    int getSampleEncryption(SampleEncryption* out) const;

    // The encryption values for sample extraction, without copying tables:
    // false when the sample is not encrypted as far as the fragment knows.
    struct EncryptionView {
        const uint8_t* algorithmID = nullptr;
        uint8_t ivSize = 0;
        const uint8_t* iv = nullptr;  // ivSize bytes: the sample's, the constant IV, or zeros
        const uint8_t* keyID = nullptr;
        const InitializationVectorElement* element = nullptr;  // null past the table
        uint32_t scheme = 0;            // 'cenc', 'cens', 'cbc1', 'cbcs' or 'piff'
        uint8_t cryptByteBlock = 0;     // the pattern ('tenc' version 1 or 'seig')
        uint8_t skipByteBlock = 0;
        bool fromGroup = false;         // a 'seig' group gave the values
    };
    bool encryptionFor(int index, EncryptionView* view) const;

    uint32_t moofStart() const { return iMoofStart; }
    const SampleDependencyTypeBox* sdtp() const { return iSdtp.get(); }
    const SampleAuxilaryInfoSizeBox* saiz() const { return iSaiz.get(); }
    const SampleAuxilaryInfoOffsetBox* saio() const { return iSaio.get(); }
    const SampleEncryption* piff() const { return iPiff.get(); }
    // A PIFF sample encryption box that did not parse with the default IV
    // size: only the track's (setcenc) can read it.
    bool hasUnreadPiff() const { return iPiffUnread; }
    const SampleToGroupBox* sbgp() const { return iSbgp.get(); }
    const std::vector<SeigEntry>& fragmentGroups() const { return iSeigLocal; }
    // The 'seig' entry sample `index` belongs to, or null.
    const SeigEntry* seigFor(uint32_t index) const;

private:
    struct Run {
        TrackFragmentRun box;
        uint32_t firstIndex = 0;
        int64_t start = 0;              // buffer position of its first sample
        std::vector<uint32_t> prefix;   // offsets from start, runs with sizes only
        uint32_t constantSize = 0;      // size of every sample, runs without sizes
    };

    int readChild(Reader& reader, uint32_t type, const uint8_t* extendedType, uint64_t size);
    const Run* runFor(uint32_t index) const;
    int readSenc(Reader& reader);
    int readAuxiliary(Reader& reader);
    // Bytes of sample `index`'s IV in 'senc' or the auxiliary data.
    uint8_t ivSizeFor(uint32_t index) const;
    uint8_t smallestIVSize() const;
    int rereadPiff(Reader& reader);

    TrackFragmentHeader iTfhd;
    std::unique_ptr<SampleDependencyTypeBox> iSdtp;
    std::unique_ptr<SampleEncryption> iPiff;
    std::unique_ptr<SampleAuxilaryInfoSizeBox> iSaiz;
    std::unique_ptr<SampleAuxilaryInfoOffsetBox> iSaio;
    uint32_t iMoofStart;
    std::unique_ptr<uint64_t> iDecodeTime;
    TENC iTenc;
    bool iHasTenc = false;
    bool iProtected = false;
    long iSencPos = -1;  // payload position of a 'senc' box
    uint64_t iSencSize = 0;
    uint32_t iCencSampleCount = 0;
    std::vector<InitializationVectorElement> iCenc;
    std::unique_ptr<SampleToGroupBox> iSbgp;
    std::vector<SeigEntry> iSeigLocal;
    std::vector<SeigEntry> iSeigTrack;
    uint32_t iScheme = 0;
    bool iTrackProtectionKnown = false;  // setTrackProtection was called
    bool iEntryHasTenc = false;
    long iPiffPos = -1;  // payload position of the PIFF box
    uint64_t iPiffSize = 0;
    bool iPiffUnread = false;
    std::vector<Run> iRuns;
    uint32_t iSampleTotal = 0;
    TrackDefaults iDefaults;
    int64_t iBase = 0;
    int64_t iDataEnd = 0;
};

}  // namespace kelp
