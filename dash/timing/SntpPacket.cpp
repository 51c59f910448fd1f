/*
 * Builds the SNTP request, judges the reply and does the clock arithmetic of one exchange.
 * sntpQuery sends what buildSntpRequest wrote, awaitReply hands each datagram to parseSntpReply
 * with the same nonce, and the accepted timestamps pass through ntpToUnixUs into sntpOffsetUs and
 * sntpRoundTripUs. No state is kept here, so the caller must hold the nonce until the reply is
 * judged.
 */
#include "dash/timing/SntpPacket.h"

#include <chrono>
#include <cstring>

namespace android {

namespace {

// Seconds from 1900-01-01 (the NTP epoch) to 1970-01-01.
constexpr int64_t kNtpToUnixSeconds = 2208988800LL;
constexpr int64_t kEraSeconds = 1LL << 32;
constexpr int64_t kMicros = 1000000;

// Field offsets of the packet.
constexpr size_t kStratumOffset = 1;
constexpr size_t kOriginateOffset = 24;
constexpr size_t kReceiveOffset = 32;
constexpr size_t kTransmitOffset = 40;

constexpr int kModeServer = 4;
constexpr int kLeapUnsynchronised = 3;

uint64_t readBE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

void writeBE64(uint64_t v, uint8_t* p) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// Rounds toward minus infinity where C++ division rounds toward zero, so times before 1970 keep a
// microsecond part of 0 to 999999: -1 us becomes second -1 plus 999999 us.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

void buildSntpRequest(uint64_t nonce, uint8_t* packet) {
    memset(packet, 0, kSntpPacketSize);
    packet[0] = kSntpRequestHeader;
    writeBE64(nonce, packet + kTransmitOffset);
}

status_t parseSntpReply(const uint8_t* data, size_t size, uint64_t nonce, SntpReply* reply,
                        const char** reason) {
    *reason = nullptr;
    // Must come first: the reads below reach up to byte 47.
    if (size < kSntpPacketSize) {
        *reason = "short reply";
        return NAME_NOT_FOUND;
    }
    // Checked before the other fields, because a mismatch makes awaitReply go on waiting while the
    // refusals below end the exchange.
    if (readBE64(data + kOriginateOffset) != nonce) {
        *reason = "originate timestamp does not match the request";
        return NAME_NOT_FOUND;
    }
    const int leap = data[0] >> 6;
    const int mode = data[0] & 0x7;
    const int stratum = data[kStratumOffset];
    const uint64_t transmit = readBE64(data + kTransmitOffset);
    if (mode != kModeServer) {
        *reason = "not a server reply (mode)";
    } else if (stratum == 0) {
        // Kiss of death: the server asks us not to use this reply (its
        // reference id holds the reason: RATE, DENY, ...).
        *reason = "kiss of death (stratum 0)";
    } else if (stratum > 15) {
        *reason = "server not synchronised (stratum above 15)";
    } else if (leap == kLeapUnsynchronised) {
        *reason = "server clock not synchronised (leap indicator 3)";
    } else if (transmit == 0) {
        *reason = "no transmit timestamp";
    }
    if (*reason != nullptr) return ERROR_MALFORMED;

    reply->stratum = stratum;
    reply->transmitTimestamp = transmit;
    const uint64_t receive = readBE64(data + kReceiveOffset);
    // A minimal server may leave the receive time out; its transmit time is
    // then the best estimate of both.
    reply->receiveTimestamp = receive != 0 ? receive : transmit;
    return OK;
}

int64_t ntpToUnixUs(uint64_t ntp) {
    int64_t seconds = static_cast<int64_t>(ntp >> 32);
    // A clear top bit is read as a wrapped count: seconds field 0 becomes 4294967296 - 2208988800
    // = 2085978496 Unix seconds.
    if ((seconds & 0x80000000LL) == 0) seconds += kEraSeconds;
    const uint64_t fraction = ntp & 0xFFFFFFFFULL;
    const int64_t micros = static_cast<int64_t>((fraction * kMicros) >> 32);
    return (seconds - kNtpToUnixSeconds) * kMicros + micros;
}

// For 1 us the fraction is 4295, which converts back to 1; rounded down to 4294 it would come back
// as 0.
uint64_t unixUsToNtp(int64_t unixUs) {
    const int64_t unixSeconds = floorDiv(unixUs, kMicros);
    const int64_t micros = unixUs - unixSeconds * kMicros;
    const uint64_t seconds = static_cast<uint64_t>(unixSeconds + kNtpToUnixSeconds) & 0xFFFFFFFFULL;
    // Rounded up so that ntpToUnixUs gives the same microsecond back.
    const uint64_t fraction = ((static_cast<uint64_t>(micros) << 32) + kMicros - 1) / kMicros;
    return (seconds << 32) | fraction;
}

int64_t sntpSystemClockUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Averaging both directions cancels equal network delays: t1 = 1000, t2 = 6050, t3 = 6060, t4 =
// 1110 give (5050 + 4950) / 2 = 5000.
int64_t sntpOffsetUs(int64_t t1, int64_t t2, int64_t t3, int64_t t4) {
    return ((t2 - t1) + (t3 - t4)) / 2;
}

// Each difference stays on one clock, so the offset drops out: the same times give 110 - 10 = 100.
int64_t sntpRoundTripUs(int64_t t1, int64_t t2, int64_t t3, int64_t t4) {
    return (t4 - t1) - (t3 - t2);
}

}  // namespace android
