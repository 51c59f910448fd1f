#pragma once
// The media of the in-process live origin: one fragmented-MP4 segment made
// by ffmpeg (scripts/make-live-fixtures.sh), served as every segment of an
// endless timeline by rewriting its times. The rewritten segment carries
// the same frames at another decode time, so the units a player gets show
// which segment it fetched.
#include <cstdint>
#include <string>

namespace dashtest {

// The folder the build made the live fixtures in.
std::string liveFixtureDir();

// `segment` with its decode times moved to `decodeTime` (ticks of the
// track's timescale): every 'tfdt' and the 'sidx' earliest presentation
// time; 'mfhd' numbers the fragment `sequence`. False when the segment is
// not laid out as expected (a box that runs past its parent).
bool retimeSegment(std::string* segment, uint64_t decodeTime, uint32_t sequence);

// The timescale of the first track's 'mdhd' in an initialization
// segment; 0 when there is none.
uint32_t mediaTimescale(const std::string& init);

}  // namespace dashtest
