// DASHPlaylistFetcher: single-file representations (the on-demand profile).
// Such a representation is one media file described by a SegmentBase, and
// its media segments are listed by the file's segment index ('sidx'). The
// index is loaded the first time the representation is chosen, through the
// session's downloads like any segment, and kept: its table is written into
// the representation's parameters (segParams, segmentCount), so that the
// download loop, the seek step and the end of the period walk it as they
// walk any segment table, and each media segment is one ranged request.
// The initialization bytes come with the index and are fed again, without a
// request, after every switch back to the representation.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dash/download/ByteRangeSource.h"
#include "dash/StreamType.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/download/Downloader.h"
#include "dash/extract/SegmentExtractor.h"
#include "dash/ondemand/SegmentIndexPlan.h"
#include "foundation/ALog.h"
#include "mpd/UriReference.h"

namespace android {


bool DASHPlaylistFetcher::loadFirstSegmentIndex() {
    if (!mMPDList.hasCurrent() || mPosition.period() < 0 ||
        static_cast<size_t>(mPosition.period()) >= mPosition.periods().size() ||
        static_cast<size_t>(mPosition.adaptation()) >= mPosition.periods()[static_cast<size_t>(mPosition.period())].adaptationMetas.size()) {
        return true;  // the download loop reports it
    }
    const AdaptationMeta& adapt = mPosition.stored();
    if (adapt.repParams.empty()) return true;
    int32_t index = mHost->getBandwidthIndex(adapt);
    if (index < 0 || static_cast<size_t>(index) >= adapt.repParams.size()) index = 0;
    if (!RepresentationIndexes::describedByIndex(adapt.repParams[static_cast<size_t>(index)])) return true;
    std::shared_ptr<const SegmentIndexTable> table;
    status_t err = mIndexLoads.ensure(static_cast<size_t>(index), indexFallback(), &table);
    if (err == WOULD_BLOCK) return false;
    if (err != OK) {
        notifyError(err);
        return false;
    }
    return true;
}

bool DASHPlaylistFetcher::prepareSegmentIndex(DownloadStep* step) {
    if (step->rep == nullptr) return true;
    if (RepresentationIndexes::describedByIndex(*step->rep) || mIndexLoads.of(*step) != nullptr) {
        std::shared_ptr<const SegmentIndexTable> table;
        status_t err = mIndexLoads.ensure(step->repIdx, indexFallback(), &table);
        if (err == WOULD_BLOCK) return false;
        if (err != OK) {
            notifyError(err);
            return false;
        }
    }
    mIndexLoads.placeAfterSwitch(step);
    return true;
}

RepresentationIndexes::Download DASHPlaylistFetcher::indexFallback() {
    return [this](const AString& url, const AString& range, const RepresentationIndexes::ChunkSink& sink) {
        return mFetch.fetchChunks(url, range, sink) == DownloadOutcome::kComplete;
    };
}

}  // namespace android
