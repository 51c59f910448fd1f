// SegmentTransfer: the engine's callbacks turned into looper messages.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/SegmentTransfer.h"

#include <algorithm>
#include <cstring>

#include "foundation/ABuffer.h"
#include "foundation/ALog.h"
#include "foundation/CopyCount.h"
#include "foundation/datasource/TransferEngine.h"

namespace android {

// Runs on the engine's thread: it only copies and posts, so that no
// transfer waits for the looper. The bytes of one turn of the network are
// gathered into one chunk (libcurl hands them over some 16 KB at a time),
// so that a segment costs a few buffers and messages, not one per read.
class SegmentTransfer::Sink : public TransferSink {
public:
    Sink(const sp<AMessage>& dataTemplate, const sp<AMessage>& doneTemplate, int32_t generation)
        : mData(dataTemplate), mDone(doneTemplate), mGeneration(generation) {}

    void onResponse(const TransferResponse& response) override { (void)response; }

    bool onData(const uint8_t* data, size_t size) override {
        if (size == 0) return true;
        if (mPending != nullptr && size > mPending->capacity() - mPending->size()) {
            // A turn bigger than the room: the next buffer of the turn is larger.
            handOn();
            mNextCapacity = std::min(2 * mNextCapacity, kMaxGather);
        }
        if (mPending == nullptr) {
            mPending = ABuffer::Create(std::max(size, mNextCapacity));
            mPending->setRange(0, 0);
        }
        // The one copy: into the buffer the demuxer reads.
        memcpy(mPending->data() + mPending->size(), data, size);
        mPending->setRange(0, mPending->size() + size);
        mTurnBytes += size;
        countCopy(CopySite::HTTP_DIRECT, size);
        return true;
    }

    void onTurnEnd() override {
        handOn();
        // The next turn likely brings as much as this one: room for it in
        // one buffer, up to a bound that keeps a buffer's waste small.
        mNextCapacity = std::clamp(mTurnBytes, kMinGather, kMaxGather);
        mTurnBytes = 0;
    }

    void onComplete(const TransferResult& result) override {
        handOn();
        sp<AMessage> msg = mDone->dup();
        msg->setInt32("generation", mGeneration);
        msg->setInt32("err", result.status);
        msg->setInt32("httpStatus", result.httpStatus);
        msg->setInt32("failure", static_cast<int32_t>(result.failure));
        msg->setString("message", result.message.c_str());
        msg->setInt64("bytes", result.stats.bytes);
        msg->setInt64("activeUs", result.stats.activeUs);
        msg->setInt64("activeBytes", result.stats.activeBytes);
        msg->setInt64("totalUs", result.stats.totalUs);
        msg->post();
    }

private:
    static constexpr size_t kMinGather = 4 * 1024;
    static constexpr size_t kMaxGather = 256 * 1024;

    void handOn() {
        if (mPending == nullptr) return;
        sp<AMessage> msg = mData->dup();
        msg->setInt32("generation", mGeneration);
        msg->setBuffer("buffer", mPending);
        msg->post();
        mPending.clear();
    }

    const sp<AMessage> mData;
    const sp<AMessage> mDone;
    const int32_t mGeneration;
    sp<ABuffer> mPending;  // gathered this turn, not posted yet
    size_t mNextCapacity = kMinGather;
    size_t mTurnBytes = 0;
};

SegmentTransfer::SegmentTransfer(std::shared_ptr<TransferEngine> engine, const sp<AMessage>& dataTemplate,
                                 const sp<AMessage>& doneTemplate)
    : mEngine(std::move(engine)), mDataTemplate(dataTemplate), mDoneTemplate(doneTemplate) {}

SegmentTransfer::~SegmentTransfer() {
    cancel();
}

status_t SegmentTransfer::start(const TransferRequest& request) {
    cancel();
    if (mEngine == nullptr) return NO_INIT;
    ++mGeneration;
    mFedBytes = 0;
    auto sink = std::make_shared<Sink>(mDataTemplate, mDoneTemplate, mGeneration);
    TransferId id = kInvalidTransferId;
    status_t err = mEngine->start(request, sink, &id);
    if (err != OK) return err;
    mId = id;
    return OK;
}

void SegmentTransfer::cancel() {
    if (mId == kInvalidTransferId) return;
    mEngine->cancel(mId);
    mId = kInvalidTransferId;
    ++mGeneration;  // what it posted before is stale now
}

bool SegmentTransfer::isCurrent(const sp<AMessage>& msg) const {
    int32_t generation = 0;
    return mId != kInvalidTransferId && msg->findInt32("generation", &generation) && generation == mGeneration;
}

void SegmentTransfer::finished() {
    mId = kInvalidTransferId;
}

}  // namespace android
