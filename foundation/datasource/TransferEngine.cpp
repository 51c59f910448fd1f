// Runs many HTTP transfers on one thread around a libcurl multi handle. Callers on other threads
// only check their arguments, put a job or a command in a queue under mLock and wake the thread;
// the loop takes the queues over, attaches jobs to the multi handle, lets libcurl move data, and
// then handles finished attempts and timers. A job stays in mJobs from its launch until finish(),
// and is in mAttached only while an attempt is running, so a job in the first and not in the
// second is waiting for its retry.
#define LOG_TAG "TransferEngine"
#include "foundation/datasource/TransferEngine.h"

#include <pthread.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "foundation/ALog.h"
#include "foundation/datasource/HTTPRange.h"
#include "foundation/datasource/TransferJob.h"
#include "foundation/datasource/TransferMeter.h"

namespace android {

namespace {

// Longest sleep of the engine thread (libcurl's own timers and socket
// activity wake it earlier).
constexpr int64_t kMaxWaitUs = 250 * 1000;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithIgnoreCase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

bool hasLineBreakOrNul(const std::string& s) {
    // The explicit length of 3 keeps the NUL in the search set; without it the string would end
    // after the line feed.
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

TransferEngine::TransferEngine() : TransferEngine(TransferSettings::fromProperties()) {}

TransferEngine::TransferEngine(const TransferSettings& settings) : mSettings(settings) {
    initCurlOnce();
    mMulti = curl_multi_init();
    if (mMulti == nullptr) {
        ALOGE("libcurl gave no multi handle");
        return;
    }
    // Started last, because the loop uses mMulti and members declared after mThread, all of which
    // are built by the time the constructor body runs.
    mThread = std::thread([this] { threadLoop(); });
    pthread_setname_np(mThread.native_handle(), "TransferEngine");
}

// The thread is joined before mJobs is touched, since until then it uses that map without a lock.
// Handles must leave the multi handle before the jobs free them, and the multi handle goes last.
TransferEngine::~TransferEngine() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
    }
    if (mMulti != nullptr) curl_multi_wakeup(mMulti);
    if (mThread.joinable()) mThread.join();
    for (auto& [id, job] : mJobs) detach(job.get());
    mJobs.clear();
    mAdded.clear();
    if (mMulti != nullptr) curl_multi_cleanup(mMulti);
}

status_t TransferEngine::initCheck() const {
    return mMulti != nullptr && mThread.joinable() ? OK : UNKNOWN_ERROR;
}

int64_t TransferEngine::nowUs() {
    return transferClockUs();
}

// ---------------------------------------------------------------------------
// Any thread

status_t TransferEngine::start(const TransferRequest& request, const std::shared_ptr<TransferSink>& sink,
                               TransferId* id) {
    if (id != nullptr) *id = kInvalidTransferId;
    if (initCheck() != OK) return UNKNOWN_ERROR;
    if (sink == nullptr || id == nullptr) return BAD_VALUE;
    if (!startsWithIgnoreCase(request.url, "http://") && !startsWithIgnoreCase(request.url, "https://")) {
        return ERROR_UNSUPPORTED;
    }
    if (hasLineBreakOrNul(request.url)) return BAD_VALUE;
    if (validateHTTPHeaders(request.headers) != OK) {
        ALOGE("rejecting request headers with line breaks or bad names");
        return BAD_VALUE;
    }
    if (findHTTPHeader(request.headers, "Range") != request.headers.end()) return BAD_VALUE;
    ByteRange range;
    if (!request.range.empty() && !parseRangeRequest("bytes=" + request.range, &range)) {
        ALOGE("rejecting byte range '%s'", request.range.c_str());
        return BAD_VALUE;
    }

    // Held until *id is written: the engine thread takes new jobs under the same lock, so no
    // callback can run before the caller has the id.
    std::lock_guard<std::mutex> lock(mLock);
    if (mStopping) return INVALID_OPERATION;
    TransferId newId = mNextId++;
    auto job = std::make_unique<TransferJob>(newId, request, range.first, range.last, sink, mSettings, nowUs());
    if (!job->init()) return UNKNOWN_ERROR;
    mControls.emplace(newId, job->control());
    mAdded.push_back(std::move(job));
    *id = newId;
    curl_multi_wakeup(mMulti);
    return OK;
}

// The flag is set before callbackLock is taken, and sink calls test it under that lock, so a
// callback either sees it or is waited for. mLock is released first: a callback holding
// callbackLock may call start or resume, which need mLock, and holding both here could deadlock.
bool TransferEngine::cancel(TransferId id) {
    std::shared_ptr<TransferControl> control;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mControls.find(id);
        if (it == mControls.end()) return false;
        control = it->second;
        mCommands.push_back({Command::Type::kCancel, id});
    }
    control->cancelled.store(true);
    curl_multi_wakeup(mMulti);
    // Waits for a callback in progress; every later one sees the flag.
    std::lock_guard<std::recursive_mutex> callbacks(control->callbackLock);
    return !control->completed;
}

