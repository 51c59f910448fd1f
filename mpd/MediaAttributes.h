#pragma once
// The meaning of the media attributes and descriptors a player lists with
// a track: audio channels, sampling rate and frame rate. No state.
#include <cstdint>

#include "mpd/MpdTypes.h"

namespace android {

// Channels of one AudioChannelConfiguration descriptor; 0 when its scheme
// is not known here or its value is malformed. Schemes:
//   urn:mpeg:dash:23003:3:audio_channel_configuration:2011 (the count),
//   urn:mpeg:mpegB:cicp:ChannelConfiguration (an ISO/IEC 23001-8 index),
//   urn:dolby:dash:audio_channel_configuration:2011 and
//   tag:dolby.com,2014:dash:audio_channel_configuration:2011 (a 16-bit
//   hexadecimal speaker mask, as AC-3 and E-AC-3 sets carry).
uint32_t audioChannelCount(const DescriptorType& descriptor);

// The first descriptor of `list` that gives a channel count; 0 for none.
uint32_t audioChannelCount(const DescriptorList* list);

// audioSamplingRate: one rate, or the minimum and maximum separated by
// white space, in Hz. False (outputs untouched) for malformed text.
bool parseSamplingRate(const char* text, uint32_t* rate, uint32_t* maxRate);

// frameRate: "25" or "30000/1001" (a positive numerator, and a positive
// denominator when given). False (outputs untouched) for anything else.
bool parseFrameRate(const char* text, uint32_t* numerator, uint32_t* denominator);

}  // namespace android
