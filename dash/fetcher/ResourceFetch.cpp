// ResourceFetch: one resource of a download step into the demuxer.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/ResourceFetch.h"

#include <cstring>
#include <string>

#include "dash/download/BandwidthEstimates.h"
#include "dash/download/ByteRangeSource.h"
#include "dash/download/Downloader.h"
#include "dash/download/EarlyRefusals.h"
#include "dash/fetcher/FetchLoop.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/fetcher/IndexLoads.h"
#include "dash/fetcher/LiveEdge.h"
#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/StreamOutput.h"
#include "dash/fetcher/TransferStep.h"
#include "foundation/ALog.h"
#include "mpd/UriReference.h"

namespace android {

namespace {

constexpr int32_t kInitSegment = -1;

}  // namespace

// Downloads the initialization segment (kInitSegment) or one media segment.
DownloadOutcome ResourceFetch::download(const DownloadStep& step, int32_t segmentIndex) {
    const SegmentIndexTable* table = mIndexLoads.of(step);
    if (table != nullptr && segmentIndex == kInitSegment) return feedKeptInit(step, *table);
    if (table != nullptr && table->kind() == SegmentIndexTable::WHOLE_RESOURCE) return downloadPiece(step, *table);
    AString url, range;
    if (!mIndexLoads.address(step, segmentIndex, &url, &range)) {
        ALOGE("no URL for segment %d of representation %d", segmentIndex, step.currentRepIndex);
        return DownloadOutcome::kNoSegment;
    }
    ALOGI("[onDownloadNext] - After making URL : URL -> %s ", url.c_str());
    ALOGI("[onDownloadNext] - After making URL : URL Range -> %s ", range.c_str());
    // The MPD's URLs are absolute already; a relative one left is resolved
    // as a browser would.
    AString absolute(resolveUri(mMasterURL.str(), url.str()));
    // Over the network without blocking the looper; a local file is read
    // at once (it does not stall).
    if (TransferStep::transferable(absolute, mDownloader)) {
        return startTransfer(step, segmentIndex, absolute, range);
    }
    ChunkInfo info = mPosition.chunkInfoFor(step, range);
    info.url = absolute.str();
    DownloadOutcome outcome = fetchChunks(absolute, range, [&](const sp<ABuffer>& chunk) {
        status_t err = feed(chunk, &info);
        if (err != OK) ALOGE("demultiplexing %s failed: %d", absolute.c_str(), err);
        return err;
    });
    if (outcome != DownloadOutcome::kComplete) return outcome;
    status_t err = mOutput.segmentComplete();
    if (err != OK) {
        if (err != WOULD_BLOCK) mLoop.notifyError(err);  // WOULD_BLOCK: the session quits
        return DownloadOutcome::kStopped;
    }
    return DownloadOutcome::kComplete;
}

// A failure of the download itself: a live segment that never came is
// skipped; otherwise what the demuxer holds of the segments before still
// plays, and the error is reported.
DownloadOutcome ResourceFetch::fetchChunks(const AString& url, const AString& range, const ChunkSink& sink) {
    const Downloader::Transfer transfer =
            mDownloader.transfer(url.c_str(), range, mPacing.completeUs, sink, mRangePastEndIsEnd,
                                  mPacing.completeUs > 0 ? mPacing.earlyUntilUs : 0);
    switch (transfer.end) {
        case Downloader::Transfer::kComplete:
            return DownloadOutcome::kComplete;
        case Downloader::Transfer::kQuit:
            return DownloadOutcome::kStopped;
        case Downloader::Transfer::kSinkFailed:
            mLoop.notifyError(transfer.err);
            return DownloadOutcome::kStopped;
        case Downloader::Transfer::kFailed:
            break;
    }
    // One that broke after some of it was fed would leave the demuxer
    // mid-box.
    const bool liveNothingCame = mPacing.completeUs > 0 && transfer.received == 0;
    if (liveNothingCame && mLiveEdge.earlySegmentRefused(transfer.err, url, mPacing.earlyUntilUs)) {
        return DownloadOutcome::kStopped;
    }
    if (liveNothingCame && mLiveEdge.segmentFailed(transfer.err, url)) {
        return DownloadOutcome::kSkipped;
    }
    ALOGE("download of %s failed: %d", url.c_str(), transfer.err);
    // The segments before this one still play, also what the demuxer is
    // still parsing of them. (Once part of this one was fed, its cut-off
    // tail would come out as a broken unit.)
    if (transfer.received == 0 && mOutput.handOver() != OK) ALOGW("units held by the demuxer are lost");
    mLoop.notifyError(transfer.err);
    return DownloadOutcome::kStopped;
}

status_t ResourceFetch::feed(const sp<ABuffer>& chunk, ChunkInfo* info) {
    mFedFrom = {mPosition.period(), mPosition.adaptation(), info->qualityIndex};
    chunk->meta()->setInt32("BLOCK_INDEX", info->blockIndex);
    chunk->meta()->setDouble("DASH_Timescale", info->timescale);
    chunk->meta()->setDouble("DASH_Duration", info->duration);
    chunk->meta()->setDouble("DASH_SegTimeOffset", info->segStartSecs);
    status_t err = mOutput.feed(chunk, *info);
    if (err == OK) ++info->blockIndex;
    return err;
}

DownloadOutcome ResourceFetch::feedKeptInit(const DownloadStep& step, const SegmentIndexTable& table) {
    const std::vector<uint8_t>& init = table.initData();
    if (init.empty()) return DownloadOutcome::kComplete;  // the media initialise themselves
    sp<ABuffer> chunk = new ABuffer(init.size());
    memcpy(chunk->data(), init.data(), init.size());
    ChunkInfo info = mPosition.chunkInfoFor(step, AString());
    status_t err = feed(chunk, &info);
    if (err == OK) err = mOutput.segmentComplete();
    if (err != OK) {
        ALOGE("the initialization of %s cannot be used: %d", table.mediaUrl().c_str(), err);
        mLoop.notifyError(err);
        return DownloadOutcome::kStopped;
    }
    return DownloadOutcome::kComplete;
}

DownloadOutcome ResourceFetch::downloadPiece(const DownloadStep& step, const SegmentIndexTable& table) {
    AString range;
    ByteRange media;
    if (!table.rangeOf(0, &range) || !parseSegmentRange(range.str(), &media)) return DownloadOutcome::kNoSegment;
    RepresentationIndexes::Pieces& pieces = mIndexLoads.pieces();
    if (!pieces.reading()) {
        pieces.nextByte = media.first;
        pieces.blocks = 0;
        pieces.repIdx = step.repIdx;
    }
    const int64_t first = pieces.nextByte;
    int64_t last = first + mHost->settings().wholePieceBytes - 1;
    const bool lastPiece = media.last >= 0 && media.last <= last;
    if (lastPiece) last = media.last;
    const AString pieceRange((std::to_string(first) + "-" + std::to_string(last)).c_str());
    const AString absolute(resolveUri(mMasterURL.str(), table.mediaUrl().str()));
    // The first chunk of the first piece starts the segment; the pieces
    // after it continue it.
    ChunkInfo info = mPosition.chunkInfoFor(step, range);
    info.blockIndex = pieces.blocks;
    if (TransferStep::transferable(absolute, mDownloader)) {
        InFlight piece;
        piece.pieceFirst = first;
        piece.pieceLast = last;
        piece.lastPiece = lastPiece;
        return startTransfer(step, step.currentSegmentIndex, absolute, pieceRange, &piece, &info);
    }
    int64_t received = 0;
    mRangePastEndIsEnd = pieces.blocks > 0;
    DownloadOutcome outcome = fetchChunks(absolute, pieceRange, [&](const sp<ABuffer>& chunk) {
        received += static_cast<int64_t>(chunk->size());
        status_t err = feed(chunk, &info);
        if (err != OK) ALOGE("demultiplexing %s failed: %d", absolute.c_str(), err);
        return err;
    });
    mRangePastEndIsEnd = false;
    if (outcome != DownloadOutcome::kComplete) {
        if (outcome == DownloadOutcome::kStopped) mIndexLoads.resetPieces();
        return outcome;
    }
    pieces.blocks = info.blockIndex;
    pieces.nextByte = first + received;
    if (!lastPiece && received == last - first + 1) return DownloadOutcome::kPartial;  // more follows
    mIndexLoads.resetPieces();
    status_t err = mOutput.segmentComplete();
    if (err != OK) {
        if (err != WOULD_BLOCK) mLoop.notifyError(err);  // WOULD_BLOCK: the session quits
        return DownloadOutcome::kStopped;
    }
    return DownloadOutcome::kComplete;
}

DownloadOutcome ResourceFetch::startTransfer(const DownloadStep& step, int32_t segmentIndex, const AString& url,
                                             const AString& range, const InFlight* piece,
                                             const ChunkInfo* pieceInfo) {
    InFlight entry;
    entry.step = step;
    entry.segmentIndex = segmentIndex;
    entry.url = url;
    entry.range = range;
    entry.info = pieceInfo != nullptr ? *pieceInfo : mPosition.chunkInfoFor(step, range);
    entry.info.url = entry.url.str();  // named in the demuxer's fault reports
    if (piece != nullptr) {
        entry.piece = true;
        entry.pieceFirst = piece->pieceFirst;
        entry.pieceLast = piece->pieceLast;
        entry.lastPiece = piece->lastPiece;
    }
    entry.liveElapsedUs = mPacing.completeUs;
    entry.liveEarlyUntilUs = mPacing.completeUs > 0 ? mPacing.earlyUntilUs : 0;
    entry.periodIndex = mPosition.period();
    entry.adaptationIndex = mPosition.adaptation();
    entry.mpdParser = mMPDList.currentParser();
    // A media segment's rate counts for its representation (an
    // initialization segment's, all round trip, only for the session's).
    if (segmentIndex != kInitSegment && step.rep != nullptr) entry.bandwidthKey = BandwidthEstimates::keyOf(*step.rep);
    const status_t err = mTransfers.start(entry);
    if (err == OK) return DownloadOutcome::kPending;
    ALOGE("the transfer of %s could not start: %d", url.c_str(), err);
    mLoop.notifyError(err);
    return DownloadOutcome::kStopped;
}

void ResourceFetch::onData(const sp<AMessage>& msg) {
    if (mTransfers.transfer() == nullptr || !mTransfers.transfer()->isCurrent(msg)) return;  // of a cancelled transfer
    sp<ABuffer> chunk;
    if (!msg->findBuffer("buffer", &chunk) || chunk == nullptr || chunk->size() == 0) return;
    status_t err = feed(chunk, &mTransfers.inFlight().info);
    if (err != OK) {
        ALOGE("demultiplexing %s failed: %d", mTransfers.inFlight().url.c_str(), err);
        mTransfers.cancel(false);
        if (err != WOULD_BLOCK) mLoop.notifyError(err);
        return;
    }
    mTransfers.transfer()->noteFed(chunk->size());
    // Media for an early request: its origin keeps its offset (EarlyRefusals.h).
    const InFlight& inFlight = mTransfers.inFlight();
    if (inFlight.liveEarlyUntilUs > 0 && mTransfers.transfer()->fedBytes() == static_cast<int64_t>(chunk->size())) {
        mDownloader.earlyRefusals().noteServed(inFlight.url.c_str());
    }
}

}  // namespace android