void TransferEngine::resume(TransferId id) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mControls.count(id) == 0) return;
        // curl_easy_pause may run the write callback at once, so that call is left to the engine
        // thread.
        mCommands.push_back({Command::Type::kResume, id});
    }
    curl_multi_wakeup(mMulti);
}

size_t TransferEngine::activeTransfers() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mControls.size();
}

// ---------------------------------------------------------------------------
// Engine thread

void TransferEngine::threadLoop() {
    std::vector<std::unique_ptr<TransferJob>> added;
    std::vector<Command> commands;
    for (;;) {
        bool stopping = false;
        takeCommands(&added, &commands, &stopping);
        if (stopping) return;
        int64_t now = nowUs();
        // New jobs go in before the commands, so that a cancel sent right after start finds its
        // job.
        for (auto& job : added) {
            TransferJob* raw = job.get();
            mJobs.emplace(raw->id(), std::move(job));
            launch(raw, now);
        }
        added.clear();
        for (const Command& c : commands) {
            auto it = mJobs.find(c.id);
            if (it == mJobs.end()) continue;
            TransferJob* job = it->second.get();
            if (c.type == Command::Type::kCancel) {
                detach(job);
                finish(c.id, std::nullopt, now);  // cancelled: no callback
            } else if (mAttached.count(c.id) != 0 && job->resumeFromSink(now)) {
                // May hand over the held-back bytes right here.
                curl_easy_pause(job->easy(), CURLPAUSE_CONT);
            }
        }
        commands.clear();

        int running = 0;
        CURLMcode mc = curl_multi_perform(mMulti, &running);
        if (mc != CURLM_OK) ALOGE("transfer engine: %s", curl_multi_strerror(mc));
        // Comes before drainMessages, so that a sink hears the end of the turn for its last bytes
        // ahead of onComplete.
        endTurn();
        drainMessages();
        now = nowUs();
        runTimers(now);

        // Bounds the sleep to between 1 and 250 ms: a retry due in 40 ms gives 40, and one already
        // due gives 1 instead of a busy loop.
        int64_t waitUs = std::clamp<int64_t>(nextWakeUs(now) - now, 1000, kMaxWaitUs);
        // Returns early on socket activity, libcurl's timers, or
        // curl_multi_wakeup from another thread.
        curl_multi_poll(mMulti, nullptr, 0, static_cast<int>(waitUs / 1000), nullptr);
    }
}

void TransferEngine::endTurn() {
    // Sink calls may start, cancel or resume transfers from here, but those only fill queues, so
    // mAttached does not change under the iteration.
    for (TransferId id : mAttached) {
        auto it = mJobs.find(id);
        if (it != mJobs.end()) it->second->endTurn();
    }
}

void TransferEngine::takeCommands(std::vector<std::unique_ptr<TransferJob>>* added,
                                  std::vector<Command>* commands, bool* stopping) {
    std::lock_guard<std::mutex> lock(mLock);
    *stopping = mStopping;
    // The swap needs the caller's vectors to be empty, or their old entries would go back into the
    // queues.
    std::swap(*added, mAdded);
    std::swap(*commands, mCommands);
}

