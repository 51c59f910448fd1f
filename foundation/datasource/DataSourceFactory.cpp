// Turns a URL into an opened data source, choosing by its scheme, which is compared without regard
// to case. A file URL is mapped to a decoded path and opened locally; http and https use a
// connection from the caller's service, connected at offset 0. The caller gets a source only when
// its status is OK, otherwise null with the reason in err.
#define LOG_TAG "DataSource"
#include "foundation/datasource/DataSourceFactory.h"

#include <strings.h>

#include <cstring>

#include "foundation/ALog.h"
#include "foundation/datasource/FileSource.h"
#include "foundation/datasource/MediaHTTP.h"

namespace android {

namespace {

bool hasScheme(const std::string& url, const char* scheme) {
    size_t n = strlen(scheme);
    return url.size() >= n && strncasecmp(url.c_str(), scheme, n) == 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A NUL, raw or as "%00", is refused because it would cut the path short as a C string. The output
// is written only on success.
bool percentDecode(const std::string& in, std::string* out) {
    std::string result;
    result.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            if (in[i] == '\0') return false;
            result += in[i];
            continue;
        }
        // An escape needs three characters, so a trailing "%4" fails; "%41" gives 4 * 16 + 1 = 65,
        // an 'A'.
        if (in.size() - i < 3) return false;
        int hi = hexValue(in[i + 1]);
        int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        result += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    *out = std::move(result);
    return true;
}

}  // namespace

bool fileURLToPath(const std::string& url, std::string* path) {
    constexpr size_t kPrefix = 7;  // "file://"
    if (!hasScheme(url, "file://")) return false;
    size_t slash = url.find('/', kPrefix);
    if (slash == std::string::npos) return false;
    std::string host = url.substr(kPrefix, slash - kPrefix);
    if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0) return false;
    return percentDecode(url.substr(slash), path);
}

sp<DataSource> createDataSourceFromURI(const sp<IMediaHTTPService>& service,
                                       const std::string& url, const HTTPHeaders* headers,
                                       status_t* err) {
    if (hasScheme(url, "file://")) {
        std::string path;
        if (!fileURLToPath(url, &path)) {
            ALOGE("cannot map '%s' to a local file", url.c_str());
            *err = ERROR_UNSUPPORTED;
            return nullptr;
        }
        sp<FileSource> source = make_sp<FileSource>(path);
        *err = source->initCheck();
        return *err == OK ? source : nullptr;
    }
    if (hasScheme(url, "http://") || hasScheme(url, "https://")) {
        if (service == nullptr) {
            *err = UNKNOWN_ERROR;
            return nullptr;
        }
        sp<MediaHTTP> source = make_sp<MediaHTTP>(service->makeHTTPConnection());
        *err = source->connect(url, headers, 0);
        return *err == OK ? source : nullptr;
    }
    *err = ERROR_UNSUPPORTED;
    return nullptr;
}

}  // namespace android
