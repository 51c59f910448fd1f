/*
 * Hands out libcurl connections as the default HTTP service; when libcurl's handles could not be
 * made, the caller gets null instead.
 */
#include "foundation/datasource/CurlHTTPService.h"

#include "foundation/datasource/CurlHTTPConnection.h"

namespace android {

sp<IMediaHTTPConnection> CurlHTTPService::makeHTTPConnection() {
    sp<CurlHTTPConnection> connection = make_sp<CurlHTTPConnection>();
    if (connection->initCheck() != OK) return nullptr;
    return connection;
}

sp<IMediaHTTPService> IMediaHTTPService::createDefault() {
    return make_sp<CurlHTTPService>();
}

}  // namespace android
