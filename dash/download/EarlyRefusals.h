#pragma once
// EarlyRefusals: what the session has learnt of each origin (scheme, host
// and port of a segment URL) about segments asked for before their end on
// the strength of an availabilityTimeOffset. An origin that announces an
// offset but writes each segment whole (ffmpeg's DASH muxer writing files)
// answers such a request 404 until the segment's end; the stream that finds
// out waits half a second for it. The other streams of the session on the
// same origin learn it from here and never pay that wait:
//
//   kUnknown  nothing known: the first stream to ask early probes;
//   kProbing  one stream's early request is out: the others wait for its
//             answer (a moment when the origin keeps its offset) instead
//             of asking early themselves, until the probe ends or
//             kProbeSecs have passed (a stream that stopped meanwhile);
//   kKept     an early request was served: everyone asks early;
//   kRefused  an early request was refused: everyone asks at segment ends.
//
// Threads: any; one mutex guards the table.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace android {

class EarlyRefusals {
public:
    enum class Verdict {
        kEarly,  // ask early (the origin keeps its offset, or the caller probes it)
        kWait,   // another stream probes the origin: look again soon
        kAtEnd,  // the origin refuses early requests: ask at the segment's end
    };
    // A probe that has not been answered after this long is given up.
    static constexpr double kProbeSecs = 1.0;

    // "http://host:port" (scheme and host in lower case, the scheme's port
    // when none is given) of an http(s) URL; "" for any other.
    static std::string originOf(const std::string& url);

    // May stream `who` ask for a segment of `url` early, at monotonic
    // `nowUs`? An origin nothing is known of becomes `who`'s probe.
    Verdict ask(const std::string& url, const void* who, int64_t nowUs);
    // An early request to `url` was answered with media: the origin keeps
    // its offset.
    void noteServed(const std::string& url);
    // An early request to `url` was refused (404 before the segment's end).
    void noteRefused(const std::string& url);
    bool refuses(const std::string& url) const;

private:
    enum class State { kUnknown, kProbing, kKept, kRefused };
    struct Entry {
        State state = State::kUnknown;
        const void* prober = nullptr;
        int64_t probeEndUs = 0;
    };
    mutable std::mutex mLock;
    std::map<std::string, Entry> mOrigins;
};

}  // namespace android
