// MoofParser: sample extraction from a parsed fragment buffer.
#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/CopyCount.h"
#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"
#include "kelp/MoofParser.h"
#include "kelp/NalUnits.h"

namespace kelp {

// What differs between the DASH and the PIFF extraction.
struct MoofParser::FrameRules {
    // Besides the codes below, this decides whether a zero duration ends the fragment, and it is
    // passed on to splitNalUnits().
    bool dash;
    bool protectedEntry;  // the track's sample entry is a protected one
    bool isNalConverted(const uint8_t fourcc[4]) const {
        const uint32_t code = U32_AT(fourcc);
        if (!dash) return code == FOURCC('H', '2', '6', '4');
        return code == FOURCC('a', 'v', 'c', '1') || code == FOURCC('a', 'v', 'c', '2') ||
               code == FOURCC('a', 'v', 'c', '3') || code == FOURCC('a', 'v', 'c', '4') ||
               code == FOURCC('h', 'v', 'c', '1') || code == FOURCC('h', 'e', 'v', '1');
    }
};

namespace {

// DELIVERED also answers a size query. NEXT_FRAGMENT covers both the normal end and a failure.
// NEEDS_COPY leaves the cursor on the sample, so a copying call can still fetch it.
enum { DELIVERED = 0, NEXT_FRAGMENT = 1, NEEDS_COPY = 2 };

const uint8_t kStartCode[4] = {0, 0, 0, 1};

template <typename T>
void putHost(uint8_t* at, T value) {
    // Writes in host byte order; memcpy because the target address need not be aligned for T.
    memcpy(at, &value, sizeof(value));
}

// Rewrites the subsample map for the start-code form: each subsample grows
// by what its NAL units' length fields and embedded start codes change.
// False when a clear count no longer fits 16 bits.
bool writeSubsamples(uint8_t* at, const InitializationVectorElement* element,
                     const std::vector<NalUnit>& units, uint32_t lengthSize) {
    const uint32_t n = element ? element->subsampleCount : 0;
    std::vector<Subsample> entries;
    // The entries are changed in a copy, so the fragment's own subsample map keeps its stored
    // counts.
    if (element) entries = element->subsamples;
    uint32_t j = 0;
    uint64_t bytes = 0;
    int64_t delta = 0;
    for (const NalUnit& unit : units) {
        bytes += unit.sourceBytes;
        // The change for one unit is a 4-byte start code plus the bytes kept, minus the bytes
        // stored. With a 2-byte length field and 100 bytes kept, it is 4 + 100 - 102 = 2.
        delta += 4 + int64_t(unit.length) - int64_t(unit.sourceBytes);
        // Units are summed until they reach the entry's clear count, and the unit that reaches it
        // closes the entry. For 35 clear bytes and units of 20, 10 and 100 stored bytes, that is
        // the third, and the changes of all three go into this count.
        if (j < n && bytes >= entries[j].clearBytes) {
            const int64_t clear = int64_t(entries[j].clearBytes) + delta;
            if (clear < 0 || clear > std::numeric_limits<uint16_t>::max()) return false;
            entries[j].clearBytes = static_cast<uint16_t>(clear);
            ++j;
            bytes = 0;
            delta = 0;
        }
    }
    (void)lengthSize;
    // The map is a 32-bit count followed by 6 bytes per entry, 16-bit clear then 32-bit encrypted.
    // The second entry therefore starts at offset 10. Without an element only a zero count is
    // written.
    putHost<uint32_t>(at, n);
    for (uint32_t i = 0; i < n; ++i) {
        putHost<uint16_t>(at + 4 + 6 * i, entries[i].clearBytes);
        putHost<uint32_t>(at + 4 + 6 * i + 2, entries[i].encryptedBytes);
    }
    return true;
}

// Whether the start-code form of the units is the stored sample itself
// with each length field replaced.
bool sameLayout(const std::vector<NalUnit>& units, uint32_t lengthSize) {
    // A start code takes 4 bytes, so it can only replace a length field of the same size.
    if (lengthSize != 4) return false;
    uint64_t at = 0;
    for (const NalUnit& unit : units) {
        // Units must follow one another without a gap and have nothing dropped. Units of 10 and 5
        // bytes need offsets 4 and 18.
        if (unit.offset != at + 4 || unit.sourceBytes != unit.length + 4) return false;
        at += unit.sourceBytes;
    }
    return true;
}

void describeEncryption(const TrackFragment::EncryptionView& enc, MoofParser::SampleCrypto* out) {
    out->scheme = enc.scheme;
    memcpy(out->keyID, enc.keyID, 16);
    // Zeroed first, so an IV shorter than the field is followed by zeros and not by bytes of an
    // earlier sample.
    memset(out->iv, 0, sizeof(out->iv));
    out->ivSize = std::min<uint8_t>(enc.ivSize, sizeof(out->iv));
    memcpy(out->iv, enc.iv, out->ivSize);
    out->cryptByteBlock = enc.cryptByteBlock;
    out->skipByteBlock = enc.skipByteBlock;
    if (enc.element != nullptr) {
        out->subsamples = enc.element->subsamples;
    } else {
        // The caller may reuse its extras, so the previous sample's subsamples must not remain.
        out->subsamples.clear();
    }
}

}  // namespace

int MoofParser::getFrame(int trackID, void const* data, int dataSize, void* out, int outCapacity,
                         int* outSize, unsigned long long* time, unsigned long long* nextTime) {
    std::lock_guard<std::mutex> lock(iParseLock);
    return getFrameLocked(trackID, data, dataSize, out, outCapacity, outSize, time, nextTime, nullptr);
}

int MoofParser::getFrame(int trackID, void const* data, int dataSize, void* out, int outCapacity,
                         int* outSize, unsigned long long* time, unsigned long long* nextTime,
                         SampleExtras* extras) {
    std::lock_guard<std::mutex> lock(iParseLock);
    return getFrameLocked(trackID, data, dataSize, out, outCapacity, outSize, time, nextTime, extras);
}

// Returns 0 with the view filled, 1 when the sample has to be fetched by a copying call, and -1
// when there is none.
int MoofParser::getFrameView(int trackID, void const* data, int dataSize, SampleView* view,
                             unsigned long long* time, unsigned long long* nextTime, SampleExtras* extras) {
    if (view == nullptr) return -1;
    std::lock_guard<std::mutex> lock(iParseLock);
    int size = 0;
    return getFrameLocked(trackID, data, dataSize, nullptr, 0, &size, time, nextTime, extras, view);
}

// The caller holds iParseLock. Tries samples from the cursor on until one is delivered, moving to
// the next track fragment at an end or a failure. Returns 0 for a delivery or a size query, 1 when
// a copy is needed and -1 when nothing is left.
int MoofParser::getFrameLocked(int trackID, void const* data, int dataSize, void* out, int outCapacity,
                               int* outSize, unsigned long long* time, unsigned long long* nextTime,
                               SampleExtras* extras, SampleView* view, bool inPlace) {
    if (data == nullptr || dataSize <= 0 || iReader.open(static_cast<const char*>(data), dataSize) != 0) {
        ALOGE(" memory reader open fail");
        return -1;
    }
    TrackCursor* cursor = cursorFor(trackID);
    if (cursor == nullptr) return -1;
    const TextSampleEntry* text = cursor == &iText ? iTextTrack->textEntry() : nullptr;
    const uint32_t code = cursor == &iVideo  ? VideoTrackParams.fourCC
                          : cursor == &iText ? (text ? text->format : 0)
                                             : AudioTrackParams.fourCC;
    // Packed high byte first, the order in which isNalConverted() reads the code back.
    const uint8_t bytes[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code)};
    memcpy(iFourCC, bytes, 4);
    const SampleDescriptionBox* stsd = trackFor(trackID)->sampleDescription();
    const FrameRules rules{true, stsd != nullptr && stsd->isProtectedEntry()};
    for (;;) {
        if (cursor->iCurTraf == nullptr) {
            if (cursor->next >= cursor->trafs.size()) return -1;
            cursor->iCurTraf = cursor->trafs[cursor->next++].get();
            cursor->iCurSampleIdx = 0;
            // Without a decode time the clock simply runs on from the last sample delivered.
            if (cursor->useTfdt && cursor->iCurTraf->hasDecodeTime()) {
                cursor->iCurTimeStamp = cursor->iCurTraf->getBaseMediaDecodeTime();
            }
        }
        const int result =
                extractSample(rules, *cursor, trackID, out, outCapacity, outSize, time, nextTime, extras, view,
                              inPlace);
        if (result == DELIVERED) return 0;
        // iCurTraf and the sample index stay as they are, so the next copying call gets this same
        // sample.
        if (result == NEEDS_COPY) return 1;
        // End of this fragment, or a failure inside it: on to the next one.
        cursor->iCurTraf = nullptr;
        cursor->iCurSampleIdx = 0;
        if (cursor->next >= cursor->trafs.size()) return -1;
    }
}

