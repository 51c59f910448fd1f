#pragma once
// SegmentTransfer: the one download a fetcher has in flight on the
// session's transfer engine. The engine runs the request on its own thread;
// everything it gives back reaches the fetcher as messages on the fetcher's
// looper, so that the fetcher's state still needs no lock:
//   data template, int32 "generation", buffer "buffer": body bytes as they
//     arrived, in order, each once (a chunk of whatever size the network
//     gave: the demuxer takes them as they come);
//   done template, int32 "generation", int32 "err" (OK or the failure),
//     int32 "httpStatus", int32 "failure" (TransferFailure), string
//     "message" ("segment .../x.m4s: HTTP 404 after 3 tries"), int64
//     "bytes" (body bytes delivered), "activeUs", "activeBytes", "totalUs".
// A cancelled transfer's messages still queued carry an older generation:
// isCurrent() tells them apart, and the fetcher drops them.
//
// Each body chunk is copied once, from libcurl's receive buffer straight
// into the buffer the demuxer is handed.
//
// Threads: every method on the fetcher's looper. Cancel guarantee: once
// cancel() returned, the engine makes no further callback for the transfer.
#include <cstdint>
#include <memory>

#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "foundation/datasource/TransferRequest.h"

namespace android {

class TransferEngine;

class SegmentTransfer {
public:
    // `engine` may be null: start() then fails with NO_INIT.
    SegmentTransfer(std::shared_ptr<TransferEngine> engine, const sp<AMessage>& dataTemplate,
                    const sp<AMessage>& doneTemplate);
    ~SegmentTransfer();
    SegmentTransfer(const SegmentTransfer&) = delete;
    SegmentTransfer& operator=(const SegmentTransfer&) = delete;

    bool available() const { return mEngine != nullptr; }

    // Starts `request`, cancelling one still in flight. OK, or the engine's
    // refusal (no message follows then).
    status_t start(const TransferRequest& request);
    // Ends the transfer in flight, if any; its queued messages go stale.
    void cancel();
    // A transfer was started and its completion not yet taken.
    bool inFlight() const { return mId != kInvalidTransferId; }
    // `msg` (data or done) belongs to the transfer in flight.
    bool isCurrent(const sp<AMessage>& msg) const;
    // The done message of the transfer in flight was taken.
    void finished();
    // Body bytes of the transfer in flight taken by the fetcher so far.
    int64_t fedBytes() const { return mFedBytes; }
    void noteFed(size_t bytes) { mFedBytes += static_cast<int64_t>(bytes); }

private:
    class Sink;

    const std::shared_ptr<TransferEngine> mEngine;
    const sp<AMessage> mDataTemplate;
    const sp<AMessage> mDoneTemplate;
    int32_t mGeneration = 0;
    TransferId mId = kInvalidTransferId;
    int64_t mFedBytes = 0;
};

}  // namespace android
