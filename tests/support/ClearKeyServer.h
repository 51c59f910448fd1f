#pragma once
// A ClearKey license server on a loopback port (cpp-httplib): it takes the
// W3C ClearKey license request by POST at "/license", checks that it is
// one ({"kids":[base64url...],"type":"temporary"}), and answers with the
// JWK set of the keys it knows for the key IDs asked for, or with the
// failure a test sets. It records every request.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace dashtest {

class ClearKeyServer {
public:
    struct Seen {
        std::string body;
        std::string contentType;
        std::string header;  // the value of the header noted (noteHeader)
        bool wellFormed = false;  // a ClearKey request
        std::vector<std::string> kidsHex;  // the key IDs asked for
    };

    ClearKeyServer();
    ~ClearKeyServer();
    ClearKeyServer(const ClearKeyServer&) = delete;
    ClearKeyServer& operator=(const ClearKeyServer&) = delete;

    bool ok() const { return mPort > 0; }
    // "http://127.0.0.1:PORT/license".
    std::string licenseUrl() const;
    // "KID:KEY", 32 hex digits each: a key the server hands out.
    void addKey(const std::string& kidColonKey);
    // Every answer from now on is `status` with `body` instead (0: normal).
    void failWith(int status, const std::string& body);
    void noteHeader(const std::string& name);
    std::vector<Seen> requests() const;

private:
    std::unique_ptr<httplib::Server> mServer;
    int mPort = 0;
    std::thread mThread;
    mutable std::mutex mLock;
    std::map<std::string, std::string> mKeys;  // hex KID -> hex key
    int mFailStatus = 0;
    std::string mFailBody;
    std::string mNotedHeader;
    std::vector<Seen> mSeen;
};

// base64url without padding of hex bytes, and back (for the checks).
std::string hexToBase64Url(const std::string& hex);
std::string base64UrlToHex(const std::string& text);

}  // namespace dashtest
