/*
 * Maps the FourCC of a DASH sample entry to a decoder's MIME type and, for audio, also writes the
 * codec's own entries into the format. For video the caller gets only the type and builds the rest
 * of the format itself. An unknown codec comes back as null or false, and the video track then
 * marks itself unsupported. The functions keep no state between calls.
 */
#include "piffss/DashCodecFormats.h"

#include "foundation/media/MediaDefs.h"
#include "kelp/ByteOrder.h"

namespace android {

namespace {

using kelp::FOURCC;

// An Opus decoder decodes this much before a seek target (RFC 7845 5.1).
constexpr int64_t kOpusSeekPreRollNs = 80000000;

// Without bytes the key stays absent, so a reader never finds a zero-length configuration.
void setConfig(MetaData* meta, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) meta->setData(kKeyCodecConfig, kKeyCodecConfig, bytes.data(), bytes.size());
}

// The 'mp4a' codec by the descriptor's objectTypeIndication.
const char* mp4aMime(uint32_t oti) {
    switch (oti) {
        case 0:     // not given: AAC, as most writers mean it
        case 0x40:  // MPEG-4 audio
        case 0x66:  // MPEG-2 AAC Main, LC, SSR
        case 0x67:
        case 0x68:
            return MEDIA_MIMETYPE_AUDIO_AAC;
        case 0x69:  // MPEG-2 audio (part 3)
        case 0x6B:  // MPEG-1 audio
            return MEDIA_MIMETYPE_AUDIO_MPEG;
        default:
            // Any other value makes setDashAudioCodec return false.
            return nullptr;
    }
}

}  // namespace

const char* dashVideoMime(uint32_t fourCC) {
    switch (fourCC) {
        case FOURCC('a', 'v', 'c', '1'):
        case FOURCC('a', 'v', 'c', '3'):
            return MEDIA_MIMETYPE_VIDEO_AVC;
        case FOURCC('h', 'v', 'c', '1'):
        case FOURCC('h', 'e', 'v', '1'):
            return MEDIA_MIMETYPE_VIDEO_HEVC;
        case FOURCC('a', 'v', '0', '1'):
            return MEDIA_MIMETYPE_VIDEO_AV1;
        case FOURCC('v', 'p', '0', '9'):
            return MEDIA_MIMETYPE_VIDEO_VP9;
        default:
            return nullptr;
    }
}

// Compares pointers, not text, which relies on dashVideoMime returning the MEDIA_MIMETYPE
// constants themselves. An unknown FourCC gives null and therefore false.
bool dashVideoIsNal(uint32_t fourCC) {
    const char* mime = dashVideoMime(fourCC);
    return mime == MEDIA_MIMETYPE_VIDEO_AVC || mime == MEDIA_MIMETYPE_VIDEO_HEVC;
}

// Every return of false comes before the first write to `meta`, so a refused codec leaves it as it
// was. Keep that order when adding a codec.
bool setDashAudioCodec(MetaData* meta, const DashTrackFacts& facts) {
    const kelp::AudioConfigFacts& config = facts.audioConfig;
    switch (facts.fourCC) {
        case FOURCC('m', 'p', '4', 'a'): {
            const char* mime = mp4aMime(facts.objectTypeIndication);
            if (mime == nullptr) return false;
            meta->setCString(kKeyMIMEType, mime);
            // Only AAC takes the configuration bytes; MPEG audio inside 'mp4a' gets the type
            // without them.
            if (mime == MEDIA_MIMETYPE_AUDIO_AAC) setConfig(meta, facts.codecData);
            if (facts.aacProfile != 0) meta->setInt32(kKeyAACProfile, facts.aacProfile);
            return true;
        }
        case FOURCC('.', 'm', 'p', '3'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_MPEG);
            return true;
        case FOURCC('a', 'c', '-', '3'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AC3);
            setConfig(meta, facts.codecData);
            return true;
        case FOURCC('e', 'c', '-', '3'):
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_EAC3);
            setConfig(meta, facts.codecData);
            // The complexity is written only together with the flag; without JOC neither key
            // appears.
            if (config.joc) {
                meta->setInt32(kKeyEAC3Joc, 1);
                meta->setInt32(kKeyEAC3JocComplexity, static_cast<int32_t>(config.jocComplexity));
            }
            return true;
        case FOURCC('O', 'p', 'u', 's'):
            // Without its identification header the channel mapping is unknown.
            if (facts.codecData.empty()) return false;
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_OPUS);
            setConfig(meta, facts.codecData);
            // preSkip counts samples at 48 kHz and the key takes nanoseconds: 312 samples give 312
            // * 1000000000 / 48000 = 6500000 ns, or 6.5 ms. The cast comes first because the
            // product would overflow 32 bits.
            meta->setInt64(kKeyOpusCodecDelay, static_cast<int64_t>(config.preSkip) * 1000000000 / 48000);
            meta->setInt64(kKeyOpusSeekPreRoll, kOpusSeekPreRollNs);
            return true;
        case FOURCC('f', 'L', 'a', 'C'):
            // A FLAC decoder cannot start without STREAMINFO.
            if (facts.codecData.empty()) return false;
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_FLAC);
            setConfig(meta, facts.codecData);
            // A depth of 0 means it is not known, so the key is left out.
            if (config.bitsPerSample != 0) meta->setInt32(kKeyBitsPerSample, static_cast<int32_t>(config.bitsPerSample));
            return true;
        default:
            return false;
    }
}

}  // namespace android
