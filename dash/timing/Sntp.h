#pragma once
// The SNTP client (RFC 4330, client mode over UDP/IPv4): one request, one
// reply, to learn how far the system clock is from a time server's.
//
// Every function keeps no state, may be called from any thread and blocks
// the caller for the name lookup (at most kSntpResolveTimeoutMs) plus the
// wait for the reply (at most kSntpReceiveTimeoutMs by default). Each call
// uses a socket of its own, connected to the server, so datagrams from any
// other address or port never reach it; only a reply that answers our
// request (see parseSntpReply) is taken.
//
// Setting: "media.dash.sntp-server" (environment DASH_MEDIA_DASH_SNTP_SERVER)
// names the default server as "host[:port]".
#include <time.h>

#include <cstdint>
#include <string>

#include "foundation/Errors.h"

namespace android {
class LooperClock;
}

namespace android {

constexpr const char* kSntpServerProperty = "media.dash.sntp-server";
constexpr const char* kSntpDefaultServer = "pool.ntp.org";
constexpr int64_t kSntpReceiveTimeoutMs = 300;
constexpr int64_t kSntpResolveTimeoutMs = 2000;

struct SntpSample {
    int64_t offsetUs = 0;      // server clock minus system clock
    int64_t roundTripUs = 0;   // network time of the exchange, server time excluded
    int64_t serverTimeUs = 0;  // Unix time on the server's clock when the reply arrived
    int stratum = 0;
};

// The default server: the setting, or kSntpDefaultServer.
std::string sntpDefaultServer();

// One exchange with `server` ("host[:port]", port 123 by default), waiting
// at most `receiveTimeoutMs` for the reply.
//   OK               `sample` filled
//   BAD_VALUE        `server` is not "host[:port]"
//   NAME_NOT_FOUND   the host has no IPv4 address
//   TIMED_OUT        no acceptable reply in time
//   ERROR_MALFORMED  the server answered, but not with a usable time
//   ERROR_IO         no socket, or the host refused (ICMP port unreachable)
status_t sntpQuery(const std::string& server, int64_t receiveTimeoutMs, SntpSample* sample);

// The clocks one exchange reads: `steady` times it and bounds the wait,
// `system` (Unix microseconds) places it on the calendar. Null: the
// machine's (LooperClock::monotonic(), the system clock). A test may give one
// SteppedClock for both, stepped by its server, to check the arithmetic
// exactly; each receive is then bounded by the whole timeout.
struct SntpClocks {
    const LooperClock* steady = nullptr;
    const LooperClock* system = nullptr;
};
status_t sntpQuery(const std::string& server, int64_t receiveTimeoutMs, SntpSample* sample,
                   const SntpClocks& clocks);

// The server's current time as Unix seconds (truncated), or 0 when no time
// was received. `host` is "host[:port]" as for sntpQuery; the reply is
// awaited for kSntpReceiveTimeoutMs.
uint32_t sntp_client_request(const char* host);

// Asks the default server. Returns 1 and stores the server's Unix seconds
// in `*seconds`, or returns 0 and leaves `*seconds` untouched.
int get_current_time(time_t* seconds);

}  // namespace android
