#pragma once
// FetcherHost: what a fetcher asks of its owner, and all it asks. The
// session implements it privately; a test hands a fetcher a small fake.
// Downloads do not pass through here: the fetcher is given the session's
// Downloader.
//
// Lifetime: the fetcher holds the host, never its owner: the session's host
// refers to the session without holding it and is detached when the
// session goes (its calls then answer as for no session), so that no
// strong reference points back from a fetcher to the session.
//
// Threads: every call comes from the looper thread the fetcher runs on.
#include <cstdint>
#include <vector>

#include "dash/StreamType.h"
#include "dash/extract/ExtractorDecryption.h"
#include "foundation/RefBase.h"
#include "dash/SessionSettings.h"
#include "mpd/MpdTypes.h"
#include "piffss/PiffEvent.h"

namespace android {

class FetcherHost : public RefBase {
public:

    // The settings the session was made with.
    virtual SessionSettings settings() const = 0;
    // How much media a fetcher keeps queued ahead of the player.
    virtual int64_t bufferAheadUs() const = 0;
    // The presentation's duration (µs; -1 for a live or unknown one).
    virtual int64_t durationUs() const = 0;
    // The representation of `adaptation` to fetch next, by the measured
    // bandwidth; -1 for an empty list.
    virtual int32_t getBandwidthIndex(const AdaptationMeta& adaptation) = 0;

    // A file without a segment index plays: no position can be found in it.
    virtual void noteNotSeekable() = 0;
    // The fetcher starts (true) or stops (false) waiting for room in its
    // queues.
    virtual void noteWaitingForRoom(bool waiting) = 0;
    // The fetcher of `streamMask` fetches from `rep`.
    virtual void noteRepresentation(uint32_t streamMask, const DASHStreamTypes::Representation& rep) = 0;
    // Inband events the fetcher of `streamMask` found in its segments, of
    // schemes its representation declares, times on the presentation
    // timeline. The same event may come from every fetcher and again after
    // a seek or a switch: the owner keeps one of each.
    virtual void noteInbandEvents(uint32_t streamMask, const std::vector<PiffEvent>& events) {
        (void)streamMask;
        (void)events;
    }

    // How the demuxer of the fetcher of `streamMask`, which plays adaptation
    // set `adaptationIndex` of period `periodIndex` first, treats encrypted
    // samples. By default they come out as stored (passthrough).
    virtual ExtractorDecryption decryptionFor(uint32_t streamMask, int32_t periodIndex, int32_t adaptationIndex) {
        (void)streamMask;
        (void)periodIndex;
        (void)adaptationIndex;
        return ExtractorDecryption();
    }

    // The server's clock of a live presentation now (Unix µs), kept in step
    // with the server by the owner; false when the owner keeps none (the
    // fetcher then counts on from the time it was given in updateMpd).
    virtual bool serverTimeUs(int64_t* us) const {
        (void)us;
        return false;
    }

    // How far ahead of the server's that clock may be now (µs), by what
    // the owner measured; false when it does not know.
    virtual bool serverClockUncertaintyUs(int64_t* us) const {
        (void)us;
        return false;
    }

protected:
    ~FetcherHost() override = default;
};

}  // namespace android
