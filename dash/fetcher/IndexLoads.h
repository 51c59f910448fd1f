#pragma once
// IndexLoads: the segments of single-file representations (the on-demand
// profile). Such a representation is one media file described by a
// SegmentBase, and its media segments are listed by the file's segment
// index ('sidx'). The index is loaded the first time the representation is
// chosen, through the session's downloads like any segment (a bounded
// range through the transfer engine by the "index" rule), and kept: its
// table is written into the representation's parameters (segParams,
// segmentCount), so that the download loop, the seek step and the end of
// the period walk it as they walk any segment table, and each media segment
// is one ranged request. A file without an index is read in ranged pieces;
// the cursor of that read is kept here too.
//
// It borrows the fetcher's parts and its loop; all of them outlive it.
//
// Threads: the fetcher's looper; no locking.
#include <cstdint>
#include <memory>

#include "dash/fetcher/FetchPosition.h"
#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/RepresentationIndexes.h"
#include "dash/ondemand/SegmentIndexTable.h"
#include "foundation/AString.h"
#include "foundation/Errors.h"

namespace android {

class Downloader;
class FetchLoop;
class FetcherHost;

class IndexLoads {
public:
    // Downloads what the transfer engine does not (another scheme, or a
    // range open at its end) through the fetcher's blocking path; false
    // when the load stops (a quit, or a failure that was reported).
    using Fallback = RepresentationIndexes::Download;

    IndexLoads(Downloader& downloader, FetchPosition& position, MpdList& mpds, FetcherHost* host, FetchLoop& loop,
               const AString& masterUrl)
        : mDownloader(downloader), mPosition(position), mMPDList(mpds), mHost(host), mLoop(loop),
          mMasterURL(masterUrl) {}
    IndexLoads(const IndexLoads&) = delete;
    IndexLoads& operator=(const IndexLoads&) = delete;

    // The table of entry `repIdx` of the position's set, loaded when
    // missing and written into the stored parameters: OK (null for a
    // representation the MPD lists), WOULD_BLOCK when the download stopped
    // (the session quits, or its failure was reported; the load goes on
    // at the next call from the byte it reached), or the failure. A file
    // found to have no index is not seekable: the host learns it.
    status_t ensure(size_t repIdx, const Fallback& fallback, std::shared_ptr<const SegmentIndexTable>* table);
    // The table kept for representation `repIndex` of the position's
    // period of the MPD in use; null for none.
    const SegmentIndexTable* kept(uint32_t repIndex) const;
    // The table of the step's representation; null for one the MPD lists.
    const SegmentIndexTable* of(const DownloadStep& step) const;
    // Where segment `segmentIndex` of the step's representation is (-1:
    // the initialization); false when nothing is described.
    bool address(const DownloadStep& step, int32_t segmentIndex, AString* url, AString* range) const;
    // After a switch to or from a single-file representation: the segment
    // of the new one that continues where the old one stopped; without one
    // (a file without an index, past its start) the step stays with the old.
    void placeAfterSwitch(DownloadStep* step) const;

    // The read in pieces of a file without an index.
    RepresentationIndexes::Pieces& pieces() { return mIndexes.pieces(); }
    const RepresentationIndexes::Pieces& pieces() const { return mIndexes.pieces(); }
    // Forgets where the file read in pieces is (a seek, another period).
    void resetPieces();

    // Where segment `index` of `rep` starts; +infinity past its last one.
    static double boundaryOf(const RepParams& rep, int32_t index);
    // The segment of `rep` that holds time `t`: the last one starting at or
    // before it (within a millisecond: the times of two representations
    // come from different timescales); segmentCount past the end.
    static int32_t segmentHolding(const RepParams& rep, double t);

private:
    bool fetchBytes(const AString& url, const AString& range, const RepresentationIndexes::ChunkSink& sink,
                    const Fallback& fallback);

    Downloader& mDownloader;
    FetchPosition& mPosition;
    MpdList& mMPDList;
    FetcherHost* const mHost;
    FetchLoop& mLoop;
    const AString& mMasterURL;
    RepresentationIndexes mIndexes;
};

}  // namespace android
