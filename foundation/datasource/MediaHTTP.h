#pragma once
// The session's HTTP data source: wraps one connection made by the HTTP
// service and measures the transfer rate of its reads.
//
// Results are those of HTTPDataSource. Thread rules: see HTTPDataSource.
#include "foundation/datasource/HTTPDataSource.h"
#include "foundation/datasource/IMediaHTTPConnection.h"

namespace android {

class MediaHTTP : public HTTPDataSource {
public:
    // `connection` may be null (the service could not make one): every
    // operation then fails with UNKNOWN_ERROR.
    explicit MediaHTTP(const sp<IMediaHTTPConnection>& connection);

    // OK once connect() succeeded, until disconnect().
    status_t initCheck() const override;

    status_t connect(const std::string& url, const HTTPHeaders* headers,
                     int64_t offset) override;
    void disconnect() override;
    ssize_t readAt(int64_t offset, void* data, size_t size) override;
    status_t getSize(int64_t* size) override;
    std::string getUri() const override;
    void interrupt() override;

protected:
    ~MediaHTTP() override;

private:
    const sp<IMediaHTTPConnection> mConnection;
    // Written by connect/disconnect, read by initCheck from the same thread.
    status_t mInitCheck;
    // Time the last successful connect took, not yet counted in a bandwidth
    // sample. Same thread as connect/readAt.
    int64_t mConnectUs = 0;
};

}  // namespace android
