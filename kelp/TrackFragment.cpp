/*
 * Collects the boxes of one track fragment and answers questions about single samples from them.
 * Reading stores the runs and notes the place of encryption boxes whose layout depends on the
 * track; resolve() then turns the runs' relative offsets into buffer positions. After that the
 * caller supplies the track's encryption defaults, calls setcenc() to load the per-sample IVs, and
 * uses sampleAt() and encryptionFor() for lookups. Sample indexes run through all runs in file
 * order, and the run offsets and the auxiliary data share iBase, which is why resolve() has to
 * come before setcenc().
 */
#include "kelp/TrackFragment.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"

namespace kelp {

namespace {

const uint8_t kPiffSampleEncryption[16] = {0xA2, 0x39, 0x4F, 0x52, 0x5A, 0x9B, 0x4F, 0x14,
                                           0xA2, 0x44, 0x6C, 0x42, 0x7C, 0x64, 0x8D, 0xF4};
// Stands in where a sample has no element in the table, so that the view's iv pointer is not null.
const uint8_t kZeroIV[kMaxIVSize] = {0};

// Samples of no size that runs without per-sample fields may declare in one
// track fragment: they cost no input bytes, so their number is bounded here.
constexpr uint64_t kMaxUnbackedSamples = 1u << 20;
// Positions are kept well inside 64 bits, so that adding sizes and offsets
// to them cannot overflow; anything beyond lies outside every buffer.
constexpr int64_t kFar = int64_t(1) << 62;

}  // namespace

int TrackFragment::read(Reader& reader, unsigned long payloadSize) {
    const int result = walkChildren(
            reader, payloadSize,
            [this, &reader](const BoxHeader& child, uint64_t size) {
                return readChild(reader, child.type, child.extendedType, size);
            },
            [](long pos, long end) { ALOGE("TrackFragment pos:%ld, end_pos:%ld", pos, end); });
    if (result != 0) return -1;
    FragmentPlacement placement;
    placement.moofPosition = iMoofStart;
    // With both places equal, a base_data_offset passes through unchanged: 5000 - 100 + 100 is
    // 5000. A caller that knows the segment or the track resolves again.
    placement.moofSegmentOffset = iMoofStart;
    return resolve(TrackDefaults(), placement);
}

// Returning -1 fails the whole fragment, which is how duplicate 'sdtp', 'saiz' and 'saio' boxes
// are refused. Repeated 'senc' boxes are skipped instead.
int TrackFragment::readChild(Reader& reader, uint32_t type, const uint8_t* extendedType,
                             uint64_t size) {
    switch (type) {
        case FOURCC('t', 'f', 'h', 'd'):
            return iTfhd.read(reader, size);
        case FOURCC('t', 'r', 'u', 'n'): {
            TrackFragmentRun run(iMoofStart);
            if (run.read(reader, size) != 0) return -1;
            return addTrunSample(&run);
        }
        case FOURCC('t', 'f', 'd', 't'): {
            TrackFragmentDecodeTime tfdt;
            int result = tfdt.read(reader, size);
            iDecodeTime = std::make_unique<uint64_t>(tfdt.baseMediaDecodeTime);
            return result;
        }
        case FOURCC('s', 'd', 't', 'p'):
            if (iSdtp) return -1;
            // An 'sdtp' box carries no sample count of its own, so it is given the number of
            // samples declared by the runs met before it.
            iSdtp = std::make_unique<SampleDependencyTypeBox>(iSampleTotal);
            return iSdtp->read(reader, size);
        case FOURCC('s', 'a', 'i', 'z'):
            if (iSaiz) return -1;
            iSaiz = std::make_unique<SampleAuxilaryInfoSizeBox>();
            return iSaiz->read(reader, size);
        case FOURCC('s', 'a', 'i', 'o'):
            if (iSaio) return -1;
            iSaio = std::make_unique<SampleAuxilaryInfoOffsetBox>();
            return iSaio->read(reader, size);
        case FOURCC('s', 'e', 'n', 'c'):
            // Its IV size is the track's: read once the defaults are known.
            if (iSencPos >= 0) return CHILD_SKIP;
            if (reader.getPos(iSencPos) != 0) return -1;
            iSencSize = size;
            return CHILD_SKIP;
        case FOURCC('s', 'b', 'g', 'p'): {
            auto sbgp = std::make_unique<SampleToGroupBox>();
            if (sbgp->read(reader, size) != 0) return -1;
            // The first 'seig' mapping is kept. Other groupings are still parsed, so a damaged one
            // fails the fragment.
            if (sbgp->groupingType == kGroupingSeig && !iSbgp) iSbgp = std::move(sbgp);
            return 0;
        }
        case FOURCC('s', 'g', 'p', 'd'): {
            SampleGroupDescriptionBox sgpd;
            if (sgpd.read(reader, size) != 0) return -1;
            if (sgpd.groupingType == kGroupingSeig && iSeigLocal.empty()) iSeigLocal = std::move(sgpd.seig);
            return 0;
        }
        case FOURCC('u', 'u', 'i', 'd'):
            if (memcmp(extendedType, kPiffSampleEncryption, 16) != 0) return CHILD_SKIP;
            return parseUUID(reader, size);
        default:
            return CHILD_SKIP;
    }
}

// May be called repeatedly: the base, the run starts and the prefix tables are computed afresh
// from the stored boxes each time.
int TrackFragment::resolve(const TrackDefaults& defaults, const FragmentPlacement& placement) {
    iDefaults = defaults;
    const uint32_t flags = iTfhd.flags;
    if (flags & TFHD_BASE_DATA_OFFSET) {
        // A position in the segment: mapped into the buffer through the
        // 'moof', whose place in both is known.
        iBase = iTfhd.baseDataOffset >= uint64_t(kFar)
                        ? kFar
                        : static_cast<int64_t>(iTfhd.baseDataOffset) - placement.moofSegmentOffset +
                                  placement.moofPosition;
    } else if ((flags & TFHD_DEFAULT_BASE_IS_MOOF) || placement.previousDataEnd < 0) {
        iBase = placement.moofPosition;
    } else {
        // Neither flag: the data follows the preceding track fragment's.
        iBase = placement.previousDataEnd;
    }
    const uint32_t defaultSize = (flags & TFHD_DEFAULT_SIZE) ? iTfhd.defaultSampleSize : defaults.size;
    uint64_t unbacked = 0;
    int64_t next = iBase;
    for (size_t r = 0; r < iRuns.size(); ++r) {
        Run& run = iRuns[r];
        const TrackFragmentRun& box = run.box;
        // data_offset is signed; a run without one follows the previous run.
        if (box.has(TrackFragmentRun::DATA_OFFSET)) {
            // The cast restores the sign, so 0xFFFFFFF8 places the run 8 bytes before the base.
            run.start = iBase + static_cast<int32_t>(box.dataOffset());
        } else {
            run.start = r == 0 ? iBase : next;
        }
        run.prefix.clear();
        uint64_t length = 0;
        if (box.has(TrackFragmentRun::SAMPLE_SIZE)) {
            run.prefix.resize(box.sampleCount());
            for (uint32_t k = 0; k < box.sampleCount(); ++k) {
                // Each entry holds the sum of the sizes before it: sizes 100, 50 and 70 give 0,
                // 100 and 150, and a length of 220. Entries stop at UINT32_MAX instead of
                // wrapping, while length goes on in 64 bits.
                run.prefix[k] = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
                length += box.field(TrackFragmentRun::SAMPLE_SIZE, k);
            }
        } else {
            run.constantSize = defaultSize;
            // Widened before multiplying, since a 32-bit size times a 32-bit count can exceed 32
            // bits.
            length = uint64_t(defaultSize) * box.sampleCount();
            if (defaultSize == 0) unbacked += box.sampleCount();
        }
        // The count adds up over the runs, so splitting empty samples among many runs does not get
        // round the limit.
        if (unbacked > kMaxUnbackedSamples) return -1;
        // Saturating: a lying size must not wrap the next run's start.
        next = std::min(run.start + static_cast<int64_t>(std::min<uint64_t>(length, uint64_t(kFar))), kFar);
    }
    // A caller can pass this on as previousDataEnd when it resolves the next track fragment of the
    // same 'moof'.
    iDataEnd = next;
    return 0;
}

// Relies on iRuns being ordered by firstIndex, which addTrunSample() ensures. The search takes the
// last run starting at or before the index, which also steps over empty runs: with starts 0, 3, 3
// and 5, index 3 finds the second run starting at 3, the one that holds samples.
const TrackFragment::Run* TrackFragment::runFor(uint32_t index) const {
    auto it = std::upper_bound(iRuns.begin(), iRuns.end(), index,
                               [](uint32_t i, const Run& run) { return i < run.firstIndex; });
    if (it == iRuns.begin()) return nullptr;
    return &*(it - 1);
}

// Offsets are meaningful only after resolve(), which fills start, prefix and constantSize. When
// false is returned, out is left untouched.
bool TrackFragment::sampleAt(int index, FragmentSample* out) const {
    if (out == nullptr || index < 0 || static_cast<uint32_t>(index) >= iSampleTotal) return false;
    const Run* run = runFor(static_cast<uint32_t>(index));
    if (run == nullptr) return false;
    const TrackFragmentRun& box = run->box;
    // The index within the run: sample 7 of a run whose firstIndex is 5 is its entry 2.
    const uint32_t k = static_cast<uint32_t>(index) - run->firstIndex;
    const uint32_t flags = iTfhd.flags;
    FragmentSample& s = *out;
    if (box.has(TrackFragmentRun::SAMPLE_SIZE)) {
        s.size = box.field(TrackFragmentRun::SAMPLE_SIZE, k);
        s.offset = run->start + run->prefix[k];
    } else {
        s.size = run->constantSize;
        s.offset = run->start + static_cast<int64_t>(uint64_t(k) * run->constantSize);
    }
    s.duration = box.field(TrackFragmentRun::SAMPLE_DURATION, k);
    // Zero counts as "not given" and moves on from the run to the fragment header and then to the
    // track. A run duration of 0 with no header default and a track default of 1024 yields 1024.
    if (s.duration == 0) s.duration = (flags & TFHD_DEFAULT_DURATION) ? iTfhd.defaultSampleDuration : 0;
    if (s.duration == 0) s.duration = iDefaults.duration;
    if (box.has(TrackFragmentRun::SAMPLE_FLAGS)) {
        s.flags = box.field(TrackFragmentRun::SAMPLE_FLAGS, k);
    } else if (k == 0 && box.has(TrackFragmentRun::FIRST_SAMPLE_FLAGS)) {
        s.flags = box.firstSampleFlags();
    } else {
        s.flags = (flags & TFHD_DEFAULT_FLAGS) ? iTfhd.defaultSampleFlags : iDefaults.flags;
    }
    const uint32_t cto = box.field(TrackFragmentRun::SAMPLE_CTO, k);
    // In a version 1 run 0xFFFFFFFE means -2; in version 0 the same bits mean 4294967294. The
    // 64-bit result holds both.
    s.compositionOffset = box.version() >= 1 ? int64_t(static_cast<int32_t>(cto)) : int64_t(cto);
    return true;
}

// Tries the box without help from the track first. Success settles it; otherwise the position kept
// here lets rereadPiff() try again with the track's IV size.
int TrackFragment::parseUUID(Reader& reader, unsigned long payloadSize) {
    long position = 0;
    if (reader.getPos(position) != 0) return -1;
    // A second PIFF box fails the fragment, after its payload has been passed over.
    if (iPiffPos >= 0) {
        reader.skip(static_cast<long>(payloadSize));
        return -1;
    }
    iPiffPos = position;
    iPiffSize = payloadSize;
    auto piff = std::make_unique<SampleEncryption>();
    if (piff->read(reader, payloadSize) == 0) {
        iPiff = std::move(piff);
        return 0;
    }
    // Without its own values the box's IV size is the track's, which may be
    // 16 where the PIFF default is 8: the elements then do not parse until
    // the track is known (setcenc reads the box again).
    if (piff->flags & 1) return -1;
    iPiffUnread = true;
    return 0;
}

// An entry counts as protected only when both the caller and the 'tenc' say so. setcenc() and
// encryptionFor() consult that flag when there is no per-sample data.
int TrackFragment::setDefault_tenc(const TENC* tenc, bool protectedEntry) {
    if (tenc == nullptr) return -1;
    iTenc = *tenc;
    iHasTenc = true;
    iProtected = protectedEntry && tenc->isProtected();
    return 0;
}

// The groups are copied, so the fragment does not depend on the lifetime of the caller's vector.
// Calling this also lets encryptionFor() report samples as clear.
void TrackFragment::setTrackProtection(uint32_t scheme, bool hasTenc, const std::vector<SeigEntry>& trackGroups) {
    iScheme = scheme;
    iEntryHasTenc = hasTenc;
    iSeigTrack = trackGroups;
    iTrackProtectionKnown = true;
}

// Null means that the track's defaults apply, either because there is no 'seig' mapping or because
// the lookup finds no entry.
const SeigEntry* TrackFragment::seigFor(uint32_t index) const {
    if (!iSbgp) return nullptr;
    return seigEntryFor(iSbgp->indexOf(index), iSeigTrack, iSeigLocal);
}

uint8_t TrackFragment::ivSizeFor(uint32_t index) const {
    // A group overrides the track even when it is unprotected: its samples then have no IV bytes
    // in the data.
    if (const SeigEntry* group = seigFor(index)) return group->isProtected() ? group->perSampleIVSize : 0;
    return iTenc.defaultIVSize;
}

// Gives a lower bound on the IV bytes per sample, for checking counts before allocating. Every
// known group takes part, used or not, so one unprotected group beside a default of 8 brings the
// result to 0.
uint8_t TrackFragment::smallestIVSize() const {
    uint8_t smallest = iTenc.defaultIVSize;
    for (const auto* groups : {&iSeigTrack, &iSeigLocal}) {
        for (const SeigEntry& group : *groups) {
            smallest = std::min<uint8_t>(smallest, group.isProtected() ? group.perSampleIVSize : 0);
        }
    }
    return smallest;
}

int TrackFragment::rereadPiff(Reader& reader) {
    // A PIFF box that does not give its own IV size uses the track's. One
    // that did not parse with the default must parse with the track's.
    const bool validTrackSize = iHasTenc && iTenc.defaultIVSize != 0 && iTenc.defaultIVSize <= kMaxIVSize;
    if (iPiffUnread && !validTrackSize) return -1;
    // Nothing is to be done when there is no box, when the box gives its own values, when the
    // track has no defaults, or when the box was already parsed with the track's size.
    if (!iPiffUnread && (!iPiff || (iPiff->flags & 1) || !iHasTenc || iTenc.defaultIVSize == iPiff->ivSize)) return 0;
    // Reached with a box that did parse: it is kept as it is when the track's size is 0 or too
    // large.
    if (!validTrackSize) return 0;
    long at = iPiffPos;
    if (reader.setPos(at) != 0) return -1;
    auto piff = std::make_unique<SampleEncryption>();
    if (piff->read(reader, iPiffSize, iTenc.defaultIVSize) != 0) return -1;
    // Replaced only after a successful parse, so a failed second read leaves the earlier table in
    // place.
    iPiff = std::move(piff);
    iPiffUnread = false;
    return 0;
}

// Chooses one source of per-sample data: the PIFF box first, then 'saiz' with 'saio', then 'senc'.
// Having none of them is no error. Each branch that moves the reader puts it back before returning
// its result, including a failure.
int TrackFragment::setcenc(Reader& reader) {
    long saved = 0;
    if (reader.getPos(saved) != 0) return -1;
    if (iPiff || iPiffUnread) {
        const int result = rereadPiff(reader);
        long back = saved;
        if (reader.setPos(back) != 0) return -1;
        return result;
    }
    // An IV longer than an element holds cannot be delivered, with or
    // without per-sample data.
    if (iProtected && iTenc.defaultIVSize > kMaxIVSize) return -1;
    if (!iSaio || !iSaiz) {
        // Without the track's defaults the IV size is unknown, so the 'senc' box is left unread
        // and iCenc stays empty.
        if (iSencPos < 0 || !iHasTenc) return 0;
        const int result = readSenc(reader);
        long back = saved;
        if (reader.setPos(back) != 0) return -1;
        return result;
    }
    // One offset means that the information of all samples lies in a single stretch, which
    // readAuxiliary() reads in order. Any other number of offsets fails, even one per sample.
    if (iSaio->entryCount != 1) {
        if (iSaio->entryCount != iSaiz->sampleCount) {
            ALOGE("Check iSaio cnt iSaiz cnt code!!!");
        } else {
            ALOGE("Check iSaio cnt iSaiz cnt code!!!not equal");
        }
        return -1;
    }
    const int result = readAuxiliary(reader);
    long back = saved;
    if (reader.setPos(back) != 0) return -1;
    return result;
}

// Fills iCenc from the stretch of the buffer that 'saio' points at, one element per sample counted
// by 'saiz'.
int TrackFragment::readAuxiliary(Reader& reader) {
    // Without the track's defaults the IV size is unknown.
    if (!iHasTenc || iTenc.defaultIVSize > kMaxIVSize) return -1;
    // Counted from the same base as the runs' data offsets.
    if (iSaio->offsets[0] >= uint64_t(kFar)) return -1;
    const int64_t position = iBase + static_cast<int64_t>(iSaio->offsets[0]);
    const int64_t total = reader.size();
    long at = static_cast<long>(position);
    if (position < 0 || position > total || reader.setPos(at) != 0) return -1;
    // 'saio' gives no length, so the end of the buffer is the limit for the reads below.
    BoxPayload data(reader, static_cast<uint64_t>(total - position));
    const uint32_t count = iSaiz->sampleCount;
    const uint8_t ivSize = smallestIVSize();
    const uint8_t defaultInfo = iSaiz->defaultSampleInfoSize;
    // Every sample's information has its bytes in the buffer: the count is
    // bounded by them before anything is allocated, whatever the IV size.
    if (defaultInfo > 0 && count > data.left() / defaultInfo) return -1;
    // A default size of 0 means the sizes are listed one by one, and the loop below indexes that
    // list by sample.
    if (defaultInfo == 0 && count > iSaiz->sizes.size()) return -1;
    if (ivSize > 0 && count > data.left() / ivSize) return -1;
    iCenc.assign(count, InitializationVectorElement());
    iCencSampleCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t infoSize = defaultInfo > 0 ? defaultInfo : iSaiz->sizes[i];
        const uint8_t sampleIVSize = ivSizeFor(i);
        // Bytes beyond the IV mean that a subsample table follows. With an 8-byte IV, an
        // information size of 8 is the IV alone, while 16 leaves room for a 2-byte count and one
        // 6-byte entry.
        if (infoSize < sampleIVSize || !readIVElement(data, sampleIVSize, infoSize > sampleIVSize, &iCenc[i])) {
            return -1;
        }
    }
    return 0;
}

