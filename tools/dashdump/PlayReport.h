#pragma once
// What `dashdump play` tells about each stream: the totals of the units it
// pulled, the progress line while it plays and the summary at the end.
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "dash/session/DASHLiveSession.h"
#include "tools/dashdump/PlayWriters.h"

namespace dashdump {

struct TrackReport {
    TrackReport(const char* trackName, android::DASHLiveSession::StreamType streamType)
        : name(trackName), type(streamType) {}

    void add(int64_t timeUs, size_t size) {
        if (units == 0) firstUs = spanFromUs = timeUs;
        lastUs = timeUs;
        ++units;
        bytes += size;
        lastUnitAt = std::chrono::steady_clock::now();
    }
    // The media taken since the start, or since the last seek.
    int64_t spanUs() const { return units == 0 ? 0 : lastUs - spanFromUs; }

    const char* name;
    android::DASHLiveSession::StreamType type;
    bool present = false;
    bool ended = false;
    bool limitReached = false;  // --duration: as much as was asked for
    android::status_t finalStatus = android::OK;
    uint64_t units = 0;
    uint64_t bytes = 0;
    int64_t firstUs = 0;
    int64_t lastUs = 0;
    std::chrono::steady_clock::time_point lastUnitAt;  // when the last unit came
    int64_t spanFromUs = 0;
    // A seek was made and its first unit has not come yet; how long after
    // the last seekTo call its first unit came (-1: no seek).
    bool awaitingSeek = false;
    int64_t seekToFirstUnitUs = -1;
    android::sp<android::AMessage> format;
    std::unique_ptr<StreamFileWriter> writer;
    // The track the stream played at the end (PlayTracks.h): its text and
    // fields; empty when the session names none.
    std::string trackText;
    nlohmann::json trackFields;
    // "decrypted" or "encrypted" (handed out as stored) for an encrypted
    // stream, with its scheme; "" for a clear one.
    std::string protection;
    std::string scheme;
};

// A live presentation: how far behind the live edge (the presentation time
// being produced, on the server's clock) playback is. startBehindUs: the
// first unit against the live edge when the session was prepared (where
// the session placed the start); firstUnitBehindUs: when the player got
// that unit (after the buffering gate); endBehindUs: the last unit at the
// end.
struct LiveReport {
    bool live = false;
    int64_t preparedEdgeUs = 0;
    int64_t startBehindUs = 0;
    int64_t firstUnitBehindUs = 0;
    int64_t endBehindUs = 0;
};

// The fields of a stream format, for a "format" line.
nlohmann::json formatFields(const char* track, const android::sp<android::AMessage>& format);

// "  12.3 / 60.0 s  buffered audio 4.1 s video 4.0 s  41.2 Mb/s  video 1920x1080 8000 kb/s";
// live: "  3600.2 s live, 3.1 s behind  buffered ..."
std::string progressLine(const TrackReport* tracks, size_t count,
                         const android::DASHLiveSession::Stats& stats, int64_t durationUs);

// Units and bytes per stream, media duration, wall time, download rate and
// the representations used, and for a live presentation the distances
// behind the live edge and the MPD refreshes; one JSON line with `json`.
void printSummary(std::ostream& out, bool json, const std::string& url, const TrackReport* tracks,
                  size_t count, const android::DASHLiveSession::Stats& stats, double wallSecs,
                  const LiveReport& live);

}  // namespace dashdump
