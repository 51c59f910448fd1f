// Finds the offset between a server's clock and the system clock by trying time sources one at a
// time. measure() maps each scheme URN to a Source through a table, splits the value into items
// and hands each to tryEntry(), which reads a direct value itself or passes the item to tryHttp()
// or trySntp(). An attempt writes the reading's offset and uncertainty only when it succeeds, and
// measure() then adds the source and origin. The default SNTP server and the system clock come
// last.
#define LOG_TAG "ServerClock"
#include "dash/timing/ServerClock.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include <sstream>

#include "dash/timing/ServerClockDates.h"
#include "dash/timing/ServerClockHttp.h"
#include "dash/timing/Sntp.h"
#include "dash/timing/SntpPacket.h"
#include "foundation/ALog.h"

namespace android {

namespace {

struct SchemeEntry {
    const char* uri;
    ServerClock::Source source;
};

// Each URN is written out whole because the lookup compares full strings, so a scheme year that
// has no row counts as unsupported. The ntp and sntp URNs share one Source, as both are answered
// by an SNTP query.
const SchemeEntry kSchemes[] = {
        {"urn:mpeg:dash:utc:http-xsdate:2014", ServerClock::SOURCE_HTTP_XSDATE},
        {"urn:mpeg:dash:utc:http-iso:2014", ServerClock::SOURCE_HTTP_ISO},
        {"urn:mpeg:dash:utc:direct:2014", ServerClock::SOURCE_DIRECT},
        {"urn:mpeg:dash:utc:http-head:2014", ServerClock::SOURCE_HTTP_HEAD},
        {"urn:mpeg:dash:utc:ntp:2014", ServerClock::SOURCE_NTP},
        {"urn:mpeg:dash:utc:sntp:2014", ServerClock::SOURCE_NTP},
        {"urn:mpeg:dash:utc:http-ntp:2014", ServerClock::SOURCE_HTTP_NTP},
        {"urn:mpeg:dash:utc:http-xsdate:2012", ServerClock::SOURCE_HTTP_XSDATE},
        {"urn:mpeg:dash:utc:http-iso:2012", ServerClock::SOURCE_HTTP_ISO},
        {"urn:mpeg:dash:utc:direct:2012", ServerClock::SOURCE_DIRECT},
        {"urn:mpeg:dash:utc:http-head:2012", ServerClock::SOURCE_HTTP_HEAD},
        {"urn:mpeg:dash:utc:ntp:2012", ServerClock::SOURCE_NTP},
        {"urn:mpeg:dash:utc:sntp:2012", ServerClock::SOURCE_NTP},
};

// URNs are compared ignoring case (RFC 8141).
bool schemeSource(const std::string& uri, ServerClock::Source* source) {
    for (const SchemeEntry& entry : kSchemes) {
        if (strcasecmp(uri.c_str(), entry.uri) == 0) {
            *source = entry.source;
            return true;
        }
    }
    return false;
}

// Runs of white space count as one separator, so an empty or blank value gives no items and uses
// up no attempt.
std::vector<std::string> splitOnWhiteSpace(const std::string& value) {
    std::vector<std::string> items;
    std::istringstream in(value);
    std::string item;
    while (in >> item) items.push_back(item);
    return items;
}

std::string trimmed(const std::string& text) {
    const char* kSpace = " \t\r\n";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// An http-ntp body: the 64-bit NTP timestamp of the server's transmit
// time, big-endian (32 bits of seconds since 1900, 32 of fraction), and
// nothing else.
bool parseNtpTimestampBody(const std::string& body, int64_t* unixUs) {
    if (body.size() != 8) return false;
    uint64_t value = 0;
    // The bytes are taken as unsigned char so that one above 0x7F is not sign-extended over the
    // bytes already shifted in. Example: 00 00 00 01 80 00 00 00 becomes 0x180000000, which is 1.5
    // seconds in this format.
    for (unsigned char c : body) value = value << 8 | c;
    if (value == 0) return false;  // an unset timestamp
    *unixUs = ntpToUnixUs(value);
    return true;
}

bool parseBodyTime(ServerClock::Source source, const std::string& body, int64_t* unixUs) {
    // The NTP body is binary and must not be trimmed: a first or last byte of 0x20 or 0x0A is part
    // of the timestamp, not white space.
    if (source == ServerClock::SOURCE_HTTP_NTP) return parseNtpTimestampBody(body, unixUs);
    const std::string text = trimmed(body);
    return source == ServerClock::SOURCE_HTTP_ISO ? parseIso8601DateTime(text, unixUs)
                                                  : parseXsDateTime(text, unixUs);
}

// The resolution of a time sent as text: one unit of the last digit of
// its seconds ("...T00:00:00.123Z": 1 ms), a whole second without a
// fraction.
int64_t timeTextResolutionUs(const std::string& text) {
    // The fraction follows the seconds, in the time part (after the 'T'),
    // with a point or a comma (ISO 8601 takes either).
    const size_t time = text.find_first_of("Tt");
    const size_t point = time == std::string::npos ? std::string::npos : text.find_first_of(".,", time);
    if (point == std::string::npos) return 1000000;
    // Each digit divides the unit by ten: "25" after the point gives 10000 us. The loop stops at 1
    // us, the finest step the parsers keep, so further digits cannot bring the result to 0.
    int64_t resolutionUs = 1000000;
    for (size_t i = point + 1; i < text.size() && isdigit(static_cast<unsigned char>(text[i])) && resolutionUs > 1;
         ++i) {
        resolutionUs /= 10;
    }
    return resolutionUs;
}

}  // namespace

int64_t ServerClock::Reading::serverTimeUs() const {
    return systemTimeUs() + offsetUs;
}

// A time-out of zero or less is replaced by the default, so every HTTP attempt gets a positive
// bound.
ServerClock::ServerClock(const sp<IMediaHTTPService>& httpService, int64_t attemptTimeoutMs)
    : mHTTPService(httpService),
      mAttemptTimeoutMs(attemptTimeoutMs > 0 ? attemptTimeoutMs : kDefaultAttemptTimeoutMs) {}

int64_t ServerClock::systemTimeUs() {
    return sntpSystemClockUs();
}

const char* ServerClock::sourceName(Source source) {
    switch (source) {
        case SOURCE_HTTP_XSDATE: return "http-xsdate";
        case SOURCE_HTTP_ISO: return "http-iso";
        case SOURCE_DIRECT: return "direct";
        case SOURCE_HTTP_HEAD: return "http-head";
        case SOURCE_HTTP_NTP: return "http-ntp";
        case SOURCE_NTP: return "ntp";
        case SOURCE_SNTP_DEFAULT: return "sntp default";
        case SOURCE_SYSTEM: return "system";
    }
    return "unknown";
}

ServerClock::Reading ServerClock::measure(const UTCTimingList& timings,
                                          int64_t documentTimeUs) const {
    Reading reading;
    int attempts = 0;
    for (const auto& [scheme, value] : timings) {
        Source source;
        if (!schemeSource(scheme, &source)) {
            ALOGW("time source scheme '%s' is not supported", scheme.c_str());
            continue;
        }
        // A direct value is one time text and is kept whole; splitting it would turn a malformed
        // text with a space into several attempts.
        std::vector<std::string> items = source == SOURCE_DIRECT
                ? std::vector<std::string>{trimmed(value)}
                : splitOnWhiteSpace(value);
        for (const std::string& item : items) {
            // Later items are still walked through so that each one not tried is logged.
            if (attempts == kMaxAttempts) {
                ALOGW("time source %s %s not tried: %d attempts made", sourceName(source),
                      item.c_str(), kMaxAttempts);
                continue;
            }
            ++attempts;
            if (tryEntry(source, item, documentTimeUs, &reading)) {
                reading.source = source;
                reading.origin = item;
                ALOGI("server clock from %s %s: offset %lld us (uncertainty %lld us)", sourceName(source),
                      item.c_str(), static_cast<long long>(reading.offsetUs),
                      static_cast<long long>(reading.uncertaintyUs));
                return reading;
            }
        }
    }
    const std::string server = sntpDefaultServer();
    // This query is outside the kMaxAttempts count, so it is still made after six failed attempts.
    if (!server.empty() && trySntp(server, &reading)) {
        reading.source = SOURCE_SNTP_DEFAULT;
        reading.origin = server;
        ALOGI("server clock from %s %s: offset %lld us", sourceName(SOURCE_SNTP_DEFAULT),
              server.c_str(), static_cast<long long>(reading.offsetUs));
        return reading;
    }
    // Back to the defaults: offset 0, SOURCE_SYSTEM, no origin and an unknown uncertainty.
    reading = Reading();
    ALOGI("server clock from the system clock: no time source answered");
    return reading;
}

bool ServerClock::tryEntry(Source source, const std::string& item, int64_t documentTimeUs,
                           Reading* reading) const {
    switch (source) {
        // The offset is taken against the moment the document arrived, not the time of this call.
        // Example: arrival at 1000 s with a text of 1003 s gives +3 s, even if measure() runs 20 s
        // later.
        case SOURCE_DIRECT: {
            int64_t serverUs = 0;
            if (!parseXsDateTime(item, &serverUs)) {
                ALOGW("direct time source '%s' is not an xs:dateTime", item.c_str());
                return false;
            }
            // When the MPD was written is not known: no bound.
            reading->offsetUs = serverUs - (documentTimeUs >= 0 ? documentTimeUs : systemTimeUs());
            reading->uncertaintyUs = -1;
            return true;
        }
        case SOURCE_NTP:
            return trySntp(item, reading);
        default:
            return tryHttp(source, item, reading);
    }
}

bool ServerClock::tryHttp(Source source, const std::string& url, Reading* reading) const {
    if (mHTTPService == nullptr) {
        ALOGW("time source %s %s skipped: no HTTP service", sourceName(source), url.c_str());
        return false;
    }
    const bool wantBody = source != SOURCE_HTTP_HEAD;
    TimeResponse response;
    status_t err = fetchTimeResponse(mHTTPService, url, wantBody, mAttemptTimeoutMs, &response);
    if (err != OK) {
        ALOGW("time source %s %s failed: %d", sourceName(source), url.c_str(), err);
        return false;
    }
    // The server read its clock somewhere between our request and its
    // answer: the midpoint is the best guess of when.
    const int64_t midpointUs = response.sentUs + (response.receivedUs - response.sentUs) / 2;
    int64_t serverUs = 0;
    int64_t resolutionUs = 0;
    if (wantBody) {
        // The binary timestamp has a fraction far finer than a microsecond, so it adds no
        // resolution error.
        resolutionUs = source == SOURCE_HTTP_NTP ? 0 : timeTextResolutionUs(response.body);
        if (!parseBodyTime(source, response.body, &serverUs)) {
            ALOGW("time source %s %s sent no valid time", sourceName(source), url.c_str());
            return false;
        }
    } else {
        int64_t seconds = 0;
        if (!parseHttpDate(trimmed(response.date), &seconds)) {
            ALOGW("time source %s %s sent a bad Date '%s'", sourceName(source), url.c_str(),
                  response.date.c_str());
            return false;
        }
        // A Date is truncated to the second: its middle is closest on average.
        serverUs = seconds * 1000000 + 500000;
        // Half a second, because serverUs was moved to the middle of the second and the true time
        // lies up to that far on either side.
        resolutionUs = 500000;
    }
    reading->offsetUs = serverUs - midpointUs;
    // Example: sent at 1000000 and received at 1200000, half the round trip is 100000 us. A body
    // with milliseconds then gives 100000 + 1000 = 101000 us, a Date header 100000 + 500000 =
    // 600000 us. Adding 1 before halving rounds an odd round trip up, so the bound is not
    // understated.
    reading->uncertaintyUs = (response.receivedUs - response.sentUs + 1) / 2 + resolutionUs;
    return true;
}

// A failed query leaves *reading untouched. The bound is half the round trip, rounded up, with a
// negative round trip counted as 0: 40001 us gives 20001 us.
bool ServerClock::trySntp(const std::string& server, Reading* reading) {
    SntpSample sample;
    status_t err = sntpQuery(server, kSntpReceiveTimeoutMs, &sample);
    if (err != OK) {
        ALOGW("time source sntp %s failed: %d", server.c_str(), err);
        return false;
    }
    reading->offsetUs = sample.offsetUs;
    // The server's clock was read within the exchange's network time.
    reading->uncertaintyUs = (std::max<int64_t>(sample.roundTripUs, 0) + 1) / 2;
    return true;
}

}  // namespace android
