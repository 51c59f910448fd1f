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
    // null) and waits for the response headers. Returns OK,
    // BAD_VALUE for headers that would inject lines, ERROR_UNSUPPORTED for
    // another scheme, WOULD_BLOCK when interrupted, or another negative error
    // (ERROR_IO, ERROR_MALFORMED). Clears an earlier interrupt().
    //
    // Final statuses, do not retry: connect itself reports a missing resource
    // as 404 and "412 Precondition Failed" as ERROR_OUT_OF_RANGE (-1008).
    // Asking again gives the same answer, so callers pass these two on
    // instead of retrying; every other failure may be transient. readAt
    // returns the same two values when a request it makes on its own (a
    // jump to another offset, a resumed short answer) meets them.
    //
    // Offsets: with a "Range: bytes=FIRST-[LAST]" among `headers`, every
    // offset (this `offset` and those of readAt) counts from FIRST, the first
    // byte of the requested range, not from the start of the resource; and
    // getSize gives the size of the range. So a download that resumes
    // mid-range with a new Range header starting at the resume point reads
    // again from offset 0. Without a Range, offsets are resource offsets.
    // `offset` is where reading starts.
    virtual status_t connect(const std::string& url, const HTTPHeaders* headers,
                             int64_t offset) = 0;

    // The effective URL of the last successful connect(), after any
    // redirects: the base against which relative references found in the
    // resource resolve. Empty before the first successful connect; a failed
    // connect leaves it unchanged.
    virtual std::string getUri() const = 0;

    // Makes a blocking connect or readAt return WOULD_BLOCK promptly (within
    // about 100 ms), and every later one until the next connect().
    virtual void interrupt() = 0;

    // Bits per second over the recent transfers. Each transfer counts whole:
    // the time from the start of its connect (time to first byte included)
    // to the end of each read, and every body byte, also those that arrived
    // while connect waited for the response.
    bool estimateBandwidth(int32_t* bandwidthBps) override;

    // A transfer made without this source (the transfer engine) counts in
    // the estimate too: `bytes` received in `durationUs`.
    void noteTransfer(int64_t bytes, int64_t durationUs) { addBandwidthSample(bytes, durationUs); }
    // A transfer was abandoned as too slow: the estimate starts again from
    // what it measured, so that the next choice is a smaller representation.
    void lowerEstimate(int64_t bytes, int64_t durationUs);

protected:
    HTTPDataSource() = default;
    ~HTTPDataSource() override = default;

    // Records one read of `bytes` that took `durationUs`.
    void addBandwidthSample(int64_t bytes, int64_t durationUs);

private:
    BandwidthEstimator mBandwidth;
};

}  // namespace android
