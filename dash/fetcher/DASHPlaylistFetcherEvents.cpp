// DASHPlaylistFetcher: inband events from the demuxer to the session.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/fetcher/InbandEventFilter.h"
#include "foundation/ALog.h"

namespace android {

// Filters the caller's vector in place, so after a normal return it holds just what the filter
// left.
void DASHPlaylistFetcher::forwardInbandEvents(std::vector<PiffEvent>* found) {
    std::vector<PiffEvent>& events = *found;
    const sp<MpdParser>& parser = currentParser();
    // The sign checks must come before the casts below: a period or set of -1 would turn into a
    // huge size_t index.
    if (parser == nullptr || parser->mpd() == nullptr || mFetch.fedFrom().period < 0 || mFetch.fedFrom().set < 0) {
        ALOGW("%zu inband events dropped: no representation to check them against", events.size());
        return;
    }
    InbandEventFilter(*parser->mpd(), static_cast<size_t>(mFetch.fedFrom().period), static_cast<size_t>(mFetch.fedFrom().set),
                      mFetch.fedFrom().rep)
            .filter(&events);
    // Tested after filtering, so the host is not called when no event is left.
    if (!events.empty()) mHost->noteInbandEvents(mOutput.mask(), events);
}

}  // namespace android
