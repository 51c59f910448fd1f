#pragma once
// A live origin in the test's own process (cpp-httplib on a loopback port)
// whose clock the test sets. It writes a dynamic MPD for its clock on
// every request, serves 1 s video segments only once they are complete on
// that clock (404 before), tells its time at /time (the MPD's UTCTiming,
// http-xsdate), and breaks MPD requests for a while when told to. Every
// request is logged with the origin's time, so a test checks when the
// session asked for what.
//
// Timed events: the MPD lists the events added with addMpdEvent (period
// 0's EventStreams), and a segment carries those added for it with
// addInbandEvent as 'emsg' boxes before its first fragment; the video set
// declares the schemes of Options::inbandEventStreams.
//
//   /live.mpd               the MPD
//   /time                   the origin's clock, an xs:dateTime
//   /eE/init.m4s            initialization segment (E: the epoch, one per
//   /eE/pP-N.m4s            availability start); segment number N of period P
//   /eE/audio-init.m4s, /eE/aP-N.m4s  the same of the audio set (Options::audio)
//
// Segment number startNumber + k of a period starts k seconds after the
// period's start: its frames carry that presentation time (decode time k
// seconds, presentationTimeOffset 0), so unit times are seconds since the
// availability start.
//
// Threads: the server answers on threads of its own; every public member
// may be called from any thread.
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace dashtest {

struct OriginRequest {
    std::string path;
    double at = 0;      // the origin's clock, seconds since the availability start
    int status = 0;
};

class LiveOrigin {
public:
    enum class ManifestFault { kUnavailable, kReset, kTruncated };

    struct Options {
        // SegmentTimeline (a sliding window of S entries, startNumber
        // moving with it), or SegmentTemplate@duration with $Number$ (the
        // MPD's bytes then never change).
        bool timeline = false;
        // The timeline's one S entry repeats without end (r = -1): the
        // segments complete by the reader's now.
        bool openRepeat = false;
        // Period starts, seconds from the availability start; each period
        // ends where the next starts, the last is open.
        std::vector<double> periodStarts{0};
        // Attributes of the MPD element; "" leaves one out.
        std::string minimumUpdatePeriod = "PT1S";
        std::string suggestedPresentationDelay;
        std::string timeShiftBufferDepth = "PT8S";
        std::string minBufferTime = "PT1S";
        // Announce /time as the MPD's UTCTiming.
        bool utcTiming = true;
        uint64_t startNumber = 1;
        // A segment is served this long after it is complete (an origin
        // that publishes late; 404 until then).
        double lateSecs = 0;
        // InbandEventStream declarations of the video set: (schemeIdUri,
        // value; "" leaves the value out).
        std::vector<std::pair<std::string, std::string>> inbandEventStreams;
        // The SegmentTemplate's availabilityTimeOffset (0 leaves it out): a
        // segment is served that long before it is complete.
        double availabilityTimeOffset = 0;
        // A ServiceDescription element written into the MPD as it stands
        // ("" for none).
        std::string serviceDescription;
        // A period that ended more than this long before the live edge is
        // left out of the MPD (as origins drop the Periods that left the
        // window); negative: every period stays.
        double dropPeriodsAfterSecs = -1;
        // An audio set too (AAC, 48 kHz; segments of about 1 s on the same
        // timeline, with the same availabilityTimeOffset):
        //   /eE/audio-init.m4s, /eE/aP-N.m4s
        bool audio = false;
        // The audio segments are sent at this rate (bytes per second; 0:
        // at once): a slow path for audio alone.
        int64_t audioBytesPerSecond = 0;
        // The video segments likewise (0: at once).
        int64_t videoBytesPerSecond = 0;
        // A second video representation ("v2") that declares this
        // bandwidth (0: none): the same media under the same URLs, so that
        // the representation choice shows in the session's statistics.
        uint32_t secondVideoBandwidth = 0;
    };

    // A timed event: in the MPD (an Event of period 0's EventStream of its
    // scheme and value, timescale 1000) or inband (an 'emsg' version 1,
    // timescale 1000, before the first fragment of one segment).
    struct TimedEvent {
        std::string schemeIdUri;
        std::string value;
        uint32_t id = 0;
        double timeSecs = 0;       // since the availability start
        double durationSecs = -1;  // -1: none (inband: unknown)
        std::string data;
    };

    // `availabilityStartUtc`: the availability start (UTC seconds);
    // `nowUtc`: the origin's clock now, which then runs on in real time.
    LiveOrigin(const Options& options, double availabilityStartUtc, double nowUtc);
    ~LiveOrigin();
    LiveOrigin(const LiveOrigin&) = delete;
    LiveOrigin& operator=(const LiveOrigin&) = delete;

    bool ok() const { return mPort > 0 && !mSegment.empty(); }
    std::string url(const std::string& path = "/live.mpd") const;

    // The origin's clock: UTC seconds, and seconds since the availability
    // start of the current epoch.
    double nowUtc() const;
    double liveSeconds() const;
    double segmentSeconds() const { return 1.0; }
    // The origin's clock jumps by `seconds` (forward when positive), as a
    // server whose clock was corrected; it runs on in real time.
    void shiftClock(double seconds);

    // A new availability start: a new epoch (new segment paths) that the
    // MPD describes from now on.
    void setAvailabilityStart(double utc);
    // The encoder restarts now: a new epoch whose availability start is
    // now (numbers from startNumber again), and the segments of the old
    // epochs are gone (404).
    void restartEncoder();

    // The writer is away from live time `fromSecs` to `toSecs` (seconds
    // since the current availability start; the span may lie ahead, so
    // that a test need not wait for it): the segments that would have been
    // complete meanwhile are never written (404 for good), and it goes on
    // with the segment after, on the same timeline.
    void pauseWriter(double fromSecs, double toSecs);

    // MPD requests fail for the next `seconds` of the origin's clock.
    void failManifests(ManifestFault fault, double seconds);
    // The next `count` MPD requests are held `seconds` (real time) before
    // the origin answers them, nothing sent meanwhile (an origin that
    // stalls); the MPD is then written for the time of the answer. The
    // origin's destruction ends a hold at once.
    void stallManifests(double seconds, int count = 1);
    // MPD requests that are being held now.
    int stalledNow() const;

    // The presentation ends with the last segment complete now: the MPD
    // turns static, with a duration and, as ffmpeg writes its last one,
    // without an availability start. The end, seconds since the
    // availability start.
    double endPresentation();

    // The MPD lists `event` from now on.
    void addMpdEvent(const TimedEvent& event);
    // Segment number `number` of period 0 carries `event` from now on.
    void addInbandEvent(uint64_t number, const TimedEvent& event);

    std::vector<OriginRequest> requests() const;
    // Requests whose path contains `part`.
    std::vector<OriginRequest> requestsFor(const std::string& part) const;

    // The MPD the origin would write now.
    std::string manifest() const;

private:
    struct Epoch {
        double availabilityStart;  // UTC seconds
    };
    // A span of the current epoch (live seconds) whose segments were never
    // written.
    struct Outage {
        size_t epoch;
        double from, to;
    };
    std::string manifestLocked(double nowUtc) const;
    std::string periodXml(size_t epoch, size_t p, double live) const;
    // Period 0's EventStreams, from the events added so far.
    std::string eventStreamsXmlLocked() const;
    // Segments of period `p` in all (INT64_MAX for the open one).
    int64_t segmentsOf(size_t p) const;
    double periodEnd(size_t p) const;
    void serveSegment(const std::string& path, double nowUtc, int* status, std::string* body) const;
    void note(const std::string& path, double at, int status);

    const Options mOptions;
    std::string mInit;
    std::string mSegment;
    uint32_t mTimescale = 0;
    std::string mAudioInit;
    std::string mAudioSegment;
    uint32_t mAudioTimescale = 0;
    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;

    mutable std::mutex mLock;
    double mClockBaseUtc;
    int64_t mClockBaseUs;  // steady clock at mClockBaseUtc
    std::vector<Epoch> mEpochs;
    size_t mFirstLiveEpoch = 0;  // older ones are gone
    std::vector<Outage> mOutages;
    ManifestFault mFault = ManifestFault::kUnavailable;
    double mFaultUntilUtc = 0;
    // stallManifests: requests still to hold, for how long, those held
    // now, and the end of every hold (the destructor).
    int mStallsLeft = 0;
    double mStallSecs = 0;
    int mStalledNow = 0;
    bool mStopping = false;
    std::condition_variable mStallEnd;
    double mEndSecs = INFINITY;  // of the presentation, once it ended
    std::vector<OriginRequest> mRequests;
    std::vector<TimedEvent> mMpdEvents;
    std::vector<std::pair<uint64_t, std::string>> mInbandBoxes;  // segment number, 'emsg'
};

// An xs:dateTime with milliseconds for UTC seconds.
std::string xsDateTime(double utcSeconds);

}  // namespace dashtest
