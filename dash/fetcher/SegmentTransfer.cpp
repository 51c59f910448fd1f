// SegmentTransfer: the engine's callbacks turned into looper messages.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/SegmentTransfer.h"

#include <cstring>

#include "foundation/ABuffer.h"
#include "foundation/ALog.h"
#include "foundation/CopyCount.h"
#include "foundation/datasource/TransferEngine.h"

namespace android {

// Runs on the engine's thread: it only copies and posts, so that no
// transfer waits for the looper.
class SegmentTransfer::Sink : public TransferSink {
public:
    Sink(const sp<AMessage>& dataTemplate, const sp<AMessage>& doneTemplate, int32_t generation)
        : mData(dataTemplate), mDone(doneTemplate), mGeneration(generation) {}

    void onResponse(const TransferResponse& response) override { (void)response; }

    bool onData(const uint8_t* data, size_t size) override {
        if (size == 0) return true;
        // The one copy: into the buffer the demuxer reads.
        sp<ABuffer> chunk = ABuffer::Create(size);
        memcpy(chunk->data(), data, size);
        countCopy(CopySite::HTTP_DIRECT, size);
        sp<AMessage> msg = mData->dup();
        msg->setInt32("generation", mGeneration);
        msg->setBuffer("buffer", chunk);
        msg->post();
        return true;
    }

    void onComplete(const TransferResult& result) override {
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
    const sp<AMessage> mData;
    const sp<AMessage> mDone;
    const int32_t mGeneration;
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
