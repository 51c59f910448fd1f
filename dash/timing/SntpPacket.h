#pragma once
// The SNTP packet (RFC 4330): building the client request and judging the
// server's reply. Pure functions, no I/O.
//
// Timestamps on the wire are 64-bit NTP fixed point (seconds since
// 1900-01-01 in the high 32 bits, binary fraction in the low 32). The
// library works in Unix microseconds; the conversions below handle the
// 2036 wrap of the seconds field as RFC 4330 section 3 says.
#include <cstddef>
#include <cstdint>

#include "foundation/Errors.h"

namespace android {

constexpr size_t kSntpPacketSize = 48;
// Leap indicator 0, version 3, mode 3 (client).
constexpr uint8_t kSntpRequestHeader = 0x1B;

// What a reply tells, once accepted.
struct SntpReply {
    int stratum = 0;
    uint64_t receiveTimestamp = 0;   // t2, NTP format (the transmit one if the server left it 0)
    uint64_t transmitTimestamp = 0;  // t3, NTP format
};

// Fills `packet` (kSntpPacketSize bytes) with a client request whose
// transmit timestamp field carries `nonce`. The server copies that field
// into its reply's originate field, which ties the reply to this request; a
// random nonce also hides the client's clock.
void buildSntpRequest(uint64_t nonce, uint8_t* packet);

// Accepts a reply to the request that carried `nonce` (RFC 4330 section
// 5): at least kSntpPacketSize bytes, originate == nonce, mode 4 (server),
// stratum 1 to 15, leap indicator not 3 (clock unsynchronised), transmit
// timestamp not zero.
//   OK              accepted; `reply` filled.
//   NAME_NOT_FOUND  not an answer to this request (short, or another
//                   originate): keep waiting for the real one.
//   ERROR_MALFORMED the server's answer, but unusable (wrong mode, kiss of
//                   death, unsynchronised, no time); `*reason` says why.
status_t parseSntpReply(const uint8_t* data, size_t size, uint64_t nonce, SntpReply* reply,
                        const char** reason);

// NTP timestamp <-> Unix microseconds. Seconds fields with the top bit
// clear are taken to be in era 1 (from 2036-02-07 on).
int64_t ntpToUnixUs(uint64_t ntp);
uint64_t unixUsToNtp(int64_t unixUs);

// Offset of the server's clock to ours and the round trip, from the four
// times of one exchange (RFC 4330 section 5), all in Unix microseconds:
// t1 request sent and t4 reply received on our clock, t2 request received
// and t3 reply sent on the server's.
// The system clock as Unix microseconds: the clock every offset is
// measured against.
int64_t sntpSystemClockUs();

int64_t sntpOffsetUs(int64_t t1, int64_t t2, int64_t t3, int64_t t4);
int64_t sntpRoundTripUs(int64_t t1, int64_t t2, int64_t t3, int64_t t4);

}  // namespace android
