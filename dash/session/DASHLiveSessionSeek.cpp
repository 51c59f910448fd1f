// DASHLiveSession: seeking. seekTo runs on the player's thread and waits
// for the looper to take the seek; onSeek stops every fetcher for the
// seek, empties the queues and hands the fetchers the target. Each fetcher
// then reports kWhatStopped with "seek" 1 and is restarted on its own
// sources (onFetcherStopped), and its next download step applies the
// target.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/DASHLiveSession.h"

#include "dash/download/Downloader.h"

#include <cinttypes>

#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "dash/session/QuitNudger.h"
#include "foundation/ALog.h"

namespace android {

status_t DASHLiveSession::seekTo(int64_t timeUs) {
    // A file without a segment index has no position but its start that
    // could be found: a seek into it would be a guess.
    if (mNotSeekable.load()) {
        ALOGE("[seekTo] refused: a representation is a file without a segment index, which cannot be sought in");
        return ERROR_UNSUPPORTED;
    }
    sp<AMessage> msg = new AMessage(kWhatSeek, this);
    msg->setInt64("timeUs", timeUs < 0 ? 0 : timeUs);
    // A download in progress on the looper gives up (-11), so the looper
    // reaches the message: the quit flag ends a read, a retry pause or a
    // parser wait, the interrupt a blocked transfer or connect. A connect
    // that starts just before the interrupt clears it: the nudger repeats
    // it until the looper has taken the request.
    mDownloader->requestQuit();
    sp<Downloader> downloader = mDownloader;
    QuitNudger nudger([downloader] { return downloader->nudgeQuit(); });
    sp<AMessage> response;
    return msg->postAndAwaitResponse(&response);
}

status_t DASHLiveSession::onSeek(const sp<AMessage>& msg) {
    int64_t timeUs = 0;
    CHECK(msg->findInt64("timeUs", &timeUs));
    ALOGE("[seekTo] onSeek to %" PRId64 ".", timeUs);
    ALOGE(" Seek mFetcherInfos.size() = %d", static_cast<int>(mFetcherInfos.size()));
    mDownloader->takeQuit();
    for (auto& entry : mFetcherInfos) {
        entry.second.mFetcher->stopAsyncForSeek();
        // Its notifications until it has stopped are of the old position.
        ++entry.second.mSeekStopsPending;
        ALOGE(" The streamType.c_str() is %s", entry.first.c_str());
        const uint32_t mask = entry.second.mStreamMask;
        for (uint32_t type : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO}) {
            if (mask & type) sourceOf(type)->clear();
        }
    }
    // Downloads started from now on are the seek's own.
    mDownloader->clearQuit();
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->seek(timeUs);
    // The player waits until every stream has enough from the target on,
    // as at the start: one stream must not play alone meanwhile.
    if (!mFetcherInfos.empty()) mBuffering.store(true);
    return OK;
}

}  // namespace android
