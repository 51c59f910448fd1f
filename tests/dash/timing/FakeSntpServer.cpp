#include "FakeSntpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "dash/timing/SntpPacket.h"

namespace android {
namespace testing_sntp {

namespace {

void sleepUs(int64_t us) {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void writeBE64(uint64_t v, uint8_t* p) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

int udpSocket(uint32_t address, uint16_t port, uint16_t* boundPort) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(port);
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    if (boundPort != nullptr) *boundPort = ntohs(addr.sin_port);
    return fd;
}

constexpr uint32_t kLoopback = 0x7F000001;   // 127.0.0.1
constexpr uint32_t kLoopback2 = 0x7F000002;  // 127.0.0.2

}  // namespace

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::NONE: return "none";
        case Fault::WRONG_ORIGINATE: return "wrong originate";
        case Fault::MODE_CLIENT: return "mode 3";
        case Fault::STRATUM_0: return "stratum 0";
        case Fault::STRATUM_16: return "stratum 16";
        case Fault::LEAP_3: return "leap indicator 3";
        case Fault::ZERO_TRANSMIT: return "zero transmit";
        case Fault::SHORT_REPLY: return "47-byte reply";
        case Fault::HEADER_ONLY: return "44-byte reply";
        case Fault::NO_REPLY: return "no reply";
        case Fault::OTHER_PORT: return "reply from another port";
        case Fault::OTHER_HOST: return "reply from another host";
        case Fault::FORGED_THEN_GOOD: return "forged, then good";
    }
    return "?";
}

FakeSntpServer::FakeSntpServer(const FakeSntpOptions& options) : mOptions(options) {
    mFd = udpSocket(kLoopback, 0, &mPort);
    if (mFd >= 0) mThread = std::thread([this] { run(); });
}

FakeSntpServer::~FakeSntpServer() {
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
    if (mFd >= 0) ::close(mFd);
}

std::string FakeSntpServer::server() const {
    return "127.0.0.1:" + std::to_string(mPort);
}

void FakeSntpServer::pass(int64_t us) const {
    if (mOptions.clock != nullptr) {
        mOptions.clock->advance(us);
    } else {
        sleepUs(us);
    }
}

void FakeSntpServer::run() {
    while (!mStop.load()) {
        pollfd p{mFd, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        uint8_t request[512];
        sockaddr_in peer{};
        socklen_t peerLen = sizeof(peer);
        ssize_t n = ::recvfrom(mFd, request, sizeof(request), 0,
                               reinterpret_cast<sockaddr*>(&peer), &peerLen);
        if (n <= 0) continue;
        mRequests.fetch_add(1);
        answer(request, static_cast<size_t>(n), &peer, peerLen);
    }
}

void FakeSntpServer::answer(const uint8_t* request, size_t size, const void* peer,
                            unsigned peerLen) {
    if (size < kSntpPacketSize || mOptions.fault == Fault::NO_REPLY) return;
    pass(mOptions.inboundDelayUs);
    const int64_t systemUs = mOptions.clock != nullptr ? mOptions.clock->nowUs() : sntpSystemClockUs();
    const uint64_t now = mOptions.fixedTimestamp != 0
            ? mOptions.fixedTimestamp
            : unixUsToNtp(systemUs + mOptions.clockOffsetUs);

    uint8_t reply[kSntpPacketSize] = {};
    reply[0] = 0x1C;  // leap 0, version 3, mode 4
    reply[1] = static_cast<uint8_t>(mOptions.stratum);
    memcpy(reply + 24, request + 40, 8);  // originate = the request's transmit
    writeBE64(now, reply + 32);           // receive
    writeBE64(now, reply + 40);           // transmit
    size_t length = sizeof(reply);
    switch (mOptions.fault) {
        case Fault::WRONG_ORIGINATE: reply[31] ^= 0x01; break;
        case Fault::MODE_CLIENT: reply[0] = 0x1B; break;
        case Fault::STRATUM_0: reply[1] = 0; memcpy(reply + 12, "RATE", 4); break;
        case Fault::STRATUM_16: reply[1] = 16; break;
        case Fault::LEAP_3: reply[0] |= 0xC0; break;
        case Fault::ZERO_TRANSMIT: memset(reply + 40, 0, 8); break;
        case Fault::SHORT_REPLY: length = 47; break;
        case Fault::HEADER_ONLY: length = 44; break;
        default: break;
    }
    pass(mOptions.outboundDelayUs);

    const auto* to = static_cast<const sockaddr*>(peer);
    if (mOptions.fault == Fault::OTHER_PORT || mOptions.fault == Fault::OTHER_HOST) {
        const bool otherHost = mOptions.fault == Fault::OTHER_HOST;
        // Same port on another loopback address, or another port here.
        int fd = udpSocket(otherHost ? kLoopback2 : kLoopback, otherHost ? mPort : 0, nullptr);
        if (fd >= 0) {
            ::sendto(fd, reply, length, 0, to, peerLen);
            ::close(fd);
        }
        return;
    }
    if (mOptions.fault == Fault::FORGED_THEN_GOOD) {
        uint8_t forged[kSntpPacketSize];
        memcpy(forged, reply, sizeof(forged));
        forged[24] ^= 0x80;
        writeBE64(0xE100000000000000ULL, forged + 40);
        ::sendto(mFd, forged, sizeof(forged), 0, to, peerLen);
    }
    ::sendto(mFd, reply, length, 0, to, peerLen);
}

}  // namespace testing_sntp
}  // namespace android