int MoofParser::getFrame(void const* data, int dataSize, void* out, int outCapacity, int* outSize,
                         unsigned long long* time, unsigned long long* nextTime) {
    return getFrame(data, dataSize, out, outCapacity, outSize, time, nextTime, nullptr);
}

// Serves the single fragment in iTraf through the iPiff cursor. Unlike getFrameLocked() it does
// not move on to another fragment: the end or a failure sets the index to 0 and returns -1.
int MoofParser::getFrame(void const* data, int dataSize, void* out, int outCapacity, int* outSize,
                         unsigned long long* time, unsigned long long* nextTime, SampleExtras* extras) {
    std::lock_guard<std::mutex> lock(iParseLock);
    if (!iTraf) return -1;
    if (iPiff.iCurTraf != iTraf.get()) {
        // First sample of this fragment: its 'tfdt' sets the clock.
        iPiff.iCurTraf = iTraf.get();
        iPiff.iCurSampleIdx = 0;
        if (iPiff.useTfdt && iTraf->hasDecodeTime()) iPiff.iCurTimeStamp = iTraf->getBaseMediaDecodeTime();
    }
    if (iPiff.iCurSampleIdx >= iTraf->getTrunSampleCount()) {
        iPiff.iCurSampleIdx = 0;
        return -1;
    }
    if (data == nullptr || dataSize <= 0 || iReader.open(static_cast<const char*>(data), dataSize) != 0) {
        return -1;
    }
    const FrameRules rules{false, false};
    if (extractSample(rules, iPiff, -1, out, outCapacity, outSize, time, nextTime, extras) == DELIVERED) {
        return 0;
    }
    iPiff.iCurSampleIdx = 0;
    return -1;
}

