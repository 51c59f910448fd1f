#pragma once
// The clock of a live presentation's server, as the offset to the system
// clock. Sources, in this order:
//   1. the MPD's UTCTiming entries, in document order, those whose scheme
//      is supported:
//        urn:mpeg:dash:utc:http-xsdate:2014  GET, body is an xs:dateTime
//        urn:mpeg:dash:utc:http-iso:2014     GET, body is ISO 8601
//        urn:mpeg:dash:utc:direct:2014       the value is an xs:dateTime
//        urn:mpeg:dash:utc:http-head:2014    the Date header of a GET
//        urn:mpeg:dash:utc:http-ntp:2014     GET, body is a 64-bit NTP
//                                            timestamp (8 bytes)
//        urn:mpeg:dash:utc:ntp:2014, urn:mpeg:dash:utc:sntp:2014
//                                            SNTP to the value's host[:port]
//      (the same schemes ending in ":2012" are taken as well). A value may
//      list several URLs or hosts separated by white space; each is one
//      attempt, and at most kMaxAttempts attempts are made in all;
//   2. SNTP to the default server (setting "media.dash.sntp-server"; an
//      empty value skips this step);
//   3. the system clock (offset 0).
// The first source that answers wins; which one it was is logged (info) and
// returned. Each attempt is bounded: an HTTP request by the attempt
// time-out, an SNTP request by its name lookup and reply time-outs.
//
// Threads: measure() keeps no state; any thread may call it. It blocks the
// caller for the attempts it makes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/RefBase.h"
#include "foundation/datasource/IMediaHTTPService.h"

namespace android {

class ServerClock {
public:
    enum Source {
        SOURCE_HTTP_XSDATE,
        SOURCE_HTTP_ISO,
        SOURCE_DIRECT,
        SOURCE_HTTP_HEAD,
        SOURCE_NTP,           // an ntp or sntp UTCTiming entry
        SOURCE_SNTP_DEFAULT,  // the default SNTP server
        SOURCE_SYSTEM,
        SOURCE_HTTP_NTP,      // last: the values above are kept as they were
    };

    struct Reading {
        int64_t offsetUs = 0;  // server clock minus system clock
        Source source = SOURCE_SYSTEM;
        std::string origin;    // the URL, host or value used; empty for the system clock
        // How far the offset may be off, at most: half the exchange's
        // round trip plus the resolution of the time the server sent; -1
        // when it cannot be known (a direct value, the system clock).
        int64_t uncertaintyUs = -1;

        // The server's time now, as Unix microseconds.
        int64_t serverTimeUs() const;
    };

    // (schemeIdUri, value) of each UTCTiming element, in document order.
    using UTCTimingList = std::vector<std::pair<std::string, std::string>>;

    static constexpr int64_t kDefaultAttemptTimeoutMs = 2000;
    static constexpr int kMaxAttempts = 6;

    // `httpService` (may be null: the http schemes are then skipped) makes
    // the connections of the http schemes; `attemptTimeoutMs` bounds each
    // HTTP attempt.
    explicit ServerClock(const sp<IMediaHTTPService>& httpService,
                         int64_t attemptTimeoutMs = kDefaultAttemptTimeoutMs);

    // The offset from the first source that answers. `documentTimeUs` is the
    // system time (Unix microseconds) at which the MPD holding `timings`
    // arrived, the moment a direct value describes; negative means now.
    Reading measure(const UTCTimingList& timings, int64_t documentTimeUs = -1) const;

    // A short name of the source for logs: "http-xsdate", ..., "system".
    static const char* sourceName(Source source);

    // The system clock, Unix microseconds.
    static int64_t systemTimeUs();

private:
    // One attempt at `item` (a URL, host or time text) of a UTCTiming entry.
    // Each fills the offset and the uncertainty of *reading.
    bool tryEntry(Source source, const std::string& item, int64_t documentTimeUs,
                  Reading* reading) const;
    bool tryHttp(Source source, const std::string& url, Reading* reading) const;
    static bool trySntp(const std::string& server, Reading* reading);

    const sp<IMediaHTTPService> mHTTPService;
    const int64_t mAttemptTimeoutMs;
};

}  // namespace android
