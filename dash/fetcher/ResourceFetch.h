#pragma once
// ResourceFetch: one resource of a download step into the demuxer: the
// initialization segment (or the initialization bytes kept with a segment
// index), a media segment, or the next piece of a file without an index.
// A URL the transfer engine fetches (http, https) is started as the step in
// flight and its bytes are fed as they arrive; anything else (file://) is
// read at once through the session's downloader, paced for a live segment
// by the step's live times. Every chunk carries the step's timing to the
// demuxer.
//
// It borrows the fetcher's parts and its loop; all of them outlive it.
//
// Threads: the fetcher's looper; no locking.
#include <cstdint>
#include <functional>

#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/FetchPosition.h"
#include "dash/ondemand/SegmentIndexTable.h"
#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/AString.h"
#include "foundation/Errors.h"

namespace android {

class Downloader;
class FetchLoop;
class FetcherHost;
class IndexLoads;
class LiveEdge;
class MpdList;
class StreamOutput;
class TransferStep;
struct InFlight;

class ResourceFetch {
public:
    // Where the chunk fed last came from (indices of the MPD in use): the
    // declarations its inband events are checked against.
    struct Origin {
        int32_t period = -1;
        int32_t set = -1;
        uint32_t rep = 0;
    };
    // The live pacing of the media segment being asked for: the live time
    // (µs from the first MPD's availability start) at which it is complete
    // (0 for anything else), and, when it is asked for early, the live time
    // until which its 404s are retried (0 otherwise).
    struct Pacing {
        int64_t completeUs = 0;
        int64_t earlyUntilUs = 0;
    };

    ResourceFetch(Downloader& downloader, StreamOutput& output, FetchPosition& position, MpdList& mpds,
                  IndexLoads& indexes, TransferStep& transfers, LiveEdge& liveEdge, FetcherHost* host,
                  FetchLoop& loop, const AString& masterUrl)
        : mDownloader(downloader), mOutput(output), mPosition(position), mMPDList(mpds), mIndexLoads(indexes),
          mTransfers(transfers), mLiveEdge(liveEdge), mHost(host), mLoop(loop), mMasterURL(masterUrl) {}
    ResourceFetch(const ResourceFetch&) = delete;
    ResourceFetch& operator=(const ResourceFetch&) = delete;

    // Downloads the initialization segment (`segmentIndex` -1) or media
    // segment `segmentIndex` of the step's representation.
    DownloadOutcome download(const DownloadStep& step, int32_t segmentIndex);

    // Takes one non-empty chunk of a download: OK, or the failure that ends
    // it (the sink logs why; fetchChunks reports it).
    using ChunkSink = std::function<status_t(const sp<ABuffer>& chunk)>;
    // One resource through the blocking downloader, with what a failure
    // means here: a live segment that never came is skipped (or asked for
    // again at its end when it was asked for early); otherwise what the
    // demuxer holds of the segments before still plays, and the error is
    // reported.
    DownloadOutcome fetchChunks(const AString& url, const AString& range, const ChunkSink& sink);
    // Sets the chunk's metadata and hands it to the demuxer.
    status_t feed(const sp<ABuffer>& chunk, ChunkInfo* info);
    // 'xdat' of the step in flight: its bytes into the demuxer (one of a
    // cancelled transfer is dropped).
    void onData(const sp<AMessage>& msg);

    Pacing& pacing() { return mPacing; }
    const Origin& fedFrom() const { return mFedFrom; }

private:
    // The initialization bytes kept with the table, to the demuxer.
    DownloadOutcome feedKeptInit(const DownloadStep& step, const SegmentIndexTable& table);
    // The next piece of a file without an index: kPartial while more
    // follows, kComplete after the last.
    DownloadOutcome downloadPiece(const DownloadStep& step, const SegmentIndexTable& table);
    // A step whose resource is a URL the engine fetches: starts it. A
    // piece (`piece` set, its fields filled) is fed with `pieceInfo`.
    DownloadOutcome startTransfer(const DownloadStep& step, int32_t segmentIndex, const AString& url,
                                  const AString& range, const InFlight* piece = nullptr,
                                  const ChunkInfo* pieceInfo = nullptr);

    Downloader& mDownloader;
    StreamOutput& mOutput;
    FetchPosition& mPosition;
    MpdList& mMPDList;
    IndexLoads& mIndexLoads;
    TransferStep& mTransfers;
    LiveEdge& mLiveEdge;
    FetcherHost* const mHost;
    FetchLoop& mLoop;
    const AString& mMasterURL;
    Origin mFedFrom;
    Pacing mPacing;
    // fetchChunks: a range that starts past the end of the resource is its
    // end, not a failure (a file read in pieces whose size was a multiple).
    bool mRangePastEndIsEnd = false;
};

}  // namespace android
