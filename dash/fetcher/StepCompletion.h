#pragma once
// StepCompletion: the end of a download step. A step that ran as a
// transfer ends with its completion message ('xdon'): the transfer's
// statistics go to the bandwidth estimate; a complete initialization
// segment goes on with the step's media segment; a complete media segment
// stores the position; a piece of a file read in pieces lets the next
// piece follow. A failure means, by what failed:
//   - an initialization segment: another representation of the set is
//     tried, and the stream ends only when every one failed;
//   - a transfer abandoned as too slow: the same segment from a lower
//     representation ("abandoned" marker when some of it was fed);
//   - a live segment asked for early and refused: again at its end; one
//     that never came: skipped as the live edge decides;
//   - any other media segment: skipped ("skipped" marker, stream fault).
// A blocking step ends here too (afterMediaSegment, finishStep).
//
// It borrows the fetcher's parts and its loop; all of them outlive it.
//
// Threads: the fetcher's looper; no locking.
#include <cstdint>
#include <string>

#include "dash/fetcher/FetchPosition.h"
#include "foundation/AMessage.h"
#include "foundation/Errors.h"

namespace android {

class Downloader;
class FetchLoop;
class IndexLoads;
class LiveEdge;
class LivePlacement;
class MpdFollower;
class RepresentationChoice;
class ResourceFetch;
class StreamOutput;
class TransferStep;

class StepCompletion {
public:
    // The parts it works on.
    struct Parts {
        Downloader& downloader;
        StreamOutput& output;
        FetchPosition& position;
        TransferStep& transfers;
        ResourceFetch& fetch;
        RepresentationChoice& choice;
        IndexLoads& indexes;
        LivePlacement& live;
        LiveEdge& liveEdge;
        MpdFollower& mpds;
        FetchLoop& loop;
    };
    explicit StepCompletion(const Parts& parts)
        : mDownloader(parts.downloader), mOutput(parts.output), mPosition(parts.position),
          mTransfers(parts.transfers), mFetch(parts.fetch), mChoice(parts.choice), mIndexLoads(parts.indexes),
          mLive(parts.live), mLiveEdge(parts.liveEdge), mMpdFollower(parts.mpds), mLoop(parts.loop) {}
    StepCompletion(const StepCompletion&) = delete;
    StepCompletion& operator=(const StepCompletion&) = delete;

    // 'xdon' of the step in flight (one of a cancelled transfer is dropped).
    void onDone(const sp<AMessage>& msg);
    // After the media segment's download: counts, skips, the next index.
    DownloadOutcome afterMediaSegment(DownloadStep* step, DownloadOutcome outcome);
    // The end of a step: the position stored, the next one scheduled.
    void finishStep(const DownloadStep& step);

private:
    void onTransferComplete();
    void onTransferFailed(status_t err, int32_t failure, const std::string& message);
    // The end of a piece's transfer: true when it finished the step.
    bool onPieceComplete();
    bool onPieceFailed(status_t err, const std::string& message);
    // A media segment lost for good: marked, reported, the next one follows.
    void skipMediaSegment(status_t err, const std::string& reason);

    Downloader& mDownloader;
    StreamOutput& mOutput;
    FetchPosition& mPosition;
    TransferStep& mTransfers;
    ResourceFetch& mFetch;
    RepresentationChoice& mChoice;
    IndexLoads& mIndexLoads;
    LivePlacement& mLive;
    LiveEdge& mLiveEdge;
    MpdFollower& mMpdFollower;
    FetchLoop& mLoop;
};

}  // namespace android
