#pragma once
// RepresentationIndexes: what a fetcher keeps per representation of the
// on-demand profile (one media file described by a SegmentBase). Each such
// representation's segments are listed by the file's segment index
// ('sidx'): loaded the first time the representation is chosen, kept for
// the fetcher's life (for the MPD it was read from) and written into the
// representation's parameters, so that the download loop walks it like any
// segment table. A load the session interrupts is kept and goes on, at the
// next step, from the byte it reached. A file without an index is read in
// ranged pieces; the cursor of that read is kept here too.
//
// Threads: one at a time (the fetcher's looper); no locking.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "dash/ondemand/SegmentIndexLoader.h"
#include "dash/ondemand/SegmentIndexTable.h"
#include "foundation/ABuffer.h"
#include "foundation/AString.h"
#include "foundation/Errors.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"

namespace android {

class RepresentationIndexes {
public:
    // Takes one non-empty chunk; OK, or the failure that ends the download.
    using ChunkSink = std::function<status_t(const sp<ABuffer>& chunk)>;
    // Downloads `range` of `url` (resolved by the caller) into `sink`; true
    // when every byte arrived, false when the download stopped (the session
    // quits, or its failure was reported).
    using Download = std::function<bool(const AString& url, const AString& range, const ChunkSink& sink)>;

    // Only a SegmentBase describes this representation's segments (or
    // nothing does): its segments are in the file's index.
    static bool describedByIndex(const RepParams& rep);

    // The table of representation `repIndex` of period `period` of
    // `parser`'s presentation; null when none is kept.
    const SegmentIndexTable* kept(const MpdParser* parser, int32_t period, uint32_t repIndex) const;

    // The table of `rep` (set `adaptation` of period `period`, whose
    // duration is `periodDuration`), loaded through `download` when
    // missing and written into `rep`: OK (a null table for a
    // representation the MPD lists), WOULD_BLOCK when the download stopped
    // (the load goes on at the next call), or the failure. *unseekable is
    // set when the table just loaded is of a file without an index.
    status_t ensure(const sp<MpdParser>& parser, int32_t period, int32_t adaptation, RepParams* rep,
                    double periodDuration, const AString& masterUrl, const Download& download,
                    std::shared_ptr<const SegmentIndexTable>* table, bool* unseekable);

    // A file without an index read in pieces: its next byte (-1 when none
    // is being read), its representation (kept until its end) and the
    // chunks fed of it.
    struct Pieces {
        int64_t nextByte = -1;
        size_t repIdx = 0;
        int32_t blocks = 0;
        bool reading() const { return nextByte >= 0; }
        void reset() {
            nextByte = -1;
            blocks = 0;
        }
    };
    Pieces& pieces() { return mPieces; }
    const Pieces& pieces() const { return mPieces; }

private:
    // Downloads what the loader asks for, request by request, until it is
    // done.
    status_t runLoader(const AString& masterUrl, const Download& download);

    // Segment indexes by (period, RepParams::repIndex), for the MPD they
    // were read from.
    using IndexKey = std::pair<int32_t, uint32_t>;
    std::map<IndexKey, std::shared_ptr<const SegmentIndexTable>> mTables;
    const MpdParser* mTablesOf = nullptr;
    // A load the session interrupted, and whose index it is.
    std::unique_ptr<SegmentIndexLoader> mLoader;
    IndexKey mLoaderKey;
    Pieces mPieces;
};

}  // namespace android