// Reads the box noted by readChild(), now that the track's IV size is known. Unlike the auxiliary
// data it carries its own sample count and one flag that applies to every sample.
int TrackFragment::readSenc(Reader& reader) {
    if (iTenc.defaultIVSize > kMaxIVSize) return -1;
    long at = iSencPos;
    if (reader.setPos(at) != 0) return -1;
    BoxPayload payload(reader, iSencSize);
    uint32_t versionFlags = 0, count = 0;
    if (!payload.u32(&versionFlags) || !payload.u32(&count)) return -1;
    const bool withSubsamples = (versionFlags & 2) != 0;
    // The 2 bytes are the subsample count that precedes each table. An 8-byte IV with subsamples
    // needs at least 10 bytes, so 95 remaining bytes allow no more than 9 samples.
    const uint64_t perSample = smallestIVSize() + (withSubsamples ? 2u : 0u);
    // A sample without IV and subsamples takes no bytes: no more of those
    // than the fragment has samples.
    if (perSample > 0 ? count > payload.left() / perSample : count > iSampleTotal) return -1;
    iCenc.assign(count, InitializationVectorElement());
    iCencSampleCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        // The size is looked up per sample because groups may differ; a wrong size here would
        // shift every later element.
        if (!readIVElement(payload, ivSizeFor(i), withSubsamples, &iCenc[i])) return -1;
    }
    return 0;
}

