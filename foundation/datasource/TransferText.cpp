/*
 * Shortens URLs and builds failure messages for logs, passing each URL through
 * urlWithoutCredentials before anything else is cut from it.
 */
#include "foundation/datasource/TransferText.h"

namespace android {

std::string urlWithoutCredentials(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t hostStart = scheme + 3;
    size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    if (hostEnd == hostStart) return url;
    // Searching back from the end of the host part takes the last '@' there, so a password holding
    // '@' is cut whole, while an '@' in the path or query is left alone.
    size_t at = url.rfind('@', hostEnd - 1);
    if (at == std::string::npos || at < hostStart) return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

std::string shortURLName(const std::string& url) {
    const std::string clean = urlWithoutCredentials(url);
    size_t scheme = clean.find("://");
    size_t pathStart = clean.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (pathStart == std::string::npos) return clean;
    size_t pathEnd = clean.find_first_of("?#", pathStart);
    if (pathEnd == std::string::npos) pathEnd = clean.size();
    std::string path = clean.substr(pathStart, pathEnd - pathStart);
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    if (name.empty()) return clean.substr(0, pathEnd);
    return ".../" + name;
}

std::string transferFailureMessage(TransferKind kind, const std::string& url,
                                   const std::string& detail, int32_t attempts) {
    std::string text = std::string(transferKindLabel(kind)) + " " + shortURLName(url) + ": " + detail;
    text += " after " + std::to_string(attempts) + (attempts == 1 ? " try" : " tries");
    return text;
}

}  // namespace android