// `out` is only tested for null, never written to, which is why extractSample() can pass a view
// pointer here.
int MoofParser::emptySample(TrackCursor& cursor, const FragmentSample& sample, const void* out, int* outSize,
                            unsigned long long* time, unsigned long long* nextTime, SampleExtras* extras) {
    // A gap: no bytes (and so nothing encrypted), only its place in time.
    if (extras != nullptr) {
        extras->compositionOffset = sample.compositionOffset;
        extras->isSync = sample.isSync();
    }
    *outSize = 0;
    // For a size query the times and the cursor stay untouched, and the delivering call sees the
    // same gap.
    if (out == nullptr) return DELIVERED;
    *time = cursor.iCurTimeStamp;
    *nextTime = cursor.iCurTimeStamp + sample.duration;
    ++cursor.iCurSampleIdx;
    cursor.iCurTimeStamp = *nextTime;
    return DELIVERED;
}

// Works out the exact output size and rejects bad samples before writing any sample bytes. Then it
// fills a view, answers a size query or copies. The cursor and its clock advance only on a
// delivery, not on a size query or a failure.
int MoofParser::extractSample(const FrameRules& rules, TrackCursor& cursor, int trackID, void* outVoid,
                              int outCapacity, int* outSize, unsigned long long* time,
                              unsigned long long* nextTime, SampleExtras* extras, SampleView* view,
                              bool inPlace) {
    const TrackFragment& traf = *cursor.iCurTraf;
    FragmentSample sample;
    if (!traf.sampleAt(cursor.iCurSampleIdx, &sample)) return NEXT_FRAGMENT;
    // Without a duration the DASH clock could not advance; the PIFF path lets such a sample
    // through.
    if (sample.duration == 0 && rules.dash) {
        ALOGE(" parser can't calc duration!!!!!!!!!!!!!!!!!!!!!!!!");
        return NEXT_FRAGMENT;
    }
    (void)trackID;
    if (sample.size == 0) {
        if (inPlace) return NEEDS_COPY;
        // Reset so that the caller does not keep pointers to an earlier sample.
        if (view != nullptr) *view = SampleView();
        // A view consumes the sample as a delivery does.
        return emptySample(cursor, sample, view != nullptr ? view : outVoid, outSize, time, nextTime, extras);
    }

    TrackFragment::EncryptionView enc;
    // Encryption data alone is not enough: iFlagDRM must be set or the track's sample entry must
    // be a protected one.
    const bool encrypted = traf.encryptionFor(cursor.iCurSampleIdx, &enc) && (iFlagDRM || rules.protectedEntry);
    const bool nalFormat = rules.isNalConverted(iFourCC) && iNalLengthSize != 0;
    // Raw: the stored bytes go to a decryptor, which frames them itself.
    const bool raw = encrypted && extras != nullptr && extras->rawEncrypted;
    const bool nal = nalFormat && !raw;
    // The 20 bytes are 3 of algorithm ID, 1 of IV size and 16 of key ID. With an 8-byte IV the
    // header takes 28.
    const uint64_t headerSize = (encrypted && !raw) ? 20u + enc.ivSize : 0u;

    const uint32_t sampleSize = sample.size;
    const uint64_t dataSize = static_cast<uint64_t>(iReader.size());
    // The offset is checked first, so the subtraction cannot wrap. In 1000 bytes of data, a sample
    // of 200 at offset 900 is refused because only 100 remain.
    const bool inside = sample.offset >= 0 && static_cast<uint64_t>(sample.offset) <= dataSize &&
                        sampleSize <= dataSize - static_cast<uint64_t>(sample.offset);
    const uint64_t pos = inside ? static_cast<uint64_t>(sample.offset) : 0;
    const uint8_t* source = inside ? iReader.base() + pos : nullptr;

    // The list is a member that is reused, and a view's `units` points into it. A later extraction
    // that splits a sample overwrites it, so the view must be used up before that.
    std::vector<NalUnit>& units = iNalUnits;
    bool split = false;
    if (nal && inside) split = splitNalUnits(source, sampleSize, iNalLengthSize, rules.dash, &units);
    const uint32_t subsampleCount = (encrypted && !raw && enc.element) ? enc.element->subsampleCount : 0;
    // A subsample count, 6 bytes per subsample, a unit count and 4 bytes per unit. One subsample
    // and two units give 4 + 6 + 12 = 22. This must match what the copying code below writes.
    const uint64_t tables = (encrypted && nal) ? 4 + 6ull * subsampleCount + 4 * (units.size() + 1) : 0;
    const uint64_t body = (nal && split) ? startCodeSize(units) : sampleSize;
    // Kept in 64 bits, so a large sum is compared with the capacity before anything narrows it.
    uint64_t total = headerSize + tables + body;

    // A sample that cannot be delivered ends its fragment, for a size query
    // as for the call that follows it, so that both see the same sample.
    if (!inside) {
        ALOGE(" iReader read erro (sampleSize)");
        return NEXT_FRAGMENT;
    }
    if (nal && !split) {
        ALOGE(" iReader read erro (nalLength)");
        return NEXT_FRAGMENT;
    }
    // Filled for size queries and before a view is refused too, so the caller learns the sample's
    // properties in those cases as well. `rawEncrypted` is an input and is left alone.
    if (extras != nullptr) {
        extras->compositionOffset = sample.compositionOffset;
        extras->isSync = sample.isSync();
        // `encrypted` says that the bytes are handed out raw. A protected sample returned with the
        // inline header has it false and `protectedSample` true.
        extras->encrypted = raw;
        // Raw bytes keep their length fields, so the receiver needs the field size to frame them;
        // 0 means there is nothing to convert.
        extras->nalLengthSize = raw && nalFormat ? iNalLengthSize : 0;
        extras->dropStartCodes = rules.dash;
        extras->protectedSample = encrypted;
        if (encrypted) describeEncryption(enc, &extras->crypto);
    }
    if (view != nullptr) {
        // Read where it lies: only a sample that needs no header of its own.
        if (headerSize > 0) return NEEDS_COPY;
        // Rewritten in place: only a clear sample whose start-code form has
        // its stored layout (4-byte length fields, no start code dropped).
        if (inPlace && (encrypted || (nal && !sameLayout(units, iNalLengthSize)))) return NEEDS_COPY;
        view->data = source;
        // `storedSize` counts the bytes as they lie in the fragment, `size` those after framing
        // with start codes. They differ when length fields are not 4 bytes long or bytes are
        // dropped.
        view->storedSize = sampleSize;
        view->size = static_cast<uint32_t>(std::min<uint64_t>(body, std::numeric_limits<uint32_t>::max()));
        // Null units tell the reader of the view to take the stored bytes as they are.
        view->units = nal ? units.data() : nullptr;
        view->unitCount = nal ? units.size() : 0;
        *outSize = static_cast<int>(std::min<uint64_t>(body, std::numeric_limits<int>::max()));
        *time = cursor.iCurTimeStamp;
        *nextTime = cursor.iCurTimeStamp + sample.duration;
        ++cursor.iCurSampleIdx;
        cursor.iCurTimeStamp = *nextTime;
        return DELIVERED;
    }
    if (outVoid == nullptr) {
        // Size query: the exact size of what the next call writes.
        *outSize = static_cast<int>(std::min<uint64_t>(total, std::numeric_limits<int>::max()));
        return DELIVERED;
    }
    // A negative capacity is caught before the cast, which would turn it into a huge one.
    if (outCapacity < 0 || total > static_cast<uint64_t>(outCapacity)) {
        if (nal) {
            ALOGE("moof error -------------------cursize(%d) frmBufSize(%d) nalLength(%lu) sampleSize(%lu) "
                  "iCurSampleIdx(%d) dataSize(%d)",
                  static_cast<int>(std::min<uint64_t>(total, INT32_MAX)), outCapacity,
                  static_cast<unsigned long>(units.empty() ? 0 : units.back().length),
                  static_cast<unsigned long>(sampleSize), cursor.iCurSampleIdx, static_cast<int>(dataSize));
        } else {
            ALOGE(" iReader read erro (sampleSize)");
        }
        // A buffer that is too small costs the rest of the fragment, not just this call:
        // getFrameLocked() goes on to the next one. Callers should ask for the size first.
        return NEXT_FRAGMENT;
    }
    *time = cursor.iCurTimeStamp;
    *nextTime = cursor.iCurTimeStamp + sample.duration;

    uint8_t* out = static_cast<uint8_t*>(outVoid);
    uint8_t* place = out + headerSize;
    // Layout: algorithm ID at 0, IV size at 3, IV at 4, key ID right after the IV. The IV has no
    // padding, so the key ID's place depends on its size.
    if (encrypted && !raw) {
        memcpy(out, enc.algorithmID, 3);
        out[3] = enc.ivSize;
        memcpy(out + 4, enc.iv, enc.ivSize);
        memcpy(out + 4 + enc.ivSize, enc.keyID, 16);
        if (nal) {
            // This can still fail after the header was written. The cursor has not moved and
            // *outSize is not set, so the buffer holds no sample.
            if (!writeSubsamples(place, enc.element, units, iNalLengthSize)) {
                ALOGE(" iReader read erro (nalLength)");
                return NEXT_FRAGMENT;
            }
            place += 4 + 6 * subsampleCount;
            putHost<uint32_t>(place, static_cast<uint32_t>(units.size()));
            // These lengths exclude the start codes, so each unit takes 4 bytes more in the body
            // than its entry says.
            for (size_t i = 0; i < units.size(); ++i) putHost<uint32_t>(place + 4 + 4 * i, units[i].length);
            place += 4 * (units.size() + 1);
        }
    }
    if (nal) {
        // Only the bytes at unit.offset are copied; the stored length field is replaced by the
        // start code. After the last unit, `place` is exactly `total` bytes past `out`.
        for (const NalUnit& unit : units) {
            memcpy(place, kStartCode, 4);
            memcpy(place + 4, source + unit.offset, unit.length);
            place += 4 + unit.length;
            android::countCopy(android::CopySite::SAMPLE, unit.length);
        }
    } else {
        // Used for raw samples and for formats that are not converted. An encrypted one that is
        // not raw still has the header in front, but no tables.
        memcpy(place, source, sampleSize);
        android::countCopy(android::CopySite::SAMPLE, sampleSize);
    }
    *outSize = static_cast<int>(total);
    // Reached only once the whole sample is written, so the failures above leave the index and the
    // clock unchanged.
    ++cursor.iCurSampleIdx;
    cursor.iCurTimeStamp = *nextTime;
    return DELIVERED;
}

}  // namespace kelp
