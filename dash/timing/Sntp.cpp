#define LOG_TAG "NTP_TIME"
#include "dash/timing/Sntp.h"

#include <errno.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "dash/timing/SntpHost.h"
#include "dash/timing/SntpPacket.h"
#include "foundation/ALog.h"
#include "foundation/LooperClock.h"
#include "foundation/Properties.h"

namespace android {

namespace {

constexpr size_t kReceiveBufferSize = 4096;

// Unix time, for the exchanges that are given no clock of their own.
class SystemClock final : public LooperClock {
public:
    int64_t nowUs() const override { return sntpSystemClockUs(); }
};

// A non-zero 64-bit value nobody off the path can guess.
uint64_t makeNonce() {
    uint64_t nonce = 0;
    if (getrandom(&nonce, sizeof(nonce), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(nonce))) {
        // No entropy yet (early boot): still unique per request.
        nonce = static_cast<uint64_t>(LooperClock::monotonic().nowUs()) * 0x9E3779B97F4A7C15ULL ^
                static_cast<uint64_t>(sntpSystemClockUs());
    }
    return nonce != 0 ? nonce : 1;
}

class Socket {
public:
    Socket() : mFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (mFd >= 0) ::close(mFd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return mFd; }

private:
    const int mFd;
};

bool setReceiveTimeout(int fd, int64_t timeoutUs) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(timeoutUs % 1000000);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
        ALOGE("fail to set socket timeout %d\n", static_cast<int>(tv.tv_sec));
        return false;
    }
    return true;
}

// Waits until `deadlineUs` on `steady` for the reply to `nonce`.
// Datagrams that do not answer this request are skipped; the server's own
// answer is taken or refused.
status_t awaitReply(int fd, uint64_t nonce, const LooperClock& steady, int64_t deadlineUs, SntpReply* reply) {
    uint8_t buffer[kReceiveBufferSize];
    for (;;) {
        const int64_t remainingUs = deadlineUs - steady.nowUs();
        if (remainingUs <= 0) {
            ALOGE("Error receving sntp response %d\n\n\n", EAGAIN);
            return TIMED_OUT;
        }
        if (!setReceiveTimeout(fd, remainingUs)) return ERROR_IO;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            ALOGE("Error receving sntp response %d\n\n\n", err);
            return (err == EAGAIN || err == EWOULDBLOCK) ? TIMED_OUT : ERROR_IO;
        }
        const char* reason = nullptr;
        const status_t verdict =
                parseSntpReply(buffer, static_cast<size_t>(n), nonce, reply, &reason);
        if (verdict == NAME_NOT_FOUND) {
            ALOGW("ignoring sntp datagram of %zd bytes: %s\n", n, reason);
            continue;
        }
        if (verdict != OK) ALOGE("refusing sntp reply: %s\n", reason);
        return verdict;
    }
}

}  // namespace

std::string sntpDefaultServer() {
    return getProperty(kSntpServerProperty, kSntpDefaultServer);
}

status_t sntpQuery(const std::string& server, int64_t receiveTimeoutMs, SntpSample* sample) {
    return sntpQuery(server, receiveTimeoutMs, sample, SntpClocks());
}

status_t sntpQuery(const std::string& server, int64_t receiveTimeoutMs, SntpSample* sample,
                   const SntpClocks& clocks) {
    static const SystemClock systemClock;
    const LooperClock& steady = clocks.steady != nullptr ? *clocks.steady : LooperClock::monotonic();
    const LooperClock& system = clocks.system != nullptr ? *clocks.system : systemClock;
    std::string host;
    uint16_t port = 0;
    if (!parseSntpServer(server, &host, &port)) {
        ALOGE("Error invalid IP number %s\n", server.c_str());
        return BAD_VALUE;
    }
    in_addr address{};
    if (resolveSntpHost(host, kSntpResolveTimeoutMs, &address) != OK) return NAME_NOT_FOUND;

    Socket socket;
    if (socket.fd() < 0) {
        ALOGE("Error open socket for sntp request!!! %d\n", errno);
        return ERROR_IO;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = address;
    // Connected: the kernel drops datagrams from any other address or port.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
        ALOGE("Error connecting sntp socket %d\n", errno);
        return ERROR_IO;
    }

    const uint64_t nonce = makeNonce();
    uint8_t request[kSntpPacketSize];
    buildSntpRequest(nonce, request);
    // Our side of the exchange is timed on the steady clock and placed on
    // the system clock once, so a clock step in between cannot distort it.
    // The machine's steady clock by default, not the loopers' (a test may
    // step that one): the network takes real time.
    const int64_t sentSystemUs = system.nowUs();
    const int64_t sentSteadyUs = steady.nowUs();
    if (::send(socket.fd(), request, sizeof(request), 0) != static_cast<ssize_t>(sizeof(request))) {
        ALOGE("Error sending sntp requestm %d\n", errno);
        return ERROR_IO;
    }
    SntpReply reply;
    status_t err = awaitReply(socket.fd(), nonce, steady, sentSteadyUs + receiveTimeoutMs * 1000, &reply);
    if (err != OK) return err;

    const int64_t t1 = sentSystemUs;
    const int64_t t4 = sentSystemUs + (steady.nowUs() - sentSteadyUs);
    const int64_t t2 = ntpToUnixUs(reply.receiveTimestamp);
    const int64_t t3 = ntpToUnixUs(reply.transmitTimestamp);
    sample->offsetUs = sntpOffsetUs(t1, t2, t3, t4);
    sample->roundTripUs = sntpRoundTripUs(t1, t2, t3, t4);
    sample->serverTimeUs = t4 + sample->offsetUs;
    sample->stratum = reply.stratum;
    ALOGV("sntp %s: offset %lld us, round trip %lld us, stratum %d\n", server.c_str(),
          static_cast<long long>(sample->offsetUs), static_cast<long long>(sample->roundTripUs),
          reply.stratum);
    return OK;
}

uint32_t sntp_client_request(const char* host) {
    SntpSample sample;
    if (sntpQuery(host != nullptr ? host : "", kSntpReceiveTimeoutMs, &sample) != OK) return 0;
    if (sample.serverTimeUs <= 0) return 0;
    // Unsigned 32-bit seconds, as the callers have always taken them.
    return static_cast<uint32_t>(sample.serverTimeUs / 1000000);
}

int get_current_time(time_t* seconds) {
    const uint32_t now = sntp_client_request(sntpDefaultServer().c_str());
    if (now == 0) {
        ALOGE("no time received \n");
        return 0;
    }
    *seconds = static_cast<time_t>(now);
    char text[32] = {};
    ctime_r(seconds, text);
    ALOGV("current time %s\n", text);
    return 1;
}

}  // namespace android
