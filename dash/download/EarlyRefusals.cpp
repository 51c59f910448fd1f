// Keeps one verdict per origin on whether early segment requests work, shared by the streams that
// ask. originOf() turns a URL into the table key; an empty key bypasses the table. ask() reads the
// state and may open a probe under the same lock, so two streams cannot both claim an unknown
// origin. noteServed() and noteRefused() settle the state afterwards, and a refusal is final.
#define LOG_TAG "DASHLiveSession"
#include "dash/download/EarlyRefusals.h"

#include <cctype>

#include "foundation/ALog.h"

namespace android {

namespace {

std::string lowered(std::string text) {
    // tolower() is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string EarlyRefusals::originOf(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return "";
    const std::string scheme = lowered(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return "";
    const size_t hostStart = colon + 3;
    size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    std::string authority = url.substr(hostStart, hostEnd - hostStart);
    // User information is no part of where the media comes from.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty()) return "";
    // A port follows the last ':' outside an IPv6 literal's brackets.
    std::string host = authority, port;
    const size_t bracket = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    // In "[::1]" the last ':' lies before the ']' and belongs to the address; in "[::1]:8080" it
    // lies after and starts the port.
    if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + lowered(host) + ":" + port;
}

EarlyRefusals::Verdict EarlyRefusals::ask(const std::string& url, const void* who, int64_t nowUs) {
    const std::string origin = originOf(url);
    if (origin.empty()) return Verdict::kEarly;
    std::lock_guard<std::mutex> lock(mLock);
    Entry& entry = mOrigins[origin];
    switch (entry.state) {
        case State::kKept:
            return Verdict::kEarly;
        case State::kRefused:
            return Verdict::kAtEnd;
        case State::kProbing:
            // The prober may ask again without waiting on itself; its deadline is not extended.
            if (entry.prober == who) return Verdict::kEarly;
            if (nowUs < entry.probeEndUs) return Verdict::kWait;
            break;  // the probe was never answered: this stream probes
        case State::kUnknown:
            break;
    }
    entry.state = State::kProbing;
    entry.prober = who;
    entry.probeEndUs = nowUs + static_cast<int64_t>(kProbeSecs * 1e6);
    return Verdict::kEarly;
}

void EarlyRefusals::noteServed(const std::string& url) {
    const std::string origin = originOf(url);
    if (origin.empty()) return;
    std::lock_guard<std::mutex> lock(mLock);
    Entry& entry = mOrigins[origin];
    // A refusal is not taken back: an origin that refused once may serve a
    // segment early that happened to be written whole already.
    if (entry.state != State::kRefused) entry.state = State::kKept;
}

void EarlyRefusals::noteRefused(const std::string& url) {
    const std::string origin = originOf(url);
    if (origin.empty()) return;
    std::lock_guard<std::mutex> lock(mLock);
    Entry& entry = mOrigins[origin];
    if (entry.state != State::kRefused) {
        ALOGI("%s refuses early requests: every stream asks for its segments at their ends", origin.c_str());
    }
    entry.state = State::kRefused;
}

bool EarlyRefusals::refuses(const std::string& url) const {
    const std::string origin = originOf(url);
    std::lock_guard<std::mutex> lock(mLock);
    // find() adds no entry, and an empty origin is never stored, so it yields false.
    const auto it = mOrigins.find(origin);
    return it != mOrigins.end() && it->second.state == State::kRefused;
}

}  // namespace android
