#define LOG_TAG "MediaHTTP"
#include "foundation/datasource/MediaHTTP.h"

#include <chrono>

#include "foundation/ALog.h"

namespace android {

namespace {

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
    status_t err = mConnection->connect(url, headers, offset);
    mInitCheck = err == OK ? OK : INVALID_OPERATION;
    return err;
}

void MediaHTTP::disconnect() {
    if (mConnection == nullptr) return;
    mConnection->disconnect();
    mInitCheck = INVALID_OPERATION;
}

ssize_t MediaHTTP::readAt(int64_t offset, void* data, size_t size) {
    if (mConnection == nullptr) return UNKNOWN_ERROR;
    int64_t startUs = nowUs();
    ssize_t n = mConnection->readAt(offset, data, size);
    if (n > 0) addBandwidthSample(n, nowUs() - startUs);
    return n;
}

status_t MediaHTTP::getSize(int64_t* size) {
    *size = mConnection != nullptr ? mConnection->getSize() : -1;
    return *size >= 0 ? OK : ERROR_UNSUPPORTED;
}

void MediaHTTP::interrupt() {
    if (mConnection != nullptr) mConnection->interrupt();
}

}  // namespace android
