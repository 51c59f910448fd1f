// transfer_fetch URL...: downloads every URL at once through one
// TransferEngine and prints the wall time in seconds and the bytes, for
// bench/transfer-engine-vs-curl.sh. Each sink copies its bytes once into a
// reused buffer, as a parser's buffer would take them. Exit 1 on any failure.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/datasource/TransferEngine.h"

namespace {

using namespace android;

// The sinks share main's mutex, condition and counter by pointer; onData touches just the sink's
// own buffer and position, so it takes no lock.
class CopySink : public TransferSink {
public:
    CopySink(std::mutex* lock, std::condition_variable* done, int* pending)
        : mLock(lock), mDone(done), mPending(pending), mBuffer(1 << 20) {}
    void onResponse(const TransferResponse&) override {}
    bool onData(const uint8_t* data, size_t size) override {
        while (size > 0) {
            // A full buffer is reused from its start, so a chunk may be split: with 1048000 of the
            // 1048576 bytes used, 1000 bytes go in as 576 at the end and 424 at the front.
            if (mUsed == mBuffer.size()) mUsed = 0;
            size_t n = std::min(size, mBuffer.size() - mUsed);
            memcpy(mBuffer.data() + mUsed, data, n);
            mUsed += n;
            data += n;
            size -= n;
        }
        return true;
    }
    void onComplete(const TransferResult& result) override {
        // The result is stored before the count drops, under one mutex, so once main sees zero it
        // can read every result without the lock.
        std::lock_guard<std::mutex> lock(*mLock);
        mResult = result;
        if (--*mPending == 0) mDone->notify_all();
    }
    TransferResult mResult;

private:
    std::mutex* mLock;
    std::condition_variable* mDone;
    int* mPending;
    std::vector<uint8_t> mBuffer;
    size_t mUsed = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: transfer_fetch URL...\n");
        return 2;
    }
    TransferEngine engine;
    if (engine.initCheck() != OK) return 1;
    std::mutex lock;
    std::condition_variable done;
    // Counts all the URLs before the first start, so a transfer that ends early cannot bring it to
    // zero while others are yet to start.
    int pending = argc - 1;
    std::vector<std::shared_ptr<CopySink>> sinks;
    auto start = std::chrono::steady_clock::now();
    for (int i = 1; i < argc; ++i) {
        auto sink = std::make_shared<CopySink>(&lock, &done, &pending);
        TransferRequest request;
        request.url = argv[i];
        TransferId id;
        if (engine.start(request, sink, &id) != OK) return 1;
        sinks.push_back(sink);
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate is tested before sleeping, so completions that came earlier are not
        // missed.
        done.wait(guard, [&] { return pending == 0; });
    }
    // Taken before the results are checked, so that work stays out of the time.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t bytes = 0;
    for (const auto& sink : sinks) {
        if (sink->mResult.status != OK) {
            fprintf(stderr, "%s\n", sink->mResult.message.c_str());
            return 1;
        }
        bytes += sink->mResult.stats.bytes;
    }
    printf("%.6f %lld\n", seconds, static_cast<long long>(bytes));
    return 0;
}
