#pragma once
// The time sources of an MPD, at every level where it names them, in the
// order to try them: the MPD's own UTCTiming elements in document order,
// then the UTCTiming of each ProducerReferenceTime, in document order
// (each adaptation set's, then its representations'), each source once.
//
// No state; any thread that owns the parser.
#include "dash/timing/ServerClock.h"
#include "foundation/RefBase.h"
#include "mpd/MpdParser.h"

namespace android {

ServerClock::UTCTimingList utcTimingSourcesOf(const sp<MpdParser>& parser);

}  // namespace android
