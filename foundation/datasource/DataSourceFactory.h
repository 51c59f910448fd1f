#pragma once
// Opening a source by URL: "file://" gives a FileSource, "http://" and
// "https://" (any case) a MediaHTTP connected through the HTTP service.
#include <string>

#include "foundation/datasource/DataSource.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "foundation/datasource/IMediaHTTPService.h"

namespace android {

// The local path of a file URL: "file:///a%20b" and "file://localhost/a%20b"
// give "/a b". The rest of the URL is taken as the path, percent-decoded;
// nothing else is interpreted. False for another host, a relative path, a
// bad escape or an escaped NUL.
bool fileURLToPath(const std::string& url, std::string* path);

// A ready source for `url`, or null with `*err` set: ERROR_UNSUPPORTED for
// another scheme or a file URL naming another host, the FileSource's
// initCheck, or the status of the HTTP connect (which sends `headers`, may
// be null). `service` may be null for file URLs.
sp<DataSource> createDataSourceFromURI(const sp<IMediaHTTPService>& service,
                                       const std::string& url, const HTTPHeaders* headers,
                                       status_t* err);

}  // namespace android
