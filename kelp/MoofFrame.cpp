// MoofParser: sample extraction from a parsed fragment buffer.
#include <cstring>
#include <limits>

#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"
#include "kelp/MoofParser.h"
#include "kelp/NalUnits.h"

namespace kelp {

// What differs between the DASH and the PIFF extraction.
struct MoofParser::FrameRules {
    bool dash;
    bool isNalConverted(const uint8_t fourcc[4]) const {
        const uint32_t code = U32_AT(fourcc);
        if (!dash) return code == FOURCC('H', '2', '6', '4');
        return code == FOURCC('a', 'v', 'c', '1') || code == FOURCC('h', 'v', 'c', '1') ||
               code == FOURCC('h', 'e', 'v', '1');
    }
};

namespace {

enum { DELIVERED = 0, NEXT_FRAGMENT = 1 };

const uint8_t kStartCode[4] = {0, 0, 0, 1};

template <typename T>
void putHost(uint8_t* at, T value) {
    memcpy(at, &value, sizeof(value));
}

// Rewrites the subsample map for the start-code form: each subsample grows
// by what its NAL units' length fields and embedded start codes change.
// False when a clear count no longer fits 16 bits.
bool writeSubsamples(uint8_t* at, const InitializationVectorElement* element,
                     const std::vector<NalUnit>& units, uint32_t lengthSize) {
    const uint32_t n = element ? element->subsampleCount : 0;
    std::vector<Subsample> entries;
    if (element) entries = element->subsamples;
    uint32_t j = 0;
    uint64_t bytes = 0;
    int64_t delta = 0;
    for (const NalUnit& unit : units) {
        bytes += unit.sourceBytes;
        delta += 4 + int64_t(unit.length) - int64_t(unit.sourceBytes);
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
    putHost<uint32_t>(at, n);
    for (uint32_t i = 0; i < n; ++i) {
        putHost<uint16_t>(at + 4 + 6 * i, entries[i].clearBytes);
        putHost<uint32_t>(at + 4 + 6 * i + 2, entries[i].encryptedBytes);
    }
    return true;
}

}  // namespace

int MoofParser::getFrame(int trackID, void const* data, int dataSize, void* out, int outCapacity,
                         int* outSize, unsigned long long* time, unsigned long long* nextTime) {
    std::lock_guard<std::mutex> lock(iParseLock);
    if (data == nullptr || dataSize <= 0 || iReader.open(static_cast<const char*>(data), dataSize) != 0) {
        ALOGE(" memory reader open fail");
        return -1;
    }
    const FrameRules rules{true};
    for (;;) {
        if (iCurTraf == nullptr) {
            TrafList* list = nullptr;
            if (iVideoTrack && static_cast<uint32_t>(trackID) == iVideoTrack->trackID()) {
                const uint32_t code = VideoTrackParams.fourCC;
                const uint8_t bytes[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8),
                                          uint8_t(code)};
                memcpy(iFourCC, bytes, 4);
                list = &iVideoTrafs;
            } else if (iAudioTrack && static_cast<uint32_t>(trackID) == iAudioTrack->trackID()) {
                const uint32_t code = AudioTrackParams.fourCC;
                const uint8_t bytes[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8),
                                          uint8_t(code)};
                memcpy(iFourCC, bytes, 4);
                list = &iAudioTrafs;
            }
            if (list == nullptr || list->cursor >= list->items.size()) return -1;
            iCurTraf = list->items[list->cursor++].get();
            iCurSampleIdx = 0;
            iCurTrafList = list;
        }
        const int result =
                extractSample(rules, *iCurTraf, trackID, out, outCapacity, outSize, time, nextTime);
        if (result == DELIVERED) return 0;
        // End of this fragment, or a failure inside it: on to the next one.
        iCurSampleIdx = 0;
        iCurPos = 0;
        const bool more = iCurTrafList != nullptr && iCurTrafList->cursor < iCurTrafList->items.size();
        iCurTraf = nullptr;
        if (!more) return -1;
    }
}

int MoofParser::getFrame(void const* data, int dataSize, void* out, int outCapacity, int* outSize,
                         unsigned long long* time, unsigned long long* nextTime) {
    std::lock_guard<std::mutex> lock(iParseLock);
    if (!iTraf) return -1;
    if (iCurSampleIdx >= iTraf->getTrunSampleCount()) {
        iCurSampleIdx = 0;
        iCurPos = 0;
        return -1;
    }
    if (data == nullptr || dataSize <= 0 || iReader.open(static_cast<const char*>(data), dataSize) != 0) {
        return -1;
    }
    const FrameRules rules{false};
    if (extractSample(rules, *iTraf, -1, out, outCapacity, outSize, time, nextTime) == DELIVERED) return 0;
    iCurSampleIdx = 0;
    iCurPos = 0;
    return -1;
}

