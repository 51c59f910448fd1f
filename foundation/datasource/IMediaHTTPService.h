#pragma once
// The player's HTTP service: a factory of connections. The session is
// constructed with one and wraps the connection it makes in a MediaHTTP.
#include "foundation/RefBase.h"
#include "foundation/datasource/IMediaHTTPConnection.h"

namespace android {

class IMediaHTTPService : public RefBase {
public:
    // A new, unconnected connection, or null when none can be made.
    virtual sp<IMediaHTTPConnection> makeHTTPConnection() = 0;

    // The library's own service, on libcurl.
    static sp<IMediaHTTPService> createDefault();

protected:
    ~IMediaHTTPService() override = default;
};

}  // namespace android
