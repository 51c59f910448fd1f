#pragma once
// One HTTP transport connection, as the HTTP service hands it out; MediaHTTP
// wraps it into a DataSource. Same results and thread rules as
// HTTPDataSource (connect, readAt, disconnect from one thread at a time;
// interrupt from any thread).
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "foundation/datasource/HTTPHeaders.h"

namespace android {

class IMediaHTTPConnection : public RefBase {
public:
    virtual status_t connect(const std::string& url, const HTTPHeaders* headers,
                             int64_t offset) = 0;
    virtual void disconnect() = 0;
    virtual ssize_t readAt(int64_t offset, void* data, size_t size) = 0;
    // Size of the connected resource (or of its requested range), -1 when
    // the server did not give it or nothing is connected.
    virtual int64_t getSize() = 0;
    // Effective URL of the last successful connect, after redirects; empty
    // before one.
    virtual std::string getUri() const = 0;
    virtual void interrupt() = 0;
    // The value of header `name` (ASCII case ignored) in the final response
    // of the connected resource; false when it has none, nothing is
    // connected, or the transport does not keep response headers.
    virtual bool getResponseHeader(const std::string& /*name*/, std::string* /*value*/) {
        return false;
    }

protected:
    ~IMediaHTTPConnection() override = default;
};

}  // namespace android
