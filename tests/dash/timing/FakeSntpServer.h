#pragma once
// An SNTP server on 127.0.0.1, on a thread of the test, that answers each
// request with a reply the test shapes: a clock offset, network delays, a
// fixed time, or one of the faults a client must refuse.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "foundation/LooperClock.h"

namespace android {
namespace testing_sntp {

enum class Fault {
    NONE,
    WRONG_ORIGINATE,   // originate is not our transmit timestamp
    MODE_CLIENT,       // mode 3 instead of 4
    STRATUM_0,         // kiss of death
    STRATUM_16,        // unsynchronised
    LEAP_3,            // leap indicator "alarm"
    ZERO_TRANSMIT,
    SHORT_REPLY,       // 47 bytes
    HEADER_ONLY,       // 44 bytes: transmit seconds but no fraction
    NO_REPLY,
    OTHER_PORT,        // the right reply, sent from another port
    OTHER_HOST,        // the right reply, sent from 127.0.0.2
    FORGED_THEN_GOOD,  // a forged reply first, then the right one
};

const char* faultName(Fault fault);

struct FakeSntpOptions {
    Fault fault = Fault::NONE;
    int64_t clockOffsetUs = 0;  // the server's clock minus the system clock
    // The request reaches the server `inboundDelayUs` after it was read
    // and the reply leaves `outboundDelayUs` after it was stamped.
    int64_t inboundDelayUs = 0;
    int64_t outboundDelayUs = 0;
    // When non-zero, the receive and transmit timestamps (NTP format)
    // instead of the clock.
    uint64_t fixedTimestamp = 0;
    int stratum = 2;
    // When set, the server's time is this clock's (Unix microseconds) plus
    // the offset, and the delays step it instead of being slept: a client
    // reading the same clock sees them exactly.
    std::shared_ptr<android::SteppedClock> clock;
};

class FakeSntpServer {
public:
    explicit FakeSntpServer(const FakeSntpOptions& options);
    ~FakeSntpServer();
    FakeSntpServer(const FakeSntpServer&) = delete;
    FakeSntpServer& operator=(const FakeSntpServer&) = delete;

    // "127.0.0.1:PORT".
    std::string server() const;
    int requests() const { return mRequests.load(); }

private:
    void run();
    // Lets `us` pass: slept, or stepped on the options' clock.
    void pass(int64_t us) const;
    void answer(const uint8_t* request, size_t size, const void* peer, unsigned peerLen);

    const FakeSntpOptions mOptions;
    int mFd = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mRequests{0};
    std::thread mThread;
};

}  // namespace testing_sntp
}  // namespace android
