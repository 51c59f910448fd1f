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

namespace {

// Segment boundaries closer than this are the same one: the times of two
// representations come from different timescales.
constexpr double kSameTimeSecs = 0.001;

// Where segment `index` of `rep` starts; +infinity past its last one.
double boundaryOf(const RepParams& rep, int32_t index) {
    if (index >= rep.segmentCount) return std::numeric_limits<double>::infinity();
    if (index >= 0 && static_cast<size_t>(index) < rep.segParams.size()) {
        return rep.segParams[static_cast<size_t>(index)].startTime;
    }
    return index * rep.segmentDuration;
}

// The segment of `rep` that holds time `t`: the last one starting at or
// before it (within kSameTimeSecs); segmentCount past the end.
int32_t segmentHolding(const RepParams& rep, double t) {
    if (!(t < std::numeric_limits<double>::infinity())) return rep.segmentCount;
    const double at = t + kSameTimeSecs;
    if (rep.segParams.empty()) {
        if (!(rep.segmentDuration > 0)) return 0;
        return static_cast<int32_t>(std::min<double>(std::floor(at / rep.segmentDuration), rep.segmentCount));
    }
    int32_t index = 0;
    for (size_t lo = 0, hi = rep.segParams.size(); lo < hi;) {
        const size_t mid = lo + (hi - lo) / 2;
        if (rep.segParams[mid].startTime <= at) {
            index = static_cast<int32_t>(mid);
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const SegParams& last = rep.segParams.back();
    return t < last.startTime + last.duration ? index : rep.segmentCount;
}

}  // namespace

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
    status_t err = ensureSegmentIndex(static_cast<size_t>(index), &table);
    if (err == WOULD_BLOCK) return false;
    if (err != OK) {
        notifyError(err);
        return false;
    }
    return true;
}

bool DASHPlaylistFetcher::prepareSegmentIndex(DownloadStep* step) {
    if (step->rep == nullptr) return true;
    if (RepresentationIndexes::describedByIndex(*step->rep) || segmentIndexOf(*step) != nullptr) {
        std::shared_ptr<const SegmentIndexTable> table;
        status_t err = ensureSegmentIndex(step->repIdx, &table);
        if (err == WOULD_BLOCK) return false;
        if (err != OK) {
            notifyError(err);
            return false;
        }
    }
    placeAfterSwitch(step);
    return true;
}

status_t DASHPlaylistFetcher::ensureSegmentIndex(size_t repIdx, std::shared_ptr<const SegmentIndexTable>* table) {
    RepParams& rep = mPosition.stored().repParams[repIdx];
    bool unseekable = false;
    status_t err = mIndexes.ensure(
            currentParser(), mPosition.period(), mPosition.adaptation(), &rep,
            mPosition.periods()[static_cast<size_t>(mPosition.period())].duration, mMasterURL,
            [this](const AString& url, const AString& range, const RepresentationIndexes::ChunkSink& sink) {
                return fetchIndexBytes(url, range, sink);
            },
            table, &unseekable);
    if (unseekable) mHost->noteNotSeekable();
    return err;
}

bool DASHPlaylistFetcher::fetchIndexBytes(const AString& url, const AString& range,
                                          const RepresentationIndexes::ChunkSink& sink) {
    ByteRange bytes;
    if (!TransferStep::transferable(url, *mDownloader) || !parseSegmentRange(range.str(), &bytes) || bytes.last < 0) {
        return fetchChunks(url, range, sink) == DownloadOutcome::kComplete;
    }
    TransferRequest request;
    request.url = url.str();
    request.range = range.str();
    request.kind = TransferKind::kIndex;
    std::vector<uint8_t> body;
    std::string effectiveURL, message;
    status_t err = mDownloader->fetchBlocking(request, bytes.last - bytes.first + 1, &body, &effectiveURL, &message);
    if (err == WOULD_BLOCK) {
        // The session quits: what came counts, and the load goes on from
        // the byte reached at the next step.
        if (!body.empty()) sink(ABuffer::CreateAsCopy(body.data(), body.size()));
        return false;
    }
    if (err != OK) {
        postStreamFault(err, message);
        notifyError(err);
        return false;
    }
    if (body.empty()) return true;
    err = sink(ABuffer::CreateAsCopy(body.data(), body.size()));
    if (err != OK) {
        notifyError(err);
        return false;
    }
    return true;
}

const SegmentIndexTable* DASHPlaylistFetcher::keptIndex(uint32_t repIndex) const {
    if (!mMPDList.hasCurrent()) return nullptr;
    return mIndexes.kept(currentParser().get(), mPosition.period(), repIndex);
}

const SegmentIndexTable* DASHPlaylistFetcher::segmentIndexOf(const DownloadStep& step) const {
    return step.rep != nullptr ? keptIndex(step.rep->repIndex) : nullptr;
}

bool DASHPlaylistFetcher::segmentAddress(const DownloadStep& step, int32_t segmentIndex, AString* url,
                                         AString* range) const {
    const SegmentIndexTable* table = segmentIndexOf(step);
    if (table == nullptr) {
        return currentParser()->makeURL(mPosition.period(), mPosition.adaptation(), step.currentRepIndex, segmentIndex, url,
                                        range);
    }
    if (!table->rangeOf(segmentIndex, range)) return false;
    *url = table->mediaUrl();
    return true;
}

DASHPlaylistFetcher::DownloadOutcome DASHPlaylistFetcher::feedKeptInit(const DownloadStep& step,
                                                                     const SegmentIndexTable& table) {
    const std::vector<uint8_t>& init = table.initData();
    if (init.empty()) return DownloadOutcome::kComplete;  // the media initialise themselves
    sp<ABuffer> chunk = new ABuffer(init.size());
    memcpy(chunk->data(), init.data(), init.size());
    ChunkInfo info = mPosition.chunkInfoFor(step, AString());
    status_t err = feedChunk(chunk, &info);
    if (err == OK) err = mOutput.segmentComplete();
    if (err != OK) {
        ALOGE("the initialization of %s cannot be used: %d", table.mediaUrl().c_str(), err);
        notifyError(err);
        return DownloadOutcome::kStopped;
    }
    return DownloadOutcome::kComplete;
}

// Segments of representations that share a timeline (aligned subsegments,
// or one template) carry their number across; otherwise the boundary
// reached in the old one is looked up by time in the new one. A boundary
// inside a new segment starts that segment: a little media comes twice
// rather than a gap.
void DASHPlaylistFetcher::placeAfterSwitch(DownloadStep* step) {
    const AdaptationMeta& adapt = mPosition.stored();
    const RepParams& rep = *step->rep;
    if (adapt.currentRepIndex < 0 || adapt.currentRepIndex == static_cast<int32_t>(rep.repIndex)) return;
    size_t previousIdx = 0;
    while (previousIdx < adapt.repParams.size() &&
           static_cast<int32_t>(adapt.repParams[previousIdx].repIndex) != adapt.currentRepIndex) {
        ++previousIdx;
    }
    if (previousIdx == adapt.repParams.size()) return;
    const RepParams& previous = adapt.repParams[previousIdx];
    const SegmentIndexTable* table = keptIndex(rep.repIndex);
    if (table == nullptr && keptIndex(previous.repIndex) == nullptr) return;

    const int32_t index = step->currentSegmentIndex;
    const double t = boundaryOf(previous, index);
    if (std::fabs(boundaryOf(rep, index) - t) < kSameTimeSecs) return;  // aligned
    if (table != nullptr && !table->isSeekable() && t > kSameTimeSecs) {
        ALOGW("representation %u has no index to continue from at %.3f s: staying with %u", rep.repIndex, t,
              previous.repIndex);
        step->repIdx = previousIdx;
        step->rep = &previous;
        step->currentRepIndex = adapt.currentRepIndex;
        step->initPending = false;
        return;
    }
    step->currentSegmentIndex = segmentHolding(rep, t);
    ALOGI("segment %d of representation %u continues as segment %d of %u (at %.3f s)", index, previous.repIndex,
          step->currentSegmentIndex, rep.repIndex, t);
}

}  // namespace android
