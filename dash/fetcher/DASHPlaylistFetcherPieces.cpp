// DASHPlaylistFetcher: a file without a segment index, read in pieces.
// Such a file is one segment as long as its period. Read in one request, it
// would keep the looper for the whole download and queue all of its units
// at once, so memory would grow with the file. It is read instead as
// ranged pieces of media.dash.whole-piece-bytes, one per download step:
// between pieces the monitor keeps the queues to their target and the
// other fetchers get the looper. The pieces continue one segment, so the
// demuxer sees one stream of chunks; a piece that comes back short (or a
// range that starts past the end) is the end of the file.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include <string>

#include "dash/download/ByteRangeSource.h"
#include "dash/StreamType.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/download/Downloader.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"
#include "mpd/UriReference.h"

namespace android {

// The piece's bytes are in: the next one follows, or the file is done.
bool DASHPlaylistFetcher::onPieceComplete() {
    RepresentationIndexes::Pieces& pieces = mIndexLoads.pieces();
    const int64_t received = mTransferStep.fedBytes();
    pieces.blocks = mTransferStep.inFlight().info.blockIndex;
    pieces.nextByte = mTransferStep.inFlight().pieceFirst + received;
    if (mTransferStep.inFlight().lastPiece || received != mTransferStep.inFlight().pieceLast - mTransferStep.inFlight().pieceFirst + 1) {
        mIndexLoads.resetPieces();
        return false;  // the file's end: completed as a segment
    }
    DownloadStep step = mTransferStep.inFlight().step;
    mTransferStep.inFlight().active = false;
    finishStep(step);  // more follows: the same segment goes on
    return true;
}

// A range that starts past the end of a file whose size was a multiple of
// the piece is its end; any other failure ends the stream, as the file is
// its only segment.
bool DASHPlaylistFetcher::onPieceFailed(status_t err, const std::string& message) {
    RepresentationIndexes::Pieces& pieces = mIndexLoads.pieces();
    if (err == ERROR_OUT_OF_RANGE && mTransferStep.fedBytes() == 0 && pieces.blocks > 0) {
        mIndexLoads.resetPieces();
        onTransferComplete();
        return true;
    }
    ALOGE("%s", message.c_str());
    if (mTransferStep.fedBytes() > 0) mTransferStep.dropPartial();
    mIndexLoads.resetPieces();
    mTransferStep.inFlight().active = false;
    postStreamFault(err, message);
    notifyError(err);
    return true;
}

}  // namespace android
