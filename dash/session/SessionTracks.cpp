// DASHLiveSession::Impl: the tracks of the current period, the default
// choice per stream, the player's choice, and the streams that have no
// set the library can deliver.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/SessionImpl.h"

#include "dash/fetcher/DASHPlaylistFetcher.h"
#include <algorithm>

#include "foundation/ALog.h"

namespace android {

namespace {

// Matches single streams only; a mask of audio and video together falls through to "stream".
const char* streamName(uint32_t stream) {
    switch (stream) {
        case DASHStreamTypes::STREAMTYPE_AUDIO: return "audio";
        case DASHStreamTypes::STREAMTYPE_VIDEO: return "video";
        case DASHStreamTypes::STREAMTYPE_SUBTITLES: return "text";
        default: return "stream";
    }
}

}  // namespace

// Takes the mask of a whole fetcher, so audio and video from one set are a case of their own,
// chosen by the audio language. An unknown mask gives -1, which stands for no set.
int32_t DASHLiveSession::Impl::defaultSetOf(uint32_t stream, const PeriodMeta& period) const {
    switch (stream) {
        case STREAMTYPE_VIDEO: return AdaptationChoice::defaultAdaptation(period, MIME_VIDEO, "");
        case STREAMTYPE_AUDIO:
            return AdaptationChoice::defaultAdaptation(period, MIME_AUDIO, mSettings.audioLanguage);
        case STREAMTYPE_VIDEO | STREAMTYPE_AUDIO:
            return AdaptationChoice::defaultAdaptation(period, MIME_VIDEO_AUDIO, mSettings.audioLanguage);
        case STREAMTYPE_SUBTITLES:
            return AdaptationChoice::defaultAdaptation(period, AdaptationChoice::kTextKind, mSettings.textLanguage);
        default: return -1;
    }
}

// A set (or some representations of one) skipped for its codecs costs a
// piece of its stream: the owner hears of it. A stream left with no set at
// all hears that instead, once, naming the first codec that failed.
void DASHLiveSession::Impl::reportUnplayable(const std::vector<std::vector<std::string>>& skipped,
                                             uint32_t played) {
    // `skipped` runs parallel to mPeriodMetas: by period, then by adaptation set, with an empty
    // string where nothing was skipped.
    const size_t current = static_cast<size_t>(mCurrentPeriodIndex);
    if (current >= mPeriodMetas.size() || current >= skipped.size()) return;
    const PeriodMeta& period = mPeriodMetas[current];
    std::map<uint32_t, std::string> firstReason;  // per stream not played
    for (size_t i = 0; i < period.adaptationMetas.size() && i < skipped[current].size(); ++i) {
        const std::string& why = skipped[current][i];
        if (why.empty()) continue;
        const uint32_t streams = TrackSelection::streamsOf(period.adaptationMetas[i]);
        // A set has the same index in mPlayableMetas as in mPeriodMetas; one with no
        // representations left there was skipped as a whole.
        const bool whole = mPlayableMetas[current].adaptationMetas[i].repParams.empty();
        const std::string what = std::string(streamName(streams)) + ": adaptation set " + std::to_string(i) +
                                 (whole ? " skipped (" : ": representations skipped (") + why + ")";
        ALOGW("%s", what.c_str());
        // A set of both streams counts for each of them. Text is not in this list, so a skipped
        // text set is only logged.
        for (uint32_t stream : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO}) {
            if ((streams & stream) == 0) continue;
            // A stream that plays gets one error for each set affected. For one that does not,
            // only the first reason is kept: with audio sets 0 and 2 skipped and no audio playing,
            // the owner gets a single error with set 0's reason.
            if ((played & stream) != 0) {
                notifyStreamError(stream, ERROR_UNSUPPORTED, what);
            } else if (firstReason.count(stream) == 0) {
                firstReason[stream] = why;
            }
        }
    }
    for (const auto& entry : firstReason) {
        notifyStreamError(entry.first, ERROR_UNSUPPORTED,
                          std::string(streamName(entry.first)) + ": no playable adaptation set (" + entry.second + ")");
    }
}

// Rebuilds the track list for the current period and marks again what each fetcher plays. The
// choice is remembered as an identity, not an index, because the matching set may stand elsewhere
// in this period.
void DASHLiveSession::Impl::describeTracks() {
    const size_t current = static_cast<size_t>(mCurrentPeriodIndex);
    if (mMPDParser == nullptr || current >= mPlayableMetas.size()) return;
    const PeriodMeta& period = mPlayableMetas[current];
    mTracks.describe(mMPDParser->getTracks(mCurrentPeriodIndex), period);
    for (const auto& entry : mFetcherInfos) {
        const uint32_t streams = entry.second.mStreamMask;
        auto chosen = mChosen.find(streams);
        if (chosen == mChosen.end()) continue;
        const int32_t set = AdaptationChoice::findAdaptation(period, chosen->second);
        for (uint32_t stream : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
            if ((streams & stream) != 0) mTracks.noteSelected(stream, set);
        }
    }
}

