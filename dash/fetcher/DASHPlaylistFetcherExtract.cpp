// DASHPlaylistFetcher: chunks into the demuxer, access units out of it into
// the session's packet sources.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include "dash/StreamType.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/download/Downloader.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"

namespace android {

status_t DASHPlaylistFetcher::extractAndQueueAccessUnits(const sp<ABuffer>& chunk, const ChunkInfo& info) {
    if (mExtractor == nullptr) {
        ALOGE("no demuxer for segment format %d", mSegmentFormat);
        return ERROR_UNSUPPORTED;
    }
    status_t err = mExtractor->feed(chunk, info);
    if (err != OK) return err;
    return transferAccessUnits();
}

status_t DASHPlaylistFetcher::segmentComplete() {
    if (mExtractor == nullptr) return ERROR_UNSUPPORTED;
    status_t err = mExtractor->endSegment();
    if (err != OK) return err;
    return transferAccessUnits();
}

// Subtitles first, then video, then audio.
status_t DASHPlaylistFetcher::transferAccessUnits() {
    forwardInbandEvents();
    bool dropped = false;
    for (auto it = mPacketSources.rbegin(); it != mPacketSources.rend();) {
        const uint32_t stream = it->first;
        if (stream == DASHStreamTypes::STREAMTYPE_SUBTITLES) {
            ALOGE("MPEG2 Transport streams do not contain subtitles.");
            return ERROR_MALFORMED;
        }
        status_t err = mExtractor->transfer(stream, it->second);
        if (err == NAME_NOT_FOUND) {
            const bool video = stream == DASHStreamTypes::STREAMTYPE_VIDEO;
            ALOGW("MP4 does not contain %s data.", video ? "video" : "audio");
            // From now on this fetcher neither fills nor waits for it.
            mStreamTypeMask &= ~stream;
            it = std::make_reverse_iterator(mPacketSources.erase(std::next(it).base()));
            dropped = true;
            continue;
        }
        if (err != OK) return err;
        ++it;
    }
    if (dropped && mPacketSources.empty()) {
        // Nothing is left to fill or wait for: the player would wait for
        // ever (an initialization without this set's track).
        ALOGE("the segments hold none of the streams this fetcher plays");
        return ERROR_MALFORMED;
    }
    return OK;
}

}  // namespace android
