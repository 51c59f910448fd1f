#pragma once
// What the DASH tracks deliver of each sample entry: the MIME type and the
// codec keys of the format (MediaDefs.h, MetaData.h), built from the box
// parser's description of the initialization segment.
//
// Audio:  'mp4a' AAC (objectTypeIndication 0x40, 0x66-0x68, or none given):
//         'ccfg' the AudioSpecificConfig; 'mp4a' with 0x69 or 0x6B and
//         '.mp3': MPEG audio, no 'ccfg'; 'ac-3', 'ec-3': 'ccfg' the dac3 /
//         dec3 payload, E-AC-3 with Joint Object Coding kKeyEAC3Joc and its
//         complexity; 'Opus': 'ccfg' the identification header, the
//         codec delay and seek pre-roll; 'fLaC': 'ccfg' "fLaC" and the
//         metadata blocks, kKeyBitsPerSample. Channel count and sample rate
//         as the configuration gives them.
// Video:  'avc1'/'avc3' AVC, 'hvc1'/'hev1' HEVC ('ccfg' the start-code
//         parameter sets, also put in front of the first unit of a format);
//         'av01' AV1 ('ccfg' the av1C record), 'vp09' VP9 ('ccfg' the VP9
//         CodecPrivate), whose units are delivered as stored.
#include <cstdint>

#include "foundation/media/MetaData.h"
#include "piffss/TrackFacts.h"

namespace android {

// The MIME type of a video sample entry, or null when it is not delivered.
const char* dashVideoMime(uint32_t fourCC);
// Whether units of the entry are NAL units (delivered with start codes and
// preceded, at a new format, by the parameter sets).
bool dashVideoIsNal(uint32_t fourCC);
// Sets the MIME type and codec keys of an audio track; false when the
// entry is not one the library delivers (or lacks what its decoder needs).
bool setDashAudioCodec(MetaData* meta, const DashTrackFacts& facts);

}  // namespace android
