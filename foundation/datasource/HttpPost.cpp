// Performs one blocking HTTP(S) POST on the calling thread with a libcurl easy handle. httpPost
// checks the URL, content type and headers before it creates a handle, then builds the header
// list, configures the handle and runs the transfer. While curl_easy_perform runs, libcurl calls
// back into onBody and onProgress, which share one Exchange on httpPost's stack. A callback can
// only abort, so it leaves a flag there, and httpPost reads the flags afterwards to choose the
// status.
#define LOG_TAG "HttpPost"
#include "foundation/datasource/HttpPost.h"

#include <strings.h>

#include <cstring>

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "foundation/ALog.h"
#include "foundation/datasource/CurlOptions.h"
#include "foundation/datasource/TransferText.h"

namespace android {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Exchange {
    HttpPostResponse* response = nullptr;
    size_t maxBytes = 0;
    bool tooLarge = false;
    // Borrowed from the httpPost call; may point to an empty function.
    const std::function<bool()>* cancel = nullptr;
    bool cancelled = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    Exchange* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    std::string& body = exchange->response->body;
    // The body never grows past maxBytes, so the subtraction cannot wrap. With a limit of 1048576
    // and 1048000 bytes held, 576 are left: a piece of 600 is refused whole.
    if (bytes > exchange->maxBytes - body.size()) {
        exchange->tooLarge = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    body.append(data, bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Exchange* exchange = static_cast<Exchange*>(user);
    // The default `cancel` is an empty std::function, and calling one throws, hence the test
    // before the call.
    if (exchange->cancel != nullptr && *exchange->cancel && (*exchange->cancel)()) {
        exchange->cancelled = true;
        return 1;  // aborts with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

bool startsWithIgnoreCase(const std::string& s, const char* prefix) {
    const size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The same rules as the media connection (CurlOptions.h): no other
// protocol, also not after a redirect; verification against the system's
// store.
void configure(CURL* easy, const HttpPostRequest& request, Exchange* exchange, char* errorText) {
    // Must come first: it selects GET, which CURLOPT_POST below replaces.
    setCommonCurlOptions(easy, request.connectTimeoutMs, request.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the request must stay unchanged until the
    // transfer ends. The explicit size lets the body contain NUL bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange);
    // libcurl calls the progress function, and so `cancel`, only with NOPROGRESS off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, exchange);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
}

// The request's header lines; null (with *ok false) when one cannot be made.
curl_slist* headerLines(const HttpPostRequest& request, bool* ok) {
    curl_slist* list = nullptr;
    *ok = true;
    auto append = [&](const std::string& line) {
        // A failed append leaves the existing list intact, so `list` is replaced only on success.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) {
            *ok = false;
            return;
        }
        list = next;
    };
    append("Content-Type: " + request.contentType);
    // libcurl would send "Expect: 100-continue" for larger bodies and wait.
    append("Expect:");
    for (const auto& [name, value] : request.headers) {
        if (!*ok) break;
        // Content-Type was already added from its own field, and libcurl derives Content-Length
        // from the body size.
        if (strcasecmp(name.c_str(), "Content-Type") == 0 || strcasecmp(name.c_str(), "Content-Length") == 0) {
            continue;
        }
        // For libcurl "Name:" means removing a header; "Name;" sends it with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // After a failure this still holds the lines made so far, which the caller's unique_ptr frees.
    return list;
}

}  // namespace

status_t httpPost(const HttpPostRequest& request, HttpPostResponse* response,
                  const std::function<bool()>& cancel) {
    *response = HttpPostResponse();
    if (!startsWithIgnoreCase(request.url, "http://") && !startsWithIgnoreCase(request.url, "https://")) {
        return ERROR_UNSUPPORTED;
    }
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    if (request.url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return BAD_VALUE;
    if (request.contentType.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return BAD_VALUE;
    if (validateHTTPHeaders(request.headers) != OK) {
        ALOGE("rejecting request headers with line breaks or bad names");
        return BAD_VALUE;
    }
    initCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (easy == nullptr) return ERROR_IO;
    bool ok = false;
    std::unique_ptr<curl_slist, ListDeleter> headers(headerLines(request, &ok));
    if (!ok) return ERROR_IO;

    Exchange exchange;
    exchange.response = response;
    exchange.maxBytes = request.maxResponseBytes;
    exchange.cancel = &cancel;
    char errorText[CURL_ERROR_SIZE] = {0};
    configure(easy.get(), request, &exchange, errorText);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(easy.get());
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // An HTTP error such as 404 also arrives here as CURLE_OK, since CURLOPT_FAILONERROR is not
    // set.
    if (code == CURLE_OK) {
        response->httpStatus = static_cast<int32_t>(status);
        return OK;
    }
    // Drops a partly received body, so a failed call leaves only errorText.
    response->body.clear();
    // libcurl does not fill the buffer for every error, hence the generic text as fallback.
    response->errorText = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    // The flags are tested before the code, which would otherwise map both deliberate aborts to
    // ERROR_IO.
    if (exchange.cancelled) return WOULD_BLOCK;
    if (exchange.tooLarge) {
        response->errorText = "response larger than " + std::to_string(request.maxResponseBytes) + " bytes";
        return ERROR_OUT_OF_RANGE;
    }
    ALOGW("POST %s failed: %s", urlWithoutCredentials(request.url).c_str(), response->errorText.c_str());
    return code == CURLE_OPERATION_TIMEDOUT ? TIMED_OUT : ERROR_IO;
}

}  // namespace android
