/*
 * Reads the picture size from an H.264 or HEVC sequence parameter set. Fields have no fixed
 * offsets, so each parser must consume everything in front of the size in exact bitstream order,
 * even values it ignores; one wrong skip shifts all later reads. Both parsers end in applyCrop,
 * which checks the coded size and subtracts the cropping window. A false result leaves *out
 * unwritten, and VideoEsQueue then builds its format without a size.
 */
#include "foundation/media/VideoSps.h"

#include <vector>

#include "foundation/media/BitReader.h"
#include "foundation/media/NalUnits.h"

// Returns from the enclosing function, so a failed read ends the whole parse. The do-while wrapper
// makes it one statement, which lets it follow an if without braces.
#define RETURN_IF_FAILS(expr) \
    do {                      \
        if (!(expr)) return false; \
    } while (0)

namespace android {

namespace {

// Picture sizes beyond this are treated as a corrupt SPS.
constexpr uint32_t kMaxDimension = 16384;

bool skipAvcScalingList(BitReader* br, unsigned size) {
    int32_t lastScale = 8, nextScale = 8;
    for (unsigned j = 0; j < size; ++j) {
        // Once nextScale becomes 0 no more deltas are coded for this list. A first delta of -8
        // gives (8 - 8 + 256) % 256 = 0, so only one code is read for all the entries.
        if (nextScale != 0) {
            int32_t delta;
            RETURN_IF_FAILS(br->getSE(&delta));
            nextScale = (lastScale + delta + 256) % 256;
        }
        if (nextScale != 0) lastScale = nextScale;
    }
    return true;
}

// Only these profiles carry the chroma and scaling fields. A profile missing here would have those
// bits read as the fields that come after them.
bool hasAvcChromaFields(uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86:
        case 118: case 128: case 138: case 139: case 134: case 135:
            return true;
        default:
            return false;
    }
}

bool readAvcChroma(BitReader* br, uint32_t* chromaFormat, uint32_t* separatePlanes) {
    RETURN_IF_FAILS(br->getUE(chromaFormat));
    if (*chromaFormat > 3) return false;
    // separatePlanes is written for format 3 only; otherwise the caller's initial 0 stands.
    if (*chromaFormat == 3) RETURN_IF_FAILS(br->getBits(1, separatePlanes));
    uint32_t ignored, scalingPresent;
    RETURN_IF_FAILS(br->getUE(&ignored));  // bit_depth_luma_minus8
    RETURN_IF_FAILS(br->getUE(&ignored));  // bit_depth_chroma_minus8
    RETURN_IF_FAILS(br->getBits(1, &ignored));  // qpprime_y_zero_transform_bypass
    RETURN_IF_FAILS(br->getBits(1, &scalingPresent));
    if (!scalingPresent) return true;
    unsigned lists = *chromaFormat != 3 ? 8 : 12;
    for (unsigned i = 0; i < lists; ++i) {
        uint32_t present;
        RETURN_IF_FAILS(br->getBits(1, &present));
        // The first six lists are 4x4 with 16 entries, the others 8x8 with 64.
        if (present) RETURN_IF_FAILS(skipAvcScalingList(br, i < 6 ? 16 : 64));
    }
    return true;
}

bool skipAvcPicOrderCount(BitReader* br) {
    uint32_t type, value;
    int32_t signedValue;
    RETURN_IF_FAILS(br->getUE(&type));
    if (type == 0) return br->getUE(&value);  // log2_max_pic_order_cnt_lsb_minus4
    // Type 2 has no further fields; anything above it is invalid.
    if (type != 1) return type == 2;
    RETURN_IF_FAILS(br->getBits(1, &value));  // delta_pic_order_always_zero_flag
    RETURN_IF_FAILS(br->getSE(&signedValue));
    RETURN_IF_FAILS(br->getSE(&signedValue));
    uint32_t cycle;
    RETURN_IF_FAILS(br->getUE(&cycle));
    // Bounds the loop below against a corrupt count.
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle; ++i) RETURN_IF_FAILS(br->getSE(&signedValue));
    return true;
}

// Width and height after the cropping window; units are in chroma samples
// (and in field pairs for interlaced streams).
bool applyCrop(uint32_t width, uint32_t height, uint32_t unitX, uint32_t unitY, uint32_t left,
               uint32_t right, uint32_t top, uint32_t bottom, VideoSize* out) {
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) return false;
    // The sums are widened to 64 bits because two 32-bit offsets and the unit could overflow.
    // Rejecting a crop that reaches the full size keeps both results at least 1.
    uint64_t cropX = (uint64_t(left) + right) * unitX;
    uint64_t cropY = (uint64_t(top) + bottom) * unitY;
    if (cropX >= width || cropY >= height) return false;
    out->width = static_cast<int32_t>(width - cropX);
    out->height = static_cast<int32_t>(height - cropY);
    return true;
}

}  // namespace

