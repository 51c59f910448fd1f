/*
 * Builds track records from a period of the model and its derived metadata. describeTracks pairs
 * sets and metas by index, and describe fills one record per set. Single values such as codecs or
 * channels come from the set or else from the first representation that gives one, whereas
 * descriptors and protection are merged from all of them without duplicates. The ladder follows
 * the metadata's bandwidth order and reaches back into the model through repIndex, so both
 * arguments must stem from the same period.
 */
#include "mpd/MpdTracks.h"

#include <algorithm>

#include "mpd/Language.h"
#include "mpd/MediaAttributes.h"
#include "mpd/StringUtility.h"
#include "mpd/TextCodecs.h"

namespace android {

namespace {

std::string textOf(const char* text) {
    return text != nullptr ? text : "";
}

// May be called repeatedly with the same `out`: entries are compared with what earlier calls
// added, and the first appearance fixes the order. A missing value equals an empty one, as both
// become "".
void addDescriptors(const DescriptorList* list, std::vector<TrackDescriptor>* out) {
    if (list == nullptr) return;
    for (const DescriptorType& d : *list) {
        TrackDescriptor descriptor{textOf(d.schemeIdUri), textOf(d.value)};
        auto same = [&](const TrackDescriptor& o) {
            return o.schemeIdUri == descriptor.schemeIdUri && o.value == descriptor.value;
        };
        if (std::none_of(out->begin(), out->end(), same)) out->push_back(std::move(descriptor));
    }
}

void addProtection(const ContentProtectionList* list, std::vector<TrackProtection>* out) {
    if (list == nullptr) return;
    for (const ContentProtection& cp : *list) {
        TrackProtection p;
        p.schemeIdUri = textOf(cp.schemeIdUri);
        p.value = textOf(cp.value);
        if (cp.hasDefaultKID) p.defaultKID = toHex(cp.defaultKID, sizeof(cp.defaultKID));
        p.licenseUrl = textOf(cp.licenseUrl);
        p.hasPssh = cp.pssh != nullptr;
        // Only the presence of a pssh is compared, not its bytes, so two entries that differ just
        // in pssh data become one.
        auto same = [&](const TrackProtection& o) {
            return o.schemeIdUri == p.schemeIdUri && o.value == p.value && o.defaultKID == p.defaultKID &&
                   o.licenseUrl == p.licenseUrl && o.hasPssh == p.hasPssh;
        };
        if (std::none_of(out->begin(), out->end(), same)) out->push_back(std::move(p));
    }
}

// The first of the set's and then its representations' values that `take`
// accepts.
template <typename Take>
void firstOf(const AdaptationSet& set, Take take) {
    // `take` both tests and stores: returning true ends the search, returning false moves on to
    // the next representation. If nothing is accepted, the track keeps its defaults.
    if (take(set.commonAttributes)) return;
    for (const Representation& rep : set.representations) {
        if (take(rep.commonAttributes)) return;
    }
}

TrackInfo describe(const AdaptationSet& set, const AdaptationMeta& meta, uint32_t index) {
    TrackInfo track;
    track.adaptationIndex = index;
    track.id = set.id;
    track.classification = set.classification;
    track.lang = textOf(set.lang);
    track.language = Language::canonicalPrimary(set.lang);
    addDescriptors(set.roles, &track.roles);
    addDescriptors(set.accessibility, &track.accessibility);
    firstOf(set, [&](const CommonAttributes& c) {
        if (c.labels == nullptr || c.labels->empty()) return false;
        track.label = textOf(c.labels->front().text);
        return true;
    });
    firstOf(set, [&](const CommonAttributes& c) {
        if (c.codecs == nullptr) return false;
        track.codecs = c.codecs;
        return true;
    });
    // The assignment is also the test: 0 means unknown and lets the search go on.
    firstOf(set, [&](const CommonAttributes& c) { return (track.channels = audioChannelCount(c.audioChannelConfiguration)) != 0; });
    firstOf(set, [&](const CommonAttributes& c) {
        return parseSamplingRate(c.audioSamplingRate, &track.samplingRate, nullptr);
    });
    firstOf(set, [&](const CommonAttributes& c) {
        return parseFrameRate(c.frameRate, &track.frameRateNumerator, &track.frameRateDenominator);
    });
    for (size_t i = 0; i < meta.repParams.size() && i < meta.bandwidths.size(); ++i) {
        const RepParams& params = meta.repParams[i];
        // repIndex leads from bandwidth order back to document order: representations of 800, 300
        // and 500 give 1, 2, 0. The check skips entries that the set does not have.
        if (params.repIndex >= set.representations.size()) continue;
        const Representation& rep = set.representations[params.repIndex];
        TrackRung rung;
        rung.id = textOf(rep.id);
        rung.repIndex = params.repIndex;
        rung.bandwidth = meta.bandwidths[i];
        // A width or height of 0 means not given, so the set's value stands in.
        rung.width = rep.commonAttributes.width != 0 ? rep.commonAttributes.width : set.commonAttributes.width;
        rung.height = rep.commonAttributes.height != 0 ? rep.commonAttributes.height : set.commonAttributes.height;
        rung.codecs = textOf(rep.commonAttributes.codecs != nullptr ? rep.commonAttributes.codecs
                                                                    : set.commonAttributes.codecs);
        track.ladder.push_back(std::move(rung));
    }
    // The set's entries go in before those of its representations, which then add just what is
    // new.
    addProtection(set.commonAttributes.protectionData, &track.protection);
    addDescriptors(set.commonAttributes.inbandEventStreams, &track.inbandEventStreams);
    for (const Representation& rep : set.representations) {
        addProtection(rep.commonAttributes.protectionData, &track.protection);
        addDescriptors(rep.commonAttributes.inbandEventStreams, &track.inbandEventStreams);
    }
    return track;
}

}  // namespace

std::vector<TrackInfo> describeTracks(const Period& period, const PeriodMeta& meta) {
    std::vector<TrackInfo> tracks;
    // The shorter of the two lists decides, so a set without metadata gets no track. With metadata
    // that is still empty the result is empty too.
    const size_t sets = std::min(period.adaptationSets.size(), meta.adaptationMetas.size());
    tracks.reserve(sets);
    for (size_t a = 0; a < sets; ++a) {
        tracks.push_back(describe(period.adaptationSets[a], meta.adaptationMetas[a], static_cast<uint32_t>(a)));
    }
    return tracks;
}

}  // namespace android
