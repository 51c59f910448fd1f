// Loads the segment index of a representation on first use, keeps the resulting table and writes
// its segments into the representation's parameters. A call first drops everything that belongs to
// another MPD, then looks for a kept table, and only when there is none plans and runs a loader.
// The loader is a member so that an interrupted load survives between calls; it is released once
// the load ends, in success or failure. The download itself is the caller's function, which hands
// its chunks to the loader.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/RepresentationIndexes.h"

#include <string>

#include "dash/download/ByteRangeSource.h"
#include "dash/ondemand/SegmentIndexPlan.h"
#include "foundation/ALog.h"
#include "mpd/UriReference.h"

namespace android {

// The second case is a representation for which the MPD gave neither a segment count nor a segment
// list.
bool RepresentationIndexes::describedByIndex(const RepParams& rep) {
    return rep.segmentsFromIndex || (rep.segmentCount == 0 && rep.segParams.empty());
}

const SegmentIndexTable* RepresentationIndexes::kept(const MpdParser* parser, int32_t period,
                                                     uint32_t repIndex) const {
    // Tables are keyed by period and representation only, so the same key under another MPD could
    // name different media.
    if (parser == nullptr || parser != mTablesOf) return nullptr;
    auto kept = mTables.find(IndexKey(period, repIndex));
    return kept == mTables.end() ? nullptr : kept->second.get();
}

status_t RepresentationIndexes::ensure(const sp<MpdParser>& parser, int32_t period, int32_t adaptation,
                                       RepParams* rep, double periodDuration, const AString& masterUrl,
                                       const Download& download,
                                       std::shared_ptr<const SegmentIndexTable>* table, bool* unseekable) {
    *unseekable = false;
    if (parser.get() != mTablesOf) {
        // Another MPD: its periods and representations are others.
        mTables.clear();
        mLoader.reset();
        mTablesOf = parser.get();
    }
    const IndexKey key(period, rep->repIndex);
    auto kept = mTables.find(key);
    if (kept == mTables.end()) {
        // There is one loader at a time. A pending load goes on only for its own key; choosing
        // another representation discards it with the bytes it had.
        if (mLoader == nullptr || mLoaderKey != key) {
            SegmentIndexPlan plan;
            std::string why;
            status_t err = SegmentIndexPlan::fromMpd(*parser, period, adaptation, static_cast<int>(rep->repIndex),
                                                     &plan, &why);
            // Nothing is loaded or kept on this path, and `*table` stays as the caller passed it.
            if (err == ERROR_UNSUPPORTED) return OK;  // the MPD lists its segments
            if (err != OK) {
                ALOGE("representation %u cannot be played: %s", rep->repIndex, why.c_str());
                return err;
            }
            mLoader.reset(new SegmentIndexLoader());
            mLoaderKey = key;
            err = mLoader->start(plan);
            if (err != OK) {
                ALOGE("the segment index of %s cannot be loaded: %s", plan.mediaUrl.c_str(),
                      mLoader->errorText().c_str());
                mLoader.reset();
                return err;
            }
        }
        status_t err = runLoader(masterUrl, download);
        if (err == WOULD_BLOCK) return err;  // kept: the next step goes on from the byte reached
        // The shared pointer is taken before the loader is released, so the table outlives it.
        std::shared_ptr<const SegmentIndexTable> loaded = mLoader->table();
        mLoader.reset();
        if (err != OK) return err;
        kept = mTables.emplace(key, loaded).first;
        if (!loaded->isSeekable()) {
            ALOGW("%s has no segment index: it plays whole, and cannot be sought in", loaded->mediaUrl().c_str());
            *unseekable = true;
        }
    }
    // Applied again whenever the MPD's metadata was reloaded without it.
    const SegmentIndexTable& t = *kept->second;
    // Matching counts mean the table was applied before. With a table of 120 segments, parameters
    // reloaded with 0 are filled again, and the next call finds 120 and leaves them.
    if (rep->segParams.size() != t.size() || rep->segmentCount != static_cast<int32_t>(t.size())) {
        t.applyTo(rep, periodDuration);
    }
    *table = kept->second;
    return OK;
}

// A request that an earlier step left unfinished goes on from the byte it
// reached.
status_t RepresentationIndexes::runLoader(const AString& masterUrl, const Download& download) {
    SegmentIndexLoader& loader = *mLoader;
    while (loader.state() == SegmentIndexLoader::LOADING) {
        // A copy, so that its URL can still be logged after the loader has moved on.
        const SegmentIndexRequest request = loader.request();
        const uint64_t received = loader.bytesReceived();
        // With a length of 1000 and 400 bytes received, only the rest is asked for; with all 1000
        // received, the download is skipped and the request just completed. A length of 0 gives no
        // total to compare with, so it is always downloaded.
        if (request.length == 0 || received < request.length) {
            std::string range = request.range.str();
            if (received > 0 && !resumedRange(request.range.str(), static_cast<int64_t>(received), &range)) {
                return ERROR_MALFORMED;
            }
            AString url(resolveUri(masterUrl.str(), request.url.str()));
            const bool complete = download(url, AString(range), [&](const sp<ABuffer>& chunk) {
                status_t err = loader.onData(chunk->data(), chunk->size());
                if (err != OK) ALOGE("the segment index of %s cannot be used: %s", url.c_str(), loader.errorText().c_str());
                return err;
            });
            if (!complete) return WOULD_BLOCK;
        }
        // Completing a request may lead the loader to ask for another, hence the loop.
        status_t err = loader.onRequestComplete();
        if (err != OK) {
            ALOGE("the segment index of %s cannot be used: %s", request.url.c_str(), loader.errorText().c_str());
            return err;
        }
    }
    // A loader that had already finished on entry skips the loop and reports its result without a
    // download.
    return loader.state() == SegmentIndexLoader::DONE ? OK : loader.error();
}

}  // namespace android