int TrackFragment::getTfhd(TrackFragmentHeader* out) const {
    if (out == nullptr) return -1;
    *out = iTfhd;
    return 0;
}

// Narrows the result of sampleAt() to the 32-bit fields of a run element.
int TrackFragment::getTrunSample(TrackRunSampleElement* out, int index) const {
    FragmentSample s;
    if (out == nullptr || !sampleAt(index, &s)) return -1;
    out->offset = (s.offset < 0 || s.offset >= int64_t(UINT32_MAX)) ? UINT32_MAX : static_cast<uint32_t>(s.offset);
    out->duration = s.duration;
    out->size = s.size;
    out->flags = s.flags;
    // A negative offset keeps its bit pattern, so -2 is stored as 0xFFFFFFFE and has to be read
    // back as signed.
    out->compositionTimeOffset = static_cast<uint32_t>(s.compositionOffset);
    return 0;
}

// Appends a copy of the run, so the caller keeps its own. The run has no place in the buffer until
// the next resolve().
int TrackFragment::addTrunSample(const TrackFragmentRun* run) {
    if (run == nullptr) return -1;
    // The total stays within 32 bits: each sample of a run either has bytes
    // in it or is bounded when the runs are resolved.
    if (run->sampleCount() > UINT32_MAX - iSampleTotal) return -1;
    Run entry;
    entry.box = *run;
    // Taken before the total grows: after runs of 3 and 2 samples the next one starts at index 5.
    // This keeps the order runFor() searches by.
    entry.firstIndex = iSampleTotal;
    iSampleTotal += run->sampleCount();
    iRuns.push_back(std::move(entry));
    return 0;
}

