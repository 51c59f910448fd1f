#pragma once
// A DataSource on one HTTP(S) resource at a time: connect() opens a
// resource, readAt() reads it, and the next connect() moves the same
// connection on to another resource (keep-alive where the server allows).
//
// Threads: connect, readAt, getSize and disconnect are called by one thread
// at a time (the session's looper). interrupt() may be called from any
// thread at any time.
#include <string>

#include "foundation/datasource/BandwidthEstimator.h"
#include "foundation/datasource/DataSource.h"
#include "foundation/datasource/HTTPHeaders.h"

namespace android {

class HTTPDataSource : public DataSource {
public:
    // Sends a GET for `url` ("http://" or "https://") with `headers` (may be
    // null; a "Range" among them selects a byte range, and offsets of
    // readAt then count from its first byte) and waits for the response
    // headers. `offset` is where reading starts. Returns OK, 404,
    // ERROR_OUT_OF_RANGE for 412, BAD_VALUE for headers that would inject
    // lines, ERROR_UNSUPPORTED for another scheme, WOULD_BLOCK when
    // interrupted, or another negative error (ERROR_IO, ERROR_MALFORMED).
    // Clears an earlier interrupt().
    virtual status_t connect(const std::string& url, const HTTPHeaders* headers,
                             int64_t offset) = 0;

    // Makes a blocking connect or readAt return WOULD_BLOCK promptly (within
    // about 100 ms), and every later one until the next connect().
    virtual void interrupt() = 0;

    bool estimateBandwidth(int32_t* bandwidthBps) override;

protected:
    HTTPDataSource() = default;
    ~HTTPDataSource() override = default;

    // Records one read of `bytes` that took `durationUs`.
    void addBandwidthSample(int64_t bytes, int64_t durationUs);

private:
    BandwidthEstimator mBandwidth;
};

}  // namespace android
