#pragma once
// An HTTP(S) connection on libcurl. One easy handle and one multi handle
// live as long as the connection, so consecutive requests reuse the TCP (and
// TLS) connection when the server keeps it alive.
//
// The body is streamed: a read pulls from the socket only what it needs,
// writing straight into the caller's buffer; the part of libcurl's last
// delivery beyond that waits in a side buffer, and receiving pauses until
// the next read, so that a resource is never held in memory whole and most
// bytes are copied once, from libcurl's buffer into the caller's. A read at the position where the
// stream stands continues the same transfer; any other offset starts a new
// ranged request.
//
// Requests: GET, the caller's headers as given, "Range: bytes=N-" or
// "bytes=N-M" when reading from N; certificate and host verification on with
// the system's store; at most `maxRedirects` redirects, to http or https
// only (a server cannot send us to file:// or any other scheme).
//
// Time-outs: connecting gives up after `connectTimeoutMs`; a transfer that
// receives nothing for `stallTimeoutMs` while a caller waits on it fails
// with ERROR_IO. interrupt() wakes a blocked call at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "foundation/datasource/IMediaHTTPConnection.h"

namespace android {

struct CurlHTTPSettings {
    int64_t connectTimeoutMs = 10000;
    int64_t stallTimeoutMs = 20000;
    int32_t maxRedirects = 5;

    // Defaults overridden by the settings "media.http.connect-timeout-ms",
    // "media.http.stall-timeout-ms" and "media.http.max-redirects" (clean
    // decimal numbers; anything else is ignored).
    static CurlHTTPSettings fromProperties();
};

class CurlHTTPConnection : public IMediaHTTPConnection {
public:
    CurlHTTPConnection();
    explicit CurlHTTPConnection(const CurlHTTPSettings& settings);

    // OK when libcurl gave us its handles.
    status_t initCheck() const;

    status_t connect(const std::string& url, const HTTPHeaders* headers,
                     int64_t offset) override;
    void disconnect() override;
    ssize_t readAt(int64_t offset, void* data, size_t size) override;
    int64_t getSize() override;
    std::string getUri() const override;
    void interrupt() override;
    bool getResponseHeader(const std::string& name, std::string* value) override;

protected:
    ~CurlHTTPConnection() override;

private:
    enum class PumpUntil { kHeaders, kData };

    static size_t writeCallback(char* ptr, size_t size, size_t nmemb, void* self);
    static size_t headerCallback(char* ptr, size_t size, size_t nmemb, void* self);
    size_t onBody(const char* data, size_t size);
    void onHeaderLine(const char* data, size_t size);

    void configureHandle();
    status_t setRequestTarget(const std::string& url, const HTTPHeaders* headers);
    status_t startRequest(int64_t offset);
    status_t awaitResponse();
    status_t reposition(int64_t offset);
    status_t evaluateResponse();
    void noteFinished(CURLcode result);
    void failTransfer(status_t status);
    void detachTransfer();
    status_t pump(PumpUntil until);
    bool pumpSatisfied(PumpUntil until) const;
    void drainMessages();
    size_t sideAvailable() const { return mSide.size() - mSideHead; }
    void copyFromSide();
    void settleCompleteTransfer();
    status_t mapCurlError(CURLcode code) const;

    const CurlHTTPSettings mSettings;
    CURLM* mMulti = nullptr;
    CURL* mEasy = nullptr;
    char mErrorText[CURL_ERROR_SIZE] = {};

    // Serialises connect, readAt, getSize, getUri and disconnect.
    mutable std::mutex mLock;
    std::atomic<bool> mInterrupted{false};

    // The resource: URL, headers without "Range", and the byte range the
    // caller asked for (offsets count from mBase; mLast -1 when open). An
    // opaque Range (several ranges, ...) is passed on as given and the
    // stream cannot be re-positioned.
    std::string mURL;
    std::string mLogURL;  // without credentials
    std::string mEffectiveURL;  // of the last successful connect
    HTTPHeaders mHeaders;
    int64_t mBase = 0;
    int64_t mLast = -1;
    bool mOpaqueRange = false;
    std::string mOpaqueRangeValue;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> mHeaderList{nullptr, curl_slist_free_all};

    bool mConnected = false;
    int64_t mSize = -1;   // of the range, from the responses
    int64_t mPos = 0;     // offset of the next byte handed to a caller

    // The current transfer.
    bool mAttached = false;      // easy handle added to the multi handle
    bool mHeadersDone = false;   // final response's headers evaluated
    bool mFinished = false;      // no more body will arrive
    bool mPaused = false;
    bool mLimitReached = false;  // aborted on purpose at the end of the range
    bool mRangeNotSatisfiable = false;
    status_t mResponseStatus = OK;  // verdict on the status line and headers
    status_t mTransferStatus = OK;  // failure of the body transfer
    int64_t mSkip = 0;              // body bytes before the wanted offset
    int64_t mDeliverRemaining = -1;  // bytes still wanted, -1 unbounded
    int64_t mRequestDelivered = 0;
    int64_t mProgressBytes = 0;     // header and body bytes seen, for stalls
    int mStatusLines = 0;
    std::string mContentRange;
    HTTPHeaders mResponseHeaders;  // of the latest response, names as sent
    bool mSawContentLength = false;
    bool mSawTransferEncoding = false;

    // Bytes received beyond the caller's buffer; read from mSideHead.
    std::vector<uint8_t> mSide;
    size_t mSideHead = 0;

    // The caller's buffer during a read.
    uint8_t* mDst = nullptr;
    size_t mDstRoom = 0;
    size_t mDstFilled = 0;
};

}  // namespace android