// Measures the span from the start of the first sample to the end of the last, gaps between runs
// included. A first offset of 1000 and a last sample of 200 bytes at 1500 give 700. A span that
// comes out negative is reported as 0.
uint32_t TrackFragment::getTotalSampleSize() const {
    FragmentSample first, last;
    if (iSampleTotal == 0 || !sampleAt(0, &first) || !sampleAt(static_cast<int>(iSampleTotal) - 1, &last)) return 0;
    const int64_t total = last.offset + last.size - first.offset;
    return total < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX));
}

int TrackFragment::getSampleEncryption(SampleEncryption* out) const {
    if (out == nullptr) return -1;
    if (iPiff) {
        *out = *iPiff;
        return 0;
    }
    // A 'senc' counts by its recorded position, whether or not setcenc() has read it; before that
    // call the copied table is empty.
    const bool cenc = (iSaiz && iSaio) || iSencPos >= 0;
    if (!cenc || !iHasTenc) return -1;
    out->sampleCount = iCencSampleCount;
    out->ivSize = iTenc.defaultIVSize;
    out->setAlgorithmID(iTenc.defaultProtectionInfo);
    out->setKID(iTenc.defaultKID);
    out->setInitializationVector(iCenc.data(), static_cast<int>(iCenc.size()));
    return 0;
}

