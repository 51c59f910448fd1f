// TrackSelection: the current period's tracks and the choice per stream.
#include "dash/session/TrackSelection.h"

#include <algorithm>

#include "dash/fetcher/AdaptationChoice.h"
#include "mpd/MediaClassification.h"

namespace android {

namespace {

// `info` supplies what the MPD says and `playable` what can be delivered; `streams` must hold at
// least one bit, since a set with neither video nor audio is typed as subtitles.
DASHLiveSession::Track trackOf(const TrackInfo& info, const AdaptationMeta& playable, uint32_t streams) {
    DASHLiveSession::Track track;
    track.id = static_cast<int32_t>(info.adaptationIndex);
    // A track has one type, so a set that fills both video and audio is listed as video; its full
    // set of bits is kept in mStreams.
    track.type = (streams & DASHStreamTypes::STREAMTYPE_VIDEO)   ? DASHStreamTypes::STREAMTYPE_VIDEO
                 : (streams & DASHStreamTypes::STREAMTYPE_AUDIO) ? DASHStreamTypes::STREAMTYPE_AUDIO
                                                                 : DASHStreamTypes::STREAMTYPE_SUBTITLES;
    track.language = info.lang;
    track.label = info.label;
    track.codecs = info.codecs;
    for (const TrackDescriptor& role : info.roles) track.roles.push_back(role.value);
    for (const TrackDescriptor& a : info.accessibility) track.accessibility.push_back(a.value);
    // Clamped before the cast, as a larger uint32 would turn negative in the int32 field.
    track.channels = static_cast<int32_t>(std::min<uint32_t>(info.channels, INT32_MAX));
    track.sampleRate = static_cast<int32_t>(std::min<uint32_t>(info.samplingRate, INT32_MAX));
    // Both parts must be nonzero: 30000/1001 gives about 29.97, while a missing part leaves the
    // field at its default.
    if (info.frameRateNumerator != 0 && info.frameRateDenominator != 0) {
        track.frameRate = static_cast<double>(info.frameRateNumerator) / info.frameRateDenominator;
    }
    track.playable = !playable.repParams.empty();
    if (track.playable) {
        // Playable sets list the rates that can really be delivered; the others fall back to the
        // MPD's ladder, so the player still sees what they offered.
        track.bandwidths = playable.bandwidths;
    } else {
        for (const TrackRung& rung : info.ladder) track.bandwidths.push_back(rung.bandwidth);
    }
    return track;
}

}  // namespace

uint32_t TrackSelection::streamsOf(const AdaptationMeta& set) {
    switch (AdaptationChoice::kindOf(set)) {
        case MIME_VIDEO: return DASHStreamTypes::STREAMTYPE_VIDEO;
        case MIME_AUDIO: return DASHStreamTypes::STREAMTYPE_AUDIO;
        case MIME_VIDEO_AUDIO:
            return static_cast<uint32_t>(DASHStreamTypes::STREAMTYPE_VIDEO) | DASHStreamTypes::STREAMTYPE_AUDIO;
        default: break;
    }
    return AdaptationChoice::isText(set) ? static_cast<uint32_t>(DASHStreamTypes::STREAMTYPE_SUBTITLES) : 0u;
}

void TrackSelection::describe(const std::vector<TrackInfo>& infos, const PeriodMeta& playable) {
    std::vector<Track> tracks;
    std::vector<uint32_t> streams;
    for (const TrackInfo& info : infos) {
        // The index becomes the track's int32 id, so it must fit one as well as name a set of the
        // period.
        if (info.adaptationIndex >= playable.adaptationMetas.size() || info.adaptationIndex > INT32_MAX) continue;
        const AdaptationMeta& set = playable.adaptationMetas[info.adaptationIndex];
        // The kind as the MPD says it: a set whose representations were
        // all dropped still lists as what it is.
        AdaptationMeta kindOnly = set;
        if (kindOnly.repParams.empty()) {
            RepParams rep;
            rep.streamType = streamTypeOfKind(info.classification.kind);
            kindOnly.repParams.push_back(rep);
        }
        const uint32_t fills = streamsOf(kindOnly);
        if (fills == 0) continue;  // images and the unclassified: nothing to choose
        tracks.push_back(trackOf(info, set, fills));
        streams.push_back(fills);
    }
    // The lists are built before the lock is taken, so readers wait just for the swap. Both change
    // together because mStreams[i] belongs to mTracks[i].
    std::lock_guard<std::mutex> lock(mLock);
    mTracks = std::move(tracks);
    mStreams = std::move(streams);
    // Ids are set indices within one period; an old choice would mark an unrelated set of the new
    // one.
    mSelected.clear();
    mDescribed = true;
}

void TrackSelection::noteSelected(uint32_t stream, int32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    mSelected[stream] = id;
}

status_t TrackSelection::tracks(std::vector<Track>* out) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mDescribed) return NO_INIT;
    *out = mTracks;
    // Selection is worked out on the caller's copy at each read, so noteSelected need not touch
    // mTracks.
    for (size_t i = 0; i < out->size(); ++i) {
        Track& track = (*out)[i];
        track.selected = false;
        for (const auto& entry : mSelected) {
            // The stream must be one the set fills and the id must match. A video and audio set 2
            // stays selected while either stream plays it, even if audio has moved to set 3. A
            // noted -1 matches no track, as ids start at 0.
            if ((mStreams[i] & entry.first) != 0 && entry.second == track.id) track.selected = true;
        }
    }
    return OK;
}

// `described` is written on every path, while `track` and `streams` are left alone when nothing
// matches. The selected flag is not worked out here, unlike in tracks().
bool TrackSelection::find(int32_t id, Track* track, uint32_t* streams, bool* described) const {
    std::lock_guard<std::mutex> lock(mLock);
    *described = mDescribed;
    for (size_t i = 0; i < mTracks.size(); ++i) {
        if (mTracks[i].id != id) continue;
        *track = mTracks[i];
        *streams = mStreams[i];
        return true;
    }
    return false;
}

int32_t TrackSelection::selectedOf(uint32_t stream) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mSelected.find(stream);
    // A stream never noted since describe and one noted as -1 read the same.
    return it != mSelected.end() ? it->second : -1;
}

}  // namespace android
