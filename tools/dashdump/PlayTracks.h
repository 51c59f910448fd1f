#pragma once
// What `dashdump play` tells about the session's tracks: the list at the
// start (--json) and the track each stream played, in the summary.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dash/session/DASHLiveSession.h"

namespace dashdump {

// "audio", "video" or "text".
const char* trackTypeName(android::DASHLiveSession::StreamType type);
// Every field of a track, as a JSON object.
nlohmann::json trackFields(const android::DASHLiveSession::Track& track);
// "track 2 (eng, main, \"English\", mp4a.40.2)": what a summary line says.
std::string trackText(const android::DASHLiveSession::Track& track);
// The selected track of `type`; false when none is.
bool selectedTrack(const std::vector<android::DASHLiveSession::Track>& tracks,
                   android::DASHLiveSession::StreamType type, android::DASHLiveSession::Track* track);
// A language tag as --audio-lang and --text-lang take it (letters, digits
// and '-', the primary subtag first).
bool isLanguageTag(const std::string& tag);

}  // namespace dashdump
