// DASHLiveSession::Impl: the text stream. Which text set plays is
// TextChoice's; segmented text plays through a fetcher like audio and
// video, sideloaded files through SideloadedText. Whatever goes wrong with
// text costs the text stream only: audio and video play on.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/SessionImpl.h"

#include "dash/download/Downloader.h"
#include "dash/download/StatusText.h"
#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "dash/session/SideloadedText.h"
#include "dash/session/TextChoice.h"
#include "foundation/ALog.h"

namespace android {

namespace {

// The key the text fetcher is added under; onTextFetcherError tells text from the other fetchers
// by it.
const char* const kTextKey = "STREAMTYPE_SUBTITLES";

}  // namespace

// Returns the stream added, or 0 when there is no text to play. The search starts at the current
// period, and the first period with a text set decides whether text comes from whole files or from
// a fetcher.
uint32_t DASHLiveSession::Impl::addTextStream() {
    const std::string lang = TextChoice::preferredLanguage();
    auto choose = [lang](const PeriodMeta& period) { return TextChoice::chooseTextSet(period, lang); };
    for (size_t p = static_cast<size_t>(mCurrentPeriodIndex); p < mPeriodMetas.size(); ++p) {
        const int32_t index = choose(mPeriodMetas[p]);
        if (index < 0) continue;
        const AdaptationMeta& set = mPeriodMetas[p].adaptationMetas[static_cast<size_t>(index)];
        ALOGI("text: adaptation set %d of period %zu (lang \"%s\", %s)", index, p, set.lang.c_str(),
              set.mimeType.c_str());
        if (TextChoice::isSideloaded(set)) {
            mSideloadedText = std::make_unique<SideloadedText>(
                    mDownloader, sourceOf(STREAMTYPE_SUBTITLES),
                    [this](status_t err, const std::string& message) {
                        notifyStreamError(STREAMTYPE_SUBTITLES, err, message);
                    });
            // False means that no period gave a subtitle file with a URL. The object is dropped
            // then, since the other methods take a null mSideloadedText to mean there are no files
            // to handle.
            if (!mSideloadedText->configure(mMPDParser, mPeriodMetas, choose, mDelivery.isLive())) {
                mSideloadedText.reset();
                return 0;
            }
            // The download gets a message of its own, so adding the stream does not wait for it.
            mDelivery.addStreams(STREAMTYPE_SUBTITLES);
            (new AMessage(kWhatLoadText, mOwner))->post();
            return STREAMTYPE_SUBTITLES;
        }
        if (mSegmentFormat == 0) {
            addFetcher(kTextKey, STREAMTYPE_SUBTITLES, p, static_cast<size_t>(index));
            return STREAMTYPE_SUBTITLES;
        }
        ALOGW("text in a transport stream presentation is not played");
        return 0;
    }
    return 0;
}

void DASHLiveSession::Impl::onLoadText() {
    if (mSideloadedText == nullptr) return;
    // The session wants the looper (a seek, a disconnect): the rest after.
    if (!mSideloadedText->load()) (new AMessage(kWhatLoadText, mOwner))->post();
}

// Merges a new MPD's subtitle files into those known. Files fetched before are not loaded again,
// so the message costs little when nothing is new.
void DASHLiveSession::Impl::refreshSideloadedText(const sp<MpdParser>& parser) {
    if (mSideloadedText == nullptr) return;
    std::vector<PeriodMeta> metas;
    bool live = false;
    parser->getMetaData(&metas, nullptr, &live);
    const std::string lang = TextChoice::preferredLanguage();
    // The result is not needed: an MPD that names no file leaves the earlier ones in place.
    mSideloadedText->configure(parser, metas,
                               [lang](const PeriodMeta& period) { return TextChoice::chooseTextSet(period, lang); },
                               live);
    (new AMessage(kWhatLoadText, mOwner))->post();
}

void DASHLiveSession::Impl::seekSideloadedText(int64_t timeUs) {
    if (mSideloadedText == nullptr) return;
    // Clearing must come first, because seek() puts the discontinuity and the remaining cues into
    // this same source.
    sourceOf(STREAMTYPE_SUBTITLES)->clear();
    mSideloadedText->seek(timeUs);
}

// True means the error was the text fetcher's and has been dealt with here.
bool DASHLiveSession::Impl::onTextFetcherError(const AString& key, status_t err) {
    if (!(key == kTextKey)) return false;
    if (err == ERROR_END_OF_STREAM) {
        ALOGI("the text stream has ended");
    } else {
        ALOGE("the text stream failed: %s (%d); audio and video play on", statusText(err), err);
        notifyStreamError(STREAMTYPE_SUBTITLES, err, std::string("the text stream failed: ") + statusText(err));
    }
    // A failure ends the stream just as a regular end does, with its own status, after the error
    // has been reported.
    mDelivery.signalEOSOn(STREAMTYPE_SUBTITLES, err);
    return true;
}

}  // namespace android
