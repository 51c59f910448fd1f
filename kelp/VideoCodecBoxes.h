#pragma once
// The configuration boxes of the video sample entries beyond AVC and HEVC,
// read into the codec-specific data decoders take. AV1 and VP9 samples are
// delivered as stored (no start codes); the configuration is optional for
// their decoders, which find what they need in the key frames.
//
//   'av1C' (AV1 in ISO BMFF 2.3): csd: the AV1CodecConfigurationRecord
//          whole (marker, version, profile, level, ... and configOBUs).
//   'vpcC' (VP codec ISO BMFF binding): csd: the VP9 CodecPrivate of the
//          WebM binding, one (ID, length 1, value) feature each for profile
//          (1), level (2, when given), bit depth (3) and chroma subsampling
//          (4). Version 1 and the earlier version 0 layout are read.
//
// Each reader takes the box payload (version/flags included for 'vpcC')
// and returns false for a record too short or of an unknown version.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelp {

bool readAv1C(const uint8_t* payload, size_t size, std::vector<uint8_t>* csd);
bool readVpcC(const uint8_t* payload, size_t size, std::vector<uint8_t>* csd);

}  // namespace kelp
