// IndexLoads: the segment indexes of single-file representations (the
// on-demand profile), loaded through the session's downloads and kept.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/IndexLoads.h"

#include <cmath>
#include <limits>

#include "dash/download/ByteRangeSource.h"
#include "dash/download/Downloader.h"
#include "dash/fetcher/FetchLoop.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/fetcher/TransferStep.h"
#include "foundation/ALog.h"

namespace android {

namespace {

// Segment boundaries closer than this are the same one: the times of two
// representations come from different timescales.
constexpr double kSameTimeSecs = 0.001;

}  // namespace

// Uses the listed start time where the table has one, else the constant duration: index 3 of 4 s
// segments starts at 12 s. The infinity past the end is what segmentHolding() turns back into that
// representation's segmentCount.
double IndexLoads::boundaryOf(const RepParams& rep, int32_t index) {
    if (index >= rep.segmentCount) return std::numeric_limits<double>::infinity();
    if (index >= 0 && static_cast<size_t>(index) < rep.segParams.size()) {
        return rep.segParams[static_cast<size_t>(index)].startTime;
    }
    return index * rep.segmentDuration;
}

int32_t IndexLoads::segmentHolding(const RepParams& rep, double t) {
    // Written as a negation so that NaN, like infinity, counts as past the end and never reaches
    // the cast below.
    if (!(t < std::numeric_limits<double>::infinity())) return rep.segmentCount;
    // The tolerance keeps a rounded-down boundary in its own segment: with 4 s segments, 3.9996
    // becomes 4.0006 and gives segment 1, not 0.
    const double at = t + kSameTimeSecs;
    if (rep.segParams.empty()) {
        if (!(rep.segmentDuration > 0)) return 0;
        // The limit is applied while the value is still a double, so a huge quotient cannot
        // overflow the cast.
        return static_cast<int32_t>(std::min<double>(std::floor(at / rep.segmentDuration), rep.segmentCount));
    }
    int32_t index = 0;
    // Binary search for the last start not after `at`; startTime must ascend. With starts 0, 2, 4
    // and t = 2.5, segment 1 is remembered, then segment 2 is ruled out. A time before the first
    // start leaves index 0.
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

// `repIdx` is a place in repParams, not a repIndex. The parameters are passed by pointer so that a
// loaded table can be written into them.
status_t IndexLoads::ensure(size_t repIdx, const Fallback& fallback, std::shared_ptr<const SegmentIndexTable>* table) {
    RepParams& rep = mPosition.stored().repParams[repIdx];
    bool unseekable = false;
    status_t err = mIndexes.ensure(
            mMPDList.currentParser(), mPosition.period(), mPosition.adaptation(), &rep,
            mPosition.periods()[static_cast<size_t>(mPosition.period())].duration, mMasterURL,
            [this, &fallback](const AString& url, const AString& range, const RepresentationIndexes::ChunkSink& sink) {
                return fetchBytes(url, range, sink, fallback);
            },
            table, &unseekable);
    // Checked apart from `err`, so the host learns of it whatever the load returned.
    if (unseekable) mHost->noteNotSeekable();
    return err;
}

bool IndexLoads::fetchBytes(const AString& url, const AString& range, const RepresentationIndexes::ChunkSink& sink,
                            const Fallback& fallback) {
    ByteRange bytes;
    // A range open at its end goes to the fallback because the blocking fetch below needs a size
    // to expect.
    if (!TransferStep::transferable(url, mDownloader) || !parseSegmentRange(range.str(), &bytes) || bytes.last < 0) {
        return fallback(url, range, sink);
    }
    TransferRequest request;
    request.url = url.str();
    request.range = range.str();
    request.kind = TransferKind::kIndex;
    std::vector<uint8_t> body;
    std::string effectiveURL, message;
    // Both ends of the range are inclusive, hence the + 1: first 0 and last 1023 make 1024 bytes.
    status_t err = mDownloader.fetchBlocking(request, bytes.last - bytes.first + 1, &body, &effectiveURL, &message);
    if (err == WOULD_BLOCK) {
        // The session quits: what came counts, and the load goes on from
        // the byte reached at the next step.
        if (!body.empty()) sink(ABuffer::CreateAsCopy(body.data(), body.size()));
        return false;
    }
    if (err != OK) {
        mLoop.postStreamFault(err, message);
        mLoop.notifyError(err);
        return false;
    }
    // An empty body counts as success, and the sink is not called.
    if (body.empty()) return true;
    err = sink(ABuffer::CreateAsCopy(body.data(), body.size()));
    // The transfer itself succeeded here, so the sink's failure is notified without a stream
    // fault.
    if (err != OK) {
        mLoop.notifyError(err);
        return false;
    }
    return true;
}

const SegmentIndexTable* IndexLoads::kept(uint32_t repIndex) const {
    // Without a current MPD there is no parser to look the table up by.
    if (!mMPDList.hasCurrent()) return nullptr;
    return mIndexes.kept(mMPDList.currentParser().get(), mPosition.period(), repIndex);
}

const SegmentIndexTable* IndexLoads::of(const DownloadStep& step) const {
    return step.rep != nullptr ? kept(step.rep->repIndex) : nullptr;
}

bool IndexLoads::address(const DownloadStep& step, int32_t segmentIndex, AString* url,
                                         AString* range) const {
    const SegmentIndexTable* table = of(step);
    if (table == nullptr) {
        return mMPDList.currentParser()->makeURL(mPosition.period(), mPosition.adaptation(), step.currentRepIndex,
                                                 segmentIndex, url, range);
    }
    // The URL is set only once the table knows the range; on false it is left as it was.
    if (!table->rangeOf(segmentIndex, range)) return false;
    *url = table->mediaUrl();
    return true;
}

// Segments of representations that share a timeline (aligned subsegments,
// or one template) carry their number across; otherwise the boundary
// reached in the old one is looked up by time in the new one. A boundary
// inside a new segment starts that segment: a little media comes twice
// rather than a gap.
void IndexLoads::placeAfterSwitch(DownloadStep* step) const {
    const AdaptationMeta& adapt = mPosition.stored();
    const RepParams& rep = *step->rep;
    // The stored currentRepIndex must still name the old representation here, so this has to run
    // before the position takes over the new one. A negative or equal index means there is no
    // switch to adjust for.
    if (adapt.currentRepIndex < 0 || adapt.currentRepIndex == static_cast<int32_t>(rep.repIndex)) return;
    size_t previousIdx = 0;
    // Searched by value, because a repIndex need not equal its place in repParams.
    while (previousIdx < adapt.repParams.size() &&
           static_cast<int32_t>(adapt.repParams[previousIdx].repIndex) != adapt.currentRepIndex) {
        ++previousIdx;
    }
    if (previousIdx == adapt.repParams.size()) return;
    const RepParams& previous = adapt.repParams[previousIdx];
    const SegmentIndexTable* table = kept(rep.repIndex);
    // With no table on either side, the MPD describes both and the segment number carries over
    // unchanged.
    if (table == nullptr && kept(previous.repIndex) == nullptr) return;

    const int32_t index = step->currentSegmentIndex;
    const double t = boundaryOf(previous, index);
    // When the index is past the end of both, infinity minus infinity is NaN and this test fails,
    // so the step goes on to the lookup by time, which yields the new representation's own count.
    if (std::fabs(boundaryOf(rep, index) - t) < kSameTimeSecs) return;  // aligned
    // At the very start the switch may go ahead even without an index, since such a file can be
    // read from its beginning.
    if (table != nullptr && !table->isSeekable() && t > kSameTimeSecs) {
        ALOGW("representation %u has no index to continue from at %.3f s: staying with %u", rep.repIndex, t,
              previous.repIndex);
        // These fields change together so that the step describes the old representation
        // throughout; as it stays in use, no new initialization is pending.
        step->repIdx = previousIdx;
        step->rep = &previous;
        step->currentRepIndex = adapt.currentRepIndex;
        step->initPending = false;
        return;
    }
    // If the old representation stopped at 10 s and the new one has segments starting at 0, 4, 8
    // and 12 s, segment 2 is chosen and the media from 8 to 10 s comes twice.
    step->currentSegmentIndex = segmentHolding(rep, t);
    ALOGI("segment %d of representation %u continues as segment %d of %u (at %.3f s)", index, previous.repIndex,
          step->currentSegmentIndex, rep.repIndex, t);
}

void IndexLoads::resetPieces() {
    // Only the cursor of the read in pieces is reset; this call does not ask for loaded tables to
    // be dropped.
    mIndexes.pieces().reset();
}

}  // namespace android
