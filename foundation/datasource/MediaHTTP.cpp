// Forwards calls to the wrapped connection and adds a connected state and transfer timing. connect
// leaves its duration in mConnectUs; the next readAt that returns bytes adds it to its own time
// and clears it, so the wait is counted once.
#define LOG_TAG "MediaHTTP"
#include "foundation/datasource/MediaHTTP.h"

#include <chrono>

#include "foundation/ALog.h"

namespace android {

namespace {

// A steady clock, so that setting the system time cannot distort a duration.
int64_t nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

MediaHTTP::MediaHTTP(const sp<IMediaHTTPConnection>& connection)
    : mConnection(connection), mInitCheck(connection != nullptr ? INVALID_OPERATION : UNKNOWN_ERROR) {}

MediaHTTP::~MediaHTTP() {
    if (mConnection != nullptr) mConnection->disconnect();
}

status_t MediaHTTP::initCheck() const {
    return mInitCheck;
}

status_t MediaHTTP::connect(const std::string& url, const HTTPHeaders* headers, int64_t offset) {
    if (mConnection == nullptr) return UNKNOWN_ERROR;
    int64_t startUs = nowUs();
    status_t err = mConnection->connect(url, headers, offset);
    // A failed connect also ends the connected state left by an earlier one.
    mInitCheck = err == OK ? OK : INVALID_OPERATION;
    // The wait for the response (and the body bytes that came with it)
    // belongs to the transfer: it is charged to the first read that
    // delivers bytes.
    mConnectUs = err == OK ? nowUs() - startUs : 0;
    return err;
}

void MediaHTTP::disconnect() {
    if (mConnection == nullptr) return;
    mConnection->disconnect();
    mInitCheck = INVALID_OPERATION;
    mConnectUs = 0;
}

ssize_t MediaHTTP::readAt(int64_t offset, void* data, size_t size) {
    if (mConnection == nullptr) return UNKNOWN_ERROR;
    int64_t startUs = nowUs();
    ssize_t n = mConnection->readAt(offset, data, size);
    // End of data and errors give no sample and leave mConnectUs for a later read.
    if (n > 0) {
        // A connect of 80000 µs and a first read of 20000 µs make one sample of 100000 µs; the
        // second read counts only its own time.
        addBandwidthSample(n, nowUs() - startUs + mConnectUs);
        mConnectUs = 0;
    }
    return n;
}

status_t MediaHTTP::getSize(int64_t* size) {
    *size = mConnection != nullptr ? mConnection->getSize() : -1;
    return *size >= 0 ? OK : ERROR_UNSUPPORTED;
}

std::string MediaHTTP::getUri() const {
    return mConnection != nullptr ? mConnection->getUri() : std::string();
}

void MediaHTTP::interrupt() {
    if (mConnection != nullptr) mConnection->interrupt();
}

}  // namespace android