void TransferEngine::launch(TransferJob* job, int64_t nowUs) {
    if (job->cancelled()) return;  // its cancel command follows
    attach(job, nowUs);
}

void TransferEngine::attach(TransferJob* job, int64_t nowUs) {
    // A refusal ends the transfer through finish without a retry and destroys the job, so callers
    // must not use the pointer afterwards.
    if (!job->prepareAttempt(nowUs) || curl_multi_add_handle(mMulti, job->easy()) != CURLM_OK) {
        AttemptFailure f;
        f.status = UNKNOWN_ERROR;
        f.failure = TransferFailure::kInternal;
        f.detail = "libcurl refused the request";
        finish(job->id(), f, nowUs);
        return;
    }
    mAttached.insert(job->id());
}

void TransferEngine::detach(TransferJob* job) {
    // Does nothing for a job that is not attached, which lets finish and the destructor call this
    // for every job.
    if (mAttached.erase(job->id()) == 0) return;
    // An unfinished transfer closes its connection; a finished one has
    // already gone back to the connection cache.
    curl_multi_remove_handle(mMulti, job->easy());
}

void TransferEngine::drainMessages() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(mMulti, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // Copied out before detach, because removing the handle invalidates the message.
        CURL* easy = msg->easy_handle;
        CURLcode result = msg->data.result;
        TransferJob* job = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&job));
        if (job == nullptr) continue;
        detach(job);
        int64_t now = nowUs();
        onAttemptEnded(job, job->endAttempt(result, now), now);
    }
}

// A planned retry leaves the job in mJobs but detached, for runTimers to attach again at
// retryAtUs.
void TransferEngine::onAttemptEnded(TransferJob* job, const std::optional<AttemptFailure>& failure,
                                    int64_t nowUs) {
    if (job->cancelled()) return;  // its cancel command follows
    if (failure && job->planRetry(*failure, nowUs, std::generate_canonical<double, 32>(mRandom))) return;
    finish(job->id(), failure, nowUs);
}

void TransferEngine::finish(TransferId id, const std::optional<AttemptFailure>& failure, int64_t nowUs) {
    auto it = mJobs.find(id);
    if (it == mJobs.end()) return;
    std::unique_ptr<TransferJob> job = std::move(it->second);
    mJobs.erase(it);
    detach(job.get());
    // complete() gives no callback when the transfer was cancelled.
    job->complete(failure, nowUs);
    // The control goes only after complete(), so a cancel from another thread during onComplete
    // still finds it and waits for the callback.
    std::lock_guard<std::mutex> lock(mLock);
    mControls.erase(id);
}

void TransferEngine::runTimers(int64_t nowUs) {
    // Works on a copy of the ids, since finish and attach can erase entries from mJobs.
    std::vector<TransferId> ids;
    ids.reserve(mJobs.size());
    for (const auto& [id, job] : mJobs) ids.push_back(id);
    for (TransferId id : ids) {
        auto it = mJobs.find(id);
        if (it == mJobs.end()) continue;
        TransferJob* job = it->second.get();
        if (job->cancelled()) continue;
        if (mAttached.count(id) != 0) {
            std::optional<AttemptFailure> f = job->checkTimers(nowUs);
            if (!f) continue;
            detach(job);
            job->abandonAttempt(nowUs);
            onAttemptEnded(job, f, nowUs);
        } else if (std::optional<AttemptFailure> f = job->checkWaiting(nowUs)) {
            finish(id, f, nowUs);
        } else if (nowUs >= job->retryAtUs()) {
            attach(job, nowUs);
        }
    }
}

int64_t TransferEngine::nextWakeUs(int64_t nowUs) const {
    int64_t next = nowUs + kMaxWaitUs;
    for (const auto& [id, job] : mJobs) {
        next = std::min(next, job->nextEventUs(nowUs, mAttached.count(id) != 0));
    }
    return next;
}

}  // namespace android
