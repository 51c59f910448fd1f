// Makes one HTTP request for a time and records when it was sent and answered. fetchTimeResponse()
// connects and reads the body or the Date header on the calling thread, while a Watchdog thread
// interrupts the connection if the deadline passes. The watchdog is joined before the connection
// is disconnected.
#define LOG_TAG "ServerClock"
#include "dash/timing/ServerClockHttp.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "dash/timing/SntpPacket.h"
#include "foundation/ALog.h"
#include "foundation/LooperClock.h"

namespace android {

namespace {

// Interrupts `connection` when `timeoutMs` have passed, unless destroyed
// first. The connection's own time-outs are far longer than a clock
// source deserves.
class Watchdog {
public:
    Watchdog(const sp<IMediaHTTPConnection>& connection, int64_t timeoutMs)
        : mConnection(connection) {
        // All members exist by now, so the thread may use them at once. If it cannot be started,
        // the request goes on without this deadline.
        try {
            mThread = std::thread([this, timeoutMs] { run(timeoutMs); });
        } catch (const std::system_error&) {
            ALOGW("no thread for the time source deadline; relying on the HTTP time-outs");
        }
    }

    // Joining keeps the thread from touching members that are being destroyed; the flag is set
    // under the lock so that the wake-up cannot be missed.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mCancelled = true;
        }
        mWake.notify_all();
        if (mThread.joinable()) mThread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void run(int64_t timeoutMs) {
        std::unique_lock<std::mutex> guard(mLock);
        if (!mWake.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [this] { return mCancelled; })) {
            mConnection->interrupt();
        }
    }

    const sp<IMediaHTTPConnection> mConnection;
    std::mutex mLock;
    std::condition_variable mWake;
    bool mCancelled = false;  // guarded by mLock
    std::thread mThread;
};

status_t readBody(const sp<IMediaHTTPConnection>& connection, std::string* body) {
    // One byte more than allowed tells a body of exactly the limit from a longer one, and keeps
    // the size asked for above 0.
    char buffer[kMaxTimeBodySize + 1];
    size_t filled = 0;
    for (;;) {
        const ssize_t n = connection->readAt(static_cast<int64_t>(filled), buffer + filled,
                                             sizeof(buffer) - filled);
        if (n < 0) return static_cast<status_t>(n);
        if (n == 0) break;
        filled += static_cast<size_t>(n);
        if (filled > kMaxTimeBodySize) return ERROR_MALFORMED;
    }
    body->assign(buffer, filled);
    return OK;
}

}  // namespace

status_t fetchTimeResponse(const sp<IMediaHTTPService>& service, const std::string& url,
                           bool wantBody, int64_t timeoutMs, TimeResponse* response) {
    sp<IMediaHTTPConnection> connection = service != nullptr ? service->makeHTTPConnection() : nullptr;
    if (connection == nullptr) return UNKNOWN_ERROR;

    // Real time, whatever clock the loopers count on: the exchange is.
    const int64_t startSteadyUs = LooperClock::monotonic().nowUs();
    response->sentUs = sntpSystemClockUs();
    status_t err = OK;
    {
        Watchdog watchdog(connection, timeoutMs);
        err = connection->connect(url, nullptr, 0);
        if (err == OK && wantBody) err = readBody(connection, &response->body);
        if (err == OK && !wantBody && !connection->getResponseHeader("Date", &response->date)) {
            err = ERROR_MALFORMED;
        }
    }
    // The answer time is the send time plus steady elapsed time, so a step of the system clock
    // during the exchange does not distort the round trip.
    response->receivedUs = response->sentUs + (LooperClock::monotonic().nowUs() - startSteadyUs);
    connection->disconnect();
    return err;
}

}  // namespace android