bool parseAvcSps(const uint8_t* nal, size_t size, VideoSize* out) {
    if (size < 4 || (nal[0] & 0x1f) != 7) return false;
    // Syntax fields are read from the RBSP that follows the one-byte NAL header.
    std::vector<uint8_t> rbsp = nalToRbsp(nal + 1, size - 1);
    BitReader br(rbsp.data(), rbsp.size());
    uint32_t profile, ignored;
    RETURN_IF_FAILS(br.getBits(8, &profile));
    RETURN_IF_FAILS(br.skipBits(16));  // constraint flags, level_idc
    RETURN_IF_FAILS(br.getUE(&ignored));  // seq_parameter_set_id
    // Profiles without the chroma fields imply 4:2:0, which is format 1.
    uint32_t chromaFormat = 1, separatePlanes = 0;
    if (hasAvcChromaFields(profile)) RETURN_IF_FAILS(readAvcChroma(&br, &chromaFormat, &separatePlanes));
    RETURN_IF_FAILS(br.getUE(&ignored));  // log2_max_frame_num_minus4
    RETURN_IF_FAILS(skipAvcPicOrderCount(&br));
    RETURN_IF_FAILS(br.getUE(&ignored));  // max_num_ref_frames
    RETURN_IF_FAILS(br.getBits(1, &ignored));  // gaps_in_frame_num_value_allowed_flag
    uint32_t widthMbs, heightMapUnits, frameMbsOnly;
    RETURN_IF_FAILS(br.getUE(&widthMbs));
    RETURN_IF_FAILS(br.getUE(&heightMapUnits));
    RETURN_IF_FAILS(br.getBits(1, &frameMbsOnly));
    if (!frameMbsOnly) RETURN_IF_FAILS(br.getBits(1, &ignored));  // mb_adaptive_frame_field_flag
    RETURN_IF_FAILS(br.getBits(1, &ignored));  // direct_8x8_inference_flag
    uint32_t cropping, left = 0, right = 0, top = 0, bottom = 0;
    RETURN_IF_FAILS(br.getBits(1, &cropping));
    if (cropping) {
        RETURN_IF_FAILS(br.getUE(&left));
        RETURN_IF_FAILS(br.getUE(&right));
        RETURN_IF_FAILS(br.getUE(&top));
        RETURN_IF_FAILS(br.getUE(&bottom));
    }
    // Checked before the multiplications, so these cannot wrap. The coded values are one less than
    // the real counts.
    if (widthMbs >= kMaxDimension / 16 || heightMapUnits >= kMaxDimension / 16) return false;
    uint32_t width = (widthMbs + 1) * 16;
    // With frameMbsOnly 0 a map unit covers two macroblock rows, so the height doubles. For 1080
    // lines in frame mode, 68 units give 1088, and a bottom offset of 4 with unitY 2 removes 8.
    uint32_t height = (2 - frameMbsOnly) * (heightMapUnits + 1) * 16;
    uint32_t unitX = 1, unitY = 2 - frameMbsOnly;
    // Monochrome and separately coded planes crop in single luma columns. Otherwise 4:2:0 and
    // 4:2:2 halve the chroma width, and only 4:2:0 halves its height.
    if (chromaFormat != 0 && !separatePlanes) {
        unitX = chromaFormat == 3 ? 1 : 2;
        unitY *= chromaFormat == 1 ? 2 : 1;
    }
    return applyCrop(width, height, unitX, unitY, left, right, top, bottom, out);
}

bool parseHevcSps(const uint8_t* nal, size_t size, VideoSize* out) {
    if (size < 4 || ((nal[0] >> 1) & 0x3f) != 33) return false;
    // An HEVC NAL header takes two bytes, one more than in H.264.
    std::vector<uint8_t> rbsp = nalToRbsp(nal + 2, size - 2);
    BitReader br(rbsp.data(), rbsp.size());
    uint32_t maxSubLayersMinus1, ignored;
    RETURN_IF_FAILS(br.skipBits(4));  // sps_video_parameter_set_id
    RETURN_IF_FAILS(br.getBits(3, &maxSubLayersMinus1));
    RETURN_IF_FAILS(br.skipBits(1));  // sps_temporal_id_nesting_flag
    // profile_tier_level: the general profile (88 bits) and level (8 bits),
    // then the presence flags of each sub-layer and what they announce.
    RETURN_IF_FAILS(br.skipBits(96));
    // The 3-bit count is at most 7, so the indices stay within the eight entries.
    uint32_t profilePresent[8] = {0}, levelPresent[8] = {0};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        RETURN_IF_FAILS(br.getBits(1, &profilePresent[i]));
        RETURN_IF_FAILS(br.getBits(1, &levelPresent[i]));
    }
    // The flags are padded to eight pairs whenever there is a sub-layer: a count of 2 reads 4 bits
    // and skips 12.
    if (maxSubLayersMinus1 > 0) RETURN_IF_FAILS(br.skipBits(2 * (8 - maxSubLayersMinus1)));
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) RETURN_IF_FAILS(br.skipBits(88));
        if (levelPresent[i]) RETURN_IF_FAILS(br.skipBits(8));
    }
    RETURN_IF_FAILS(br.getUE(&ignored));  // sps_seq_parameter_set_id
    uint32_t chromaFormat, separatePlanes = 0;
    RETURN_IF_FAILS(br.getUE(&chromaFormat));
    if (chromaFormat > 3) return false;
    if (chromaFormat == 3) RETURN_IF_FAILS(br.getBits(1, &separatePlanes));
    uint32_t width, height, window, left = 0, right = 0, top = 0, bottom = 0;
    // These are luma samples, not macroblocks, and need no scaling; applyCrop does the range
    // check.
    RETURN_IF_FAILS(br.getUE(&width));
    RETURN_IF_FAILS(br.getUE(&height));
    RETURN_IF_FAILS(br.getBits(1, &window));
    if (window) {
        RETURN_IF_FAILS(br.getUE(&left));
        RETURN_IF_FAILS(br.getUE(&right));
        RETURN_IF_FAILS(br.getUE(&top));
        RETURN_IF_FAILS(br.getUE(&bottom));
    }
    // Unlike H.264, no field factor applies, so 4:2:0 crops in steps of 2 by 2, 4:2:2 in steps of
    // 2 by 1, and the rest by single samples.
    uint32_t unitX = 1, unitY = 1;
    if (!separatePlanes && (chromaFormat == 1 || chromaFormat == 2)) unitX = 2;
    if (!separatePlanes && chromaFormat == 1) unitY = 2;
    return applyCrop(width, height, unitX, unitY, left, right, top, bottom, out);
}

}  // namespace android
