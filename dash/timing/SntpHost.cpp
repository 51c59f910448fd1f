#define LOG_TAG "NTP_TIME"
#include "dash/timing/SntpHost.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/ALog.h"

namespace android {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLabelChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// RFC 1123 host name syntax, with a last label that is not all digits (no
// top-level domain is numeric, so "999.1.1.1" is a bad address, not a name).
bool looksLikeHostName(const std::string& host) {
    std::string name = host;
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    bool lastAllDigits = false;
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) end = name.size();
        const size_t length = end - start;
        if (length == 0 || length > 63) return false;
        if (name[start] == '-' || name[end - 1] == '-') return false;
        lastAllDigits = true;
        for (size_t i = start; i < end; ++i) {
            if (!isLabelChar(name[i])) return false;
            lastAllDigits = lastAllDigits && isDigit(name[i]);
        }
        start = end + 1;
    }
    return !lastAllDigits;
}

// One name lookup, shared between the caller and the thread doing it, so
// that a caller that stops waiting leaves nothing dangling.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool found = false;
    in_addr address{};
};

void runLookup(const std::string& host, Lookup* lookup) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    bool found = false;
    in_addr address{};
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0) {
        for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
            if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
                address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
                found = true;
                break;
            }
        }
        freeaddrinfo(result);
    }
    std::lock_guard<std::mutex> guard(lookup->lock);
    lookup->found = found;
    lookup->address = address;
    lookup->finished = true;
    lookup->done.notify_all();
}

// The resolver has no time-out of its own; a lookup that outlives
// `timeoutMs` goes on in the background and its answer is dropped.
bool lookUpName(const std::string& host, int64_t timeoutMs, in_addr* address) {
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([host, lookup] { runLookup(host, lookup.get()); }).detach();
    } catch (const std::system_error&) {
        runLookup(host, lookup.get());  // no thread to spare: wait for the resolver
    }
    std::unique_lock<std::mutex> guard(lookup->lock);
    if (!lookup->done.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [&] { return lookup->finished; })) {
        ALOGE("name lookup of %s gave no answer within %lld ms\n", host.c_str(),
              static_cast<long long>(timeoutMs));
        return false;
    }
    if (lookup->found) *address = lookup->address;
    return lookup->found;
}

void logResolved(const std::string& host, const in_addr& address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    ALOGV("origianl resolution result :%s = %u.%u.%u.%u\n", host.c_str(), b[0], b[1], b[2], b[3]);
}

}  // namespace

bool parseSntpServer(const std::string& server, std::string* host, uint16_t* port) {
    const size_t colon = server.find(':');
    if (colon == std::string::npos) {
        *host = server;
        *port = kSntpDefaultPort;
        return !server.empty();
    }
    if (colon == 0 || server.find(':', colon + 1) != std::string::npos) return false;
    const std::string digits = server.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    *host = server.substr(0, colon);
    *port = static_cast<uint16_t>(value);
    return true;
}

status_t resolveSntpHost(const std::string& host, int64_t timeoutMs, in_addr* address) {
    in_addr found{};
    // A dotted address is its own answer; the resolver would only echo it.
    if (inet_pton(AF_INET, host.c_str(), &found) == 1 ||
        (looksLikeHostName(host) && lookUpName(host, timeoutMs, &found))) {
        logResolved(host, found);
        *address = found;
        return OK;
    }
    ALOGE("host = NULL\n");
    ALOGE("Error in DNS query try inet_aton()\n");
    if (host.find_first_not_of("0123456789abcdefxABCDEFX.") == std::string::npos &&
        inet_aton(host.c_str(), &found) != 0) {
        *address = found;
        return OK;
    }
    ALOGE("Error invalid IP number %s\n", host.c_str());
    return NAME_NOT_FOUND;
}

}  // namespace android