// The pointers put into the view refer to this fragment's own tables, so they last only while the
// fragment lives and those tables are unchanged. A negative index gives the values without a
// sample's element.
bool TrackFragment::encryptionFor(int index, EncryptionView* view) const {
    *view = EncryptionView();
    if (iPiff) {
        const bool own = (iPiff->flags & 1) != 0 || !iHasTenc;
        view->scheme = FOURCC('p', 'i', 'f', 'f');
        view->algorithmID = own ? iPiff->algorithmID : iTenc.defaultProtectionInfo;
        // Taken from the box even when the key comes from the track, because this is the size its
        // elements were parsed with.
        view->ivSize = iPiff->ivSize;
        view->keyID = own ? iPiff->keyID : iTenc.defaultKID;
        view->element = index >= 0 ? iPiff->element(static_cast<uint32_t>(index)) : nullptr;
        view->iv = view->element ? view->element->iv : kZeroIV;
        return true;
    }
    const bool data = (iSaiz && iSaio) || iSencPos >= 0;
    // Defaults alone are not enough: there must also be per-sample data, a protected entry or a
    // group mapping before a sample can count as encrypted.
    if (!iHasTenc || (!data && !iProtected && !iSbgp)) return false;
    const SeigEntry* group = index >= 0 ? seigFor(static_cast<uint32_t>(index)) : nullptr;
    if (iTrackProtectionKnown) {
        // The sample's own group, else the track's 'tenc', says whether it
        // is encrypted at all (clear lead-in, clear samples in a group).
        const bool isProtected = group ? group->isProtected() : (iEntryHasTenc ? iTenc.isProtected() : data);
        if (!isProtected) return false;
    }
    view->scheme = iScheme != 0 ? iScheme : FOURCC('c', 'e', 'n', 'c');
    view->element = (index >= 0 && static_cast<size_t>(index) < iCenc.size()) ? &iCenc[index] : nullptr;
    if (group != nullptr) {
        view->fromGroup = true;
        view->algorithmID = group->protectionInfo;
        view->keyID = group->keyID;
        view->cryptByteBlock = group->cryptByteBlock();
        view->skipByteBlock = group->skipByteBlock();
        // A group without per-sample IVs supplies one constant IV for its samples, so no table
        // element is needed.
        if (group->perSampleIVSize == 0) {
            view->ivSize = group->constantIVSize;
            view->iv = group->constantIV;
        } else {
            view->ivSize = group->perSampleIVSize;
            view->iv = view->element ? view->element->iv : kZeroIV;
        }
        return true;
    }
    view->algorithmID = iTenc.defaultProtectionInfo;
    view->keyID = iTenc.defaultKID;
    view->cryptByteBlock = iTenc.cryptByteBlock();
    view->skipByteBlock = iTenc.skipByteBlock();
    // Both conditions matter: with no constant IV either, the view gets an IV size of 0 from the
    // other branch.
    if (iTenc.defaultIVSize == 0 && iTenc.constantIVSize > 0) {
        // Every sample uses the track's constant IV.
        view->ivSize = iTenc.constantIVSize;
        view->iv = iTenc.constantIV;
    } else {
        view->ivSize = iTenc.defaultIVSize;
        view->iv = view->element ? view->element->iv : kZeroIV;
    }
    return true;
}

}  // namespace kelp