int MoofParser::extractSample(const FrameRules& rules, const TrackFragment& traf, int trackID,
                              void* outVoid, int outCapacity, int* outSize, unsigned long long* time,
                              unsigned long long* nextTime) {
    if (iCurSampleIdx >= traf.getTrunSampleCount()) return NEXT_FRAGMENT;
    const TrackRunSampleElement& sample = *traf.sample(iCurSampleIdx);
    const TrackFragmentHeader& tfhd = traf.tfhd();

    TrackFragment::EncryptionView enc;
    const bool encrypted = iFlagDRM && traf.encryptionFor(iCurSampleIdx, &enc);
    const bool nal = rules.isNalConverted(iFourCC) && iNalLengthSize != 0;
    const uint64_t headerSize = encrypted ? 20u + enc.ivSize : 0u;

    uint32_t sampleSize = sample.size ? sample.size : tfhd.defaultSampleSize;
    if (sampleSize == 0 && rules.dash) sampleSize = iMovieExtends.getDefaultSampleSize(trackID);

    uint64_t pos = iCurPos;
    if (iCurSampleIdx == 0 && tfhd.baseDataOffset != 0) pos = tfhd.baseDataOffset;
    if (sample.offset != 0) pos = sample.offset;
    const uint64_t dataSize = static_cast<uint64_t>(iReader.size());
    const bool inside = pos <= dataSize && sampleSize <= dataSize - pos;
    const uint8_t* source = inside ? iReader.base() + pos : nullptr;

    std::vector<NalUnit>& units = iNalUnits;
    bool split = false;
    if (nal && inside) split = splitNalUnits(source, sampleSize, iNalLengthSize, rules.dash, &units);
    const uint32_t subsampleCount = (encrypted && enc.element) ? enc.element->subsampleCount : 0;
    const uint64_t tables = (encrypted && nal) ? 4 + 6ull * subsampleCount + 4 * (units.size() + 1) : 0;
    const uint64_t body = (nal && split) ? startCodeSize(units) : sampleSize;
    uint64_t total = headerSize + tables + body;

    // A sample that cannot be delivered ends its fragment, for a size query
    // as for the call that follows it, so that both see the same sample.
    uint32_t duration = sample.duration ? sample.duration : tfhd.defaultSampleDuration;
    if (duration == 0 && rules.dash) duration = iMovieExtends.getDefautSampleDuration(trackID);
    if (duration == 0 && rules.dash) {
        ALOGE(" parser can't calc duration!!!!!!!!!!!!!!!!!!!!!!!!");
        return NEXT_FRAGMENT;
    }
    if (!inside) {
        ALOGE(" iReader read erro (sampleSize)");
        return NEXT_FRAGMENT;
    }
    if (nal && !split) {
        ALOGE(" iReader read erro (nalLength)");
        return NEXT_FRAGMENT;
    }
    if (outVoid == nullptr) {
        // Size query: the exact size of what the next call writes.
        *outSize = static_cast<int>(std::min<uint64_t>(total, std::numeric_limits<int>::max()));
        return DELIVERED;
    }
    if (outCapacity < 0 || total > static_cast<uint64_t>(outCapacity)) {
        if (nal) {
            ALOGE("moof error -------------------cursize(%d) frmBufSize(%d) nalLength(%lu) sampleSize(%lu) "
                  "iCurSampleIdx(%d) dataSize(%d)",
                  static_cast<int>(std::min<uint64_t>(total, INT32_MAX)), outCapacity,
                  static_cast<unsigned long>(units.empty() ? 0 : units.back().length),
                  static_cast<unsigned long>(sampleSize), iCurSampleIdx, static_cast<int>(dataSize));
        } else {
            ALOGE(" iReader read erro (sampleSize)");
        }
        return NEXT_FRAGMENT;
    }
    *time = iCurTimeStamp;
    *nextTime = iCurTimeStamp + duration;

    uint8_t* out = static_cast<uint8_t*>(outVoid);
    uint8_t* place = out + headerSize;
    if (encrypted) {
        memcpy(out, enc.algorithmID, 3);
        out[3] = enc.ivSize;
        static const uint8_t kZeroIV[kMaxIVSize] = {0};
        memcpy(out + 4, enc.element ? enc.element->iv : kZeroIV, enc.ivSize);
        memcpy(out + 4 + enc.ivSize, enc.keyID, 16);
        if (nal) {
            if (!writeSubsamples(place, enc.element, units, iNalLengthSize)) {
                ALOGE(" iReader read erro (nalLength)");
                return NEXT_FRAGMENT;
            }
            place += 4 + 6 * subsampleCount;
            putHost<uint32_t>(place, static_cast<uint32_t>(units.size()));
            for (size_t i = 0; i < units.size(); ++i) putHost<uint32_t>(place + 4 + 4 * i, units[i].length);
            place += 4 * (units.size() + 1);
        }
    }
    if (nal) {
        for (const NalUnit& unit : units) {
            memcpy(place, kStartCode, 4);
            memcpy(place + 4, source + unit.offset, unit.length);
            place += 4 + unit.length;
        }
    } else {
        memcpy(place, source, sampleSize);
    }
    *outSize = static_cast<int>(total);
    ++iCurSampleIdx;
    iCurPos = pos + sampleSize;
    iCurTimeStamp = *nextTime;
    return DELIVERED;
}

uint64_t MoofParser::getTimeScale(int trackID) const {
    const Track* track = nullptr;
    if (iVideoTrack && static_cast<uint32_t>(trackID) == iVideoTrack->trackID()) track = iVideoTrack.get();
    else if (iAudioTrack && static_cast<uint32_t>(trackID) == iAudioTrack->trackID()) track = iAudioTrack.get();
    if (track == nullptr || track->timescale() == 0) return 1000;
    return track->timescale();
}

int MoofParser::getCodecSpecInfo(int trackID, void* out, int* size) const {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (iVideoTrack && static_cast<uint32_t>(trackID) == iVideoTrack->trackID()) {
        data = VideoTrackParams.codecData;
        length = VideoTrackParams.codecDataSize;
    } else if (iAudioTrack && static_cast<uint32_t>(trackID) == iAudioTrack->trackID()) {
        data = AudioTrackParams.codecData;
        length = AudioTrackParams.codecDataSize;
    } else {
        return 0;
    }
    if (size) *size = static_cast<int>(length);
    if (out && data && length) memcpy(out, data, length);
    return 0;
}

}  // namespace kelp
