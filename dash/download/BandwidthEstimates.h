#pragma once
// BandwidthEstimates: the measured rate of each representation a session
// fetched, so that one stream's transfers do not decide another's choice
// (a stream's small audio segments, whose round trips dominate, must not
// drag the video estimate down; an audio origin that is slow must not
// either). A representation's own media segments count for it; one not yet
// fetched takes the estimate of its stream's path: the representation of
// the same stream fetched last (the stream's own connection and origin);
// a stream that fetched nothing yet takes the session's estimate, which
// the caller keeps (every transfer of the session).
//
// A representation's history counts while it is fresh (kFreshUs since its
// last sample): the path it measured may have changed since. A transfer
// abandoned as too slow clears its stream's history (the higher
// representations were measured on a path that just proved slower) and
// leaves the rate it measured for the representation.
//
// Times are the transfers' own, the waits for a growing segment's writer
// left out by the caller. `nowUs` is the monotonic clock, passed in so a
// test steps it.
//
// Threads: any; one mutex guards the table.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/datasource/BandwidthEstimator.h"
#include "mpd/MpdTypes.h"

namespace android {

class BandwidthEstimates {
public:
    static constexpr int64_t kFreshUs = 30000000;

    // The representation as the estimates know it: its stream (media type)
    // and its identity within the stream's set, the same in every copy of
    // the metadata ("" for none).
    static std::string keyOf(const RepParams& rep);

    // A media segment of `key` came: `bytes` in `us`.
    void note(const std::string& key, int64_t bytes, int64_t us, int64_t nowUs);
    // A transfer of `key` was abandoned as too slow after `bytes` in `us`.
    void noteAbandoned(const std::string& key, int64_t bytes, int64_t us, int64_t nowUs);

    enum class Basis {
        kNone,            // nothing of the stream: the caller's estimate
        kRepresentation,  // the representation's own transfers
        kStream,          // those of the stream's representation fetched last
    };
    // The estimate for representation `index` of `set` (bits per second).
    Basis estimate(const AdaptationMeta& set, size_t index, int64_t nowUs, int32_t* bps) const;

private:
    struct History {
        BandwidthEstimator rate;
        int64_t lastUs = 0;
        uint64_t order = 0;  // of its last sample, across the table
    };
    static std::string streamOf(const std::string& key);
    bool freshLocked(const std::string& key, int64_t nowUs, int32_t* bps) const;

    mutable std::mutex mLock;
    std::map<std::string, std::unique_ptr<History>> mHistory;
    uint64_t mOrder = 0;
};

}  // namespace android
