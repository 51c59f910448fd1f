// dashdump play: the session's tracks in its output.
#include "tools/dashdump/PlayTracks.h"

#include <cctype>

namespace dashdump {

using android::DASHLiveSession;

// Any type other than audio and video falls to "text". The result is a string literal, so callers
// may keep the pointer.
const char* trackTypeName(DASHLiveSession::StreamType type) {
    switch (type) {
        case DASHLiveSession::STREAMTYPE_AUDIO: return "audio";
        case DASHLiveSession::STREAMTYPE_VIDEO: return "video";
        default: return "text";
    }
}

// Empty and zero fields are written too, unlike in trackText, so each track object has the same
// keys.
nlohmann::json trackFields(const DASHLiveSession::Track& track) {
    return {{"id", track.id},
            {"kind", trackTypeName(track.type)},
            {"language", track.language},
            {"label", track.label},
            {"codecs", track.codecs},
            {"roles", track.roles},
            {"accessibility", track.accessibility},
            {"channels", track.channels},
            {"sampleRate", track.sampleRate},
            {"frameRate", track.frameRate},
            {"bandwidths", track.bandwidths},
            {"playable", track.playable},
            {"selected", track.selected}};
}

// Empty fields are skipped, and the parentheses appear only when something is left to put in them:
// a track with nothing but its id reads "track 2".
std::string trackText(const DASHLiveSession::Track& track) {
    std::vector<std::string> parts;
    if (!track.language.empty()) parts.push_back(track.language);
    for (const std::string& role : track.roles) parts.push_back(role);
    if (!track.label.empty()) parts.push_back("\"" + track.label + "\"");
    if (!track.codecs.empty()) parts.push_back(track.codecs);
    std::string text = "track " + std::to_string(track.id);
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : ", ") + parts[i];
    if (!parts.empty()) text += ")";
    return text;
}

// The first match in list order wins. When nothing matches, *track keeps what it held, so check
// the result before using it.
bool selectedTrack(const std::vector<DASHLiveSession::Track>& tracks, DASHLiveSession::StreamType type,
                   DASHLiveSession::Track* track) {
    for (const DASHLiveSession::Track& t : tracks) {
        if (t.selected && t.type == type) {
            *track = t;
            return true;
        }
    }
    return false;
}

// "en-US" passes; "en_US", "1en" and an empty string do not, nor does anything over 35 characters.
// The casts matter because isalpha and isalnum are undefined for negative char values.
bool isLanguageTag(const std::string& tag) {
    if (tag.empty() || tag.size() > 35 || !isalpha(static_cast<unsigned char>(tag[0]))) return false;
    for (char c : tag) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    return true;
}

}  // namespace dashdump
