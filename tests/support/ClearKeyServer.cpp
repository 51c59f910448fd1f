/*
 * Runs a loopback HTTP server that answers license posts from a table of hex keys, converting key
 * IDs between base64url on the wire and hex in the table. The constructor binds a port and starts
 * the listening thread; from then on the posted handler runs on the server's threads while a test
 * adds keys, sets failures or reads the record. The mutex guards what those two sides share, so
 * settings can change between requests.
 */
#include "support/ClearKeyServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace dashtest {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Takes digits in pairs, "0aff" giving 10 and 255; an odd last digit is dropped, and std::stoi
// throws on a pair that doesn't start with a hex digit.
std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

std::string hexToBase64Url(const std::string& hex) {
    const std::vector<uint8_t> bytes = fromHex(hex);
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    // Left-over bits are padded with zeros on the right: "ff" gives '_' for its top six bits, then
    // 3 << 4 = 48, 'w'. Sixteen bytes leave 2 bits after 21 characters, hence 22.
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

std::string base64UrlToHex(const std::string& text) {
    std::string hex;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const char* at = strchr(kAlphabet, c);
        // strchr also finds the terminating NUL, which would pass as index 64, so it is ruled out
        // separately. Padding '=' also ends in "".
        if (c == '\0' || at == nullptr) return "";
        acc = (acc << 6) | static_cast<uint32_t>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            char two[3];
            snprintf(two, sizeof(two), "%02x", (acc >> bits) & 0xff);
            hex += two;
        }
    }
    return hex;
}

ClearKeyServer::ClearKeyServer() : mServer(std::make_unique<httplib::Server>()) {
    mServer->Post("/license", [this](const httplib::Request& req, httplib::Response& res) {
        Seen seen;
        seen.body = req.body;
        seen.contentType = req.get_header_value("Content-Type");
        nlohmann::json answer = {{"keys", nlohmann::json::array()}, {"type", "temporary"}};
        // With exceptions off, bad JSON yields a discarded value that fails is_object() and ends
        // as a 400.
        const nlohmann::json request = nlohmann::json::parse(req.body, nullptr, false);
        seen.wellFormed = request.is_object() && request.size() == 2 && request.value("type", "") == "temporary" &&
                          request.contains("kids") && request["kids"].is_array() && !request["kids"].empty();
        std::lock_guard<std::mutex> lock(mLock);
        if (!mNotedHeader.empty()) seen.header = req.get_header_value(mNotedHeader.c_str());
        if (seen.wellFormed) {
            for (const nlohmann::json& kid : request["kids"]) {
                const std::string text = kid.is_string() ? kid.get<std::string>() : "";
                // base64url without padding: 22 characters for 16 bytes.
                if (text.size() != 22 || text.find('=') != std::string::npos) seen.wellFormed = false;
                const std::string hex = base64UrlToHex(text);
                seen.kidsHex.push_back(hex);
                auto key = mKeys.find(hex);
                // An unknown key ID is still recorded but left out of the answer, which may then
                // have an empty key list.
                if (key == mKeys.end()) continue;
                answer["keys"].push_back(
                        {{"kty", "oct"}, {"kid", text}, {"k", hexToBase64Url(key->second)}});
            }
        }
        // Recorded before either failure return, so tests see refused requests too.
        mSeen.push_back(seen);
        if (mFailStatus != 0) {
            res.status = mFailStatus;
            res.set_content(mFailBody, "application/json");
            return;
        }
        if (!seen.wellFormed) {
            res.status = 400;
            return;
        }
        res.set_content(answer.dump(), "application/json");
    });
    // Binding first makes the port known before the thread blocks in listening.
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0) return;
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    while (!mServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The join must finish before the members the handler uses are destroyed; after a failed bind
// there is no thread to join.
ClearKeyServer::~ClearKeyServer() {
    mServer->stop();
    if (mThread.joinable()) mThread.join();
}

std::string ClearKeyServer::licenseUrl() const {
    return "http://127.0.0.1:" + std::to_string(mPort) + "/license";
}

// Lookups use lowercase hex, so the key ID must be given in lowercase.
void ClearKeyServer::addKey(const std::string& kidColonKey) {
    const size_t colon = kidColonKey.find(':');
    std::lock_guard<std::mutex> lock(mLock);
    mKeys[kidColonKey.substr(0, colon)] = kidColonKey.substr(colon + 1);
}

void ClearKeyServer::failWith(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mLock);
    mFailStatus = status;
    mFailBody = body;
}

void ClearKeyServer::noteHeader(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    mNotedHeader = name;
}

std::vector<ClearKeyServer::Seen> ClearKeyServer::requests() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSeen;
}

}  // namespace dashtest