// Only checks the request and posts it: for a track not yet playing, OK means that onSelectTrack
// will be asked to switch, not that the switch has happened.
status_t DASHLiveSession::Impl::selectTrack(int32_t trackId) {
    Track track;
    uint32_t streams = 0;
    bool described = false;
    if (!mTracks.find(trackId, &track, &streams, &described)) {
        // Without a description no ID can be judged, hence NO_INIT; once there is one, an unknown
        // ID is BAD_VALUE.
        if (!described) return NO_INIT;
        ALOGW("selectTrack: no track %d", trackId);
        return BAD_VALUE;
    }
    if (!track.playable) {
        ALOGW("selectTrack: track %d (codecs \"%s\") cannot be played", trackId, track.codecs.c_str());
        return ERROR_UNSUPPORTED;
    }
    // The track playing already (a set of both streams counts under either).
    const uint32_t oneStream = streams & (~streams + 1u);
    // `oneStream` is the lowest bit set in `streams`: 0b011 gives 0b001, and 0b010 stays as it is.
    // One bit is enough, as describeTracks notes a set of both streams under each.
    if (mTracks.selectedOf(oneStream) == trackId) return OK;
    // A set of both streams, or a stream another set fills together with
    // its other stream: one fetcher fills both, and one of them cannot
    // change alone.
    const uint32_t mask = mDelivery.streamMask();
    // `x & (x - 1)` clears the lowest bit, so it is nonzero only for several streams: 0b011 &
    // 0b010 leaves 0b010, while 0b010 & 0b001 leaves 0. Past this check `streams` is exactly one
    // bit that is being played.
    if ((streams & (streams - 1)) != 0 || (mask & streams) == 0) {
        ALOGW("selectTrack: track %d: its stream is not played on its own", trackId);
        return INVALID_OPERATION;
    }
    const int32_t playing = mTracks.selectedOf(streams);
    Track current;
    uint32_t currentStreams = 0;
    // The wanted track may fill one stream while the playing one fills two. Switching would then
    // take the other stream's data away, so the playing track's own mask is tested too.
    if (playing >= 0 && mTracks.find(playing, &current, &currentStreams, &described) &&
        (currentStreams & (currentStreams - 1)) != 0) {
        ALOGW("selectTrack: track %d: its stream plays from a set of audio and video in one stream", trackId);
        return INVALID_OPERATION;
    }
    sp<AMessage> msg = new AMessage(kWhatSelectTrack, mOwner);
    msg->setInt32("trackId", trackId);
    msg->setInt32("stream", static_cast<int32_t>(streams));
    msg->post();
    return OK;
}

// Carries out what selectTrack accepted. The track ID serves directly as the adaptation set's
// index in the current period.
void DASHLiveSession::Impl::onSelectTrack(const sp<AMessage>& msg) {
    int32_t trackId = -1, stream = 0;
    CHECK(msg->findInt32("trackId", &trackId));
    CHECK(msg->findInt32("stream", &stream));
    const size_t current = static_cast<size_t>(mCurrentPeriodIndex);
    if (current >= mPlayableMetas.size()) return;
    for (auto& entry : mFetcherInfos) {
        // The whole mask must match, so a fetcher that fills audio and video together is passed
        // over.
        if (entry.second.mStreamMask != static_cast<uint32_t>(stream)) continue;
        ALOGI("the player chose track %d for %s", trackId, streamName(static_cast<uint32_t>(stream)));
        entry.second.mFetcher->selectAdaptation(mCurrentPeriodIndex, trackId, trackId);
        // Remembered by identity so that describeTracks can find the matching set again in another
        // period's list.
        mChosen[entry.second.mStreamMask] = AdaptationChoice::identityOf(mPlayableMetas[current], trackId);
        mTracks.noteSelected(static_cast<uint32_t>(stream), trackId);
        return;
    }
    ALOGW("track %d: no fetcher plays its stream", trackId);
}

// Tells whether a stream is left that neither belongs to this fetcher nor was given up as
// undeliverable. An unknown key excludes no stream of its own.
bool DASHLiveSession::Impl::othersPlay(const AString& key) const {
    auto it = mFetcherInfos.find(key);
    const uint32_t mine = it != mFetcherInfos.end() ? it->second.mStreamMask : 0;
    return (mDelivery.streamMask() & ~mine & ~mUndeliverable) != 0;
}

// Gives up this fetcher's streams and lets the rest play on. False, with nothing changed or
// reported, when no other deliverable stream remains. With audio and video playing, a failing
// video is ended here; if audio fails later, video is already in mUndeliverable and the answer is
// false.
bool DASHLiveSession::Impl::endUndeliverable(FetcherInfo& info, status_t err) {
    const uint32_t streams = info.mStreamMask;
    if ((mDelivery.streamMask() & ~streams & ~mUndeliverable) == 0) return false;
    mUndeliverable |= streams;
    std::string codecs;
    const size_t period = static_cast<size_t>(std::max(info.mPeriodIndex, 0));
    // A negative adaptation index becomes a huge size_t and fails this test; the message then
    // shows empty codecs.
    if (period < mPlayableMetas.size() &&
        static_cast<size_t>(info.mAdaptationIndex) < mPlayableMetas[period].adaptationMetas.size()) {
        const AdaptationMeta& set = mPlayableMetas[period].adaptationMetas[static_cast<size_t>(info.mAdaptationIndex)];
        if (!set.repParams.empty()) codecs = set.repParams.front().codecs;
    }
    for (uint32_t stream : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
        if ((streams & stream) == 0) continue;
        notifyStreamError(stream, err,
                          std::string(streamName(stream)) + ": the segments of adaptation set " +
                                  std::to_string(info.mAdaptationIndex) + " (codecs \"" + codecs +
                                  "\") hold no track that can be delivered");
    }
    // Comes after the errors, so that the owner is told the reason before the streams end.
    mDelivery.signalEOSOn(streams, err);
    // It has nothing more to prepare: the others decide.
    info.mIsPrepared = true;
    // This may have been the last fetcher the preparation was waiting for, so completion has to be
    // checked here as well. The flag above must be set first, or this fetcher would hold it up
    // itself.
    if (mInPreparationPhase &&
        std::all_of(mFetcherInfos.begin(), mFetcherInfos.end(),
                    [](const auto& entry) { return entry.second.mIsPrepared; })) {
        postPrepared(OK);
    }
    return true;
}

}  // namespace android
