#pragma once
// TransferStep: the download step that waits for its transfer. http(s)
// initialization and media segments go through the session's transfer
// engine: the step starts the transfer and gives the looper back, the
// bytes reach the demuxer as they arrive ('xdat'), the completion ('xdon')
// finishes the step. This holds what the step needs meanwhile (the
// position it works on, its URL and range, the chunk timing, the live
// pacing it was started with), builds the request with its deadlines,
// cuts it at a pause and goes on by range from the byte reached at resume.
//
// A reload of the period metadata meanwhile (a live refresh) may move the
// set and replaces the records the step points into: reattach() points the
// step at the current records again or drops it.
//
// It borrows the fetcher's parts and its loop; all of them outlive it.
//
// Threads: the fetcher's looper; no locking.
#include <cstdint>
#include <memory>

#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/FetchPosition.h"
#include "dash/fetcher/SegmentTransfer.h"
#include "foundation/AHandler.h"
#include "foundation/AMessage.h"
#include "foundation/AString.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "foundation/datasource/TransferRequest.h"
#include "mpd/MpdParser.h"

namespace android {

class Downloader;
class MpdList;
class FetchLoop;
class StreamOutput;

// The step in flight.
struct InFlight {
    DownloadStep step;
    int32_t segmentIndex = 0;  // -1: the initialization segment
    AString url;
    AString range;
    ChunkInfo info;
    int64_t liveElapsedUs = 0;     // the step's, for its media segment
    int64_t liveEarlyUntilUs = 0;  // asked for before its end: 404s retried until then
    // A piece of a single file read in pieces (bytes pieceFirst to
    // pieceLast; lastPiece: the file's media ends with it).
    bool piece = false;
    int64_t pieceFirst = 0;
    int64_t pieceLast = 0;
    bool lastPiece = false;
    // Paused mid-transfer: the rest is fetched by range on resume.
    bool suspended = false;
    int64_t resumeAt = 0;
    bool active = false;
    // Where the step started.
    int32_t periodIndex = -1;
    int32_t adaptationIndex = -1;
    // The representation its rate counts for (BandwidthEstimates.h).
    std::string bandwidthKey;
    // The MPD in use when it started: its segment numbers.
    sp<MpdParser> mpdParser;
};

class TransferStep {
public:
    // The transfer's messages go to `handler` (the fetcher) with what-codes
    // `dataWhat` and `doneWhat` (SegmentTransfer.h).
    TransferStep(Downloader& downloader, StreamOutput& output, FetchPosition& position, const MpdList& mpds,
                 FetchLoop& loop, const AHandler& handler, uint32_t dataWhat, uint32_t doneWhat)
        : mDownloader(downloader), mOutput(output), mPosition(position), mMPDList(mpds), mLoop(loop),
          mHandler(handler), mDataWhat(dataWhat), mDoneWhat(doneWhat) {}
    TransferStep(const TransferStep&) = delete;
    TransferStep& operator=(const TransferStep&) = delete;

    // The engine fetches `url` (http or https, and the session has one).
    static bool transferable(const AString& url, const Downloader& downloader);

    // Starts the step `entry` (made active): OK, or the engine's refusal
    // (the step is then not in flight).
    status_t start(const InFlight& entry);
    // True while a step waits for its transfer.
    bool pending() const { return mInFlight.active; }
    InFlight& inFlight() { return mInFlight; }
    const InFlight& inFlight() const { return mInFlight; }
    // The transfer (null before the first start).
    SegmentTransfer* transfer() { return mTransfer.get(); }
    int64_t fedBytes() const { return mTransfer != nullptr ? mTransfer->fedBytes() : 0; }

    // Points the step at the current records again; false when its period
    // or set changed meanwhile (the step is then dropped, what the demuxer
    // holds of it too, and the next look scheduled: it starts again from
    // the stored position).
    bool reattach();
    // A transfer cut by a pause goes on from the byte it reached (a failure
    // to restart it ends the stream).
    void resumeSuspended();
    // Ends the transfer in flight (a stop, a seek, a disconnect); with
    // `keepForResume` (a pause) the rest of it is fetched on resume.
    void cancel(bool keepForResume);
    // Forgets the step (it ended).
    void clear() { mInFlight = InFlight(); }
    // What the demuxer holds of the resource in flight is dropped (after
    // the units it completed moved on).
    void dropPartial();

    // The request for the step `entry` from `range` on: without a Range
    // header of the session's `headers` (the range is the step's), by the
    // rule of its kind; a media segment (not a piece of a file) must
    // arrive before `bufferedUs` of queued media has played (at least its
    // own duration), and a live one (`liveWindowEndUs` > 0, on the engine's
    // clock) is asked for again every 200 ms until then. `nowUs` is the
    // engine's clock.
    static TransferRequest requestFor(const InFlight& entry, const AString& range, const HTTPHeaders& headers,
                                      int64_t bufferedUs, int64_t nowUs, int64_t liveWindowEndUs);

private:
    status_t launch(const AString& range);

    Downloader& mDownloader;
    StreamOutput& mOutput;
    FetchPosition& mPosition;
    const MpdList& mMPDList;
    FetchLoop& mLoop;
    const AHandler& mHandler;
    const uint32_t mDataWhat;
    const uint32_t mDoneWhat;
    // Made at the first start, once the handler is registered.
    std::unique_ptr<SegmentTransfer> mTransfer;
    InFlight mInFlight;
};

}  // namespace android
