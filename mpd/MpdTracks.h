#pragma once
// The tracks of a period as a player lists them: one per adaptation set,
// with what the set and its representations say about it (kind and why,
// language, roles, label, codecs, channels, rates, the bitrate ladder,
// protection, inband event schemes). Plain values, independent of the
// model once built. No state.
#include <cstdint>
#include <string>
#include <vector>

#include "mpd/MpdTypes.h"

namespace android {

struct TrackDescriptor {
    std::string schemeIdUri;
    std::string value;
};

struct TrackRung {
    std::string id;          // the representation's id
    uint32_t repIndex = 0;   // its index in the set (makeURL's)
    uint32_t bandwidth = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string codecs;      // its own, else the set's
};

struct TrackProtection {
    std::string schemeIdUri;
    std::string value;
    std::string defaultKID;  // 32 lower-case hexadecimal digits; "" when none
    std::string licenseUrl;  // "" when none
    bool hasPssh = false;
};

struct TrackInfo {
    uint32_t adaptationIndex = 0;  // in PeriodMeta::adaptationMetas and the model
    uint32_t id = 0;               // AdaptationSet@id (0 when absent)
    MediaClassification classification;
    std::string lang;      // as written; "" when absent
    std::string language;  // its primary subtag in one form (Language::canonicalPrimary)
    std::vector<TrackDescriptor> roles;
    std::vector<TrackDescriptor> accessibility;
    std::string label;     // the first Label's text
    // Each from the set, else from its first representation that gives it.
    std::string codecs;
    uint32_t channels = 0;       // 0 when unknown
    uint32_t samplingRate = 0;   // Hz; 0 when unknown
    uint32_t frameRateNumerator = 0;    // 0 when unknown
    uint32_t frameRateDenominator = 1;
    std::vector<TrackRung> ladder;  // ascending bandwidth
    // The set's ContentProtection descriptors, then those only its
    // representations carry (each distinct one once).
    std::vector<TrackProtection> protection;
    std::vector<TrackDescriptor> inbandEventStreams;  // the set's and its representations'
};

// One TrackInfo per adaptation set of `period`, in order; `meta` is the
// period's derived metadata (for the ladder's order).
std::vector<TrackInfo> describeTracks(const Period& period, const PeriodMeta& meta);

}  // namespace android
