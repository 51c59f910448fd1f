#pragma once
// TrackSelection: the tracks of the session's current period as the player
// sees them (DASHLiveSession::Track) and which one each stream plays. The
// looper describes them from the MPD and notes every choice; the player's
// threads read them and ask for a choice.
//
// Threads: describe and noteSelected on the looper; tracks, find and
// selectedOf on any thread (one lock guards the list).
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "dash/session/DASHLiveSession.h"
#include "mpd/MpdTracks.h"
#include "mpd/MpdTypes.h"

namespace android {

class TrackSelection {
public:
    using Track = DASHLiveSession::Track;

    // The stream bit a set of a kind fills (MIME_VIDEO_AUDIO: video and
    // audio); text sets STREAMTYPE_SUBTITLES; 0 for anything else.
    static uint32_t streamsOf(const AdaptationMeta& set);

    // Looper. The tracks of a period: `infos` from the MPD (getTracks),
    // `playable` the period's sets with only what can be delivered
    // (AdaptationChoice::keepPlayable). Clears every selection.
    void describe(const std::vector<TrackInfo>& infos, const PeriodMeta& playable);
    // Looper. `stream` now plays set `id` of the period (-1: none).
    void noteSelected(uint32_t stream, int32_t id);

    // NO_INIT before describe.
    status_t tracks(std::vector<Track>* out) const;
    // The track `id` and the streams its set fills; false when there is
    // none (or nothing is described yet: *described false).
    bool find(int32_t id, Track* track, uint32_t* streams, bool* described) const;
    // The set `stream` plays, -1 for none.
    int32_t selectedOf(uint32_t stream) const;

private:
    mutable std::mutex mLock;
    bool mDescribed = false;
    std::vector<Track> mTracks;
    std::vector<uint32_t> mStreams;  // per track: the streams its set fills
    std::map<uint32_t, int32_t> mSelected;
};

}  // namespace android
