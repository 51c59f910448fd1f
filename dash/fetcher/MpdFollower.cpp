// MpdFollower: the fetcher along the list of the presentation's MPDs; the
// period metadata always comes from the MPD in use, the one whose URLs the
// download step builds.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/MpdFollower.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dash/timing/LiveTimeline.h"
#include "dash/fetcher/FetchLoop.h"
#include "dash/fetcher/LiveEdge.h"
#include "dash/fetcher/StreamOutput.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

void MpdFollower::update(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser) {
    if (oldParser != nullptr && !mMPDList.empty()) {
        addLive(oldParser, newParser);
        return;
    }
    mLoop.getMpdMeta(newParser);
    mMPDList.restart(newParser, mPosition.isLive());
}

void MpdFollower::addLive(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser) {
    const MPDInformation& entry = mMPDList.append(oldParser, newParser);
    ALOGI("MPD list: a refreshed MPD at offset %lld s, %zu entries",
          static_cast<long long>(entry.startOffsetSecs), mMPDList.size());
    if (!reanchorOnNewTimeline(std::prev(mMPDList.end()))) selectFromList();
    removeOld();
}

bool MpdFollower::reanchorOnNewTimeline(MpdList::iterator next) {
    // Before the first placement there is no position to lose; a placement
    // that is due after a failed segment still has one.
    if (!mPosition.isLive() || !mLive.hasClock() || !mLive.startRecorded() || mLive.reanchorRequested() ||
        !mMPDList.hasCurrent()) {
        return false;
    }
    const sp<MpdParser>& current = mMPDList.current()->mpdParser;
    const sp<MpdParser>& fresh = next->mpdParser;
    double position = 0, from = 0, to = 0;
    if (!mPosition.nextSegmentStartSecs(&position) || !live::availabilityStartUtc(current, &from) ||
        !live::availabilityStartUtc(fresh, &to)) {
        return false;
    }
    std::vector<PeriodMeta> periods;
    long long durationUs = 0;
    bool live = false;
    fresh->getMetaData(&periods, &durationUs, &live);
    if (!live || periods.empty()) return false;
    const double shift = from - to;
    const int32_t fed = mWalk.mediaPeriodIn(mPosition);
    const int32_t media = fed >= 0 ? fed : mPosition.period();
    const std::string id = MpdList::periodId(current, media);
    const bool periodKept =
            MpdList::findPeriod(fresh, periods, id, mPosition.periods()[static_cast<size_t>(media)].start + shift) >= 0;
    const bool newStart = std::fabs(shift) >= live::kTimeEpsilonSecs;
    if (!newStart && periodKept) return false;  // the same timeline goes on
    // The position carried by time, against what the new MPD serves: on
    // the new timeline, not ahead of its live edge, inside its window, and
    // in a period it still lists or in a later one.
    const double at = position + shift;
    const double liveSecs = mLive.liveSecondsOf(fresh, ALooper::GetNowUs());
    const AdaptationMeta& set = mPosition.stored();
    double segment =
            set.repParams.empty() ? 0 : live::segmentDurationSecs(set.repParams.front(), set.currentSegmentIndex);
    if (!(segment > 0)) segment = 1.0;
    int depth = 0;
    const bool windowed = fresh->getTimeShiftBufferDepth(&depth) && depth > 0;
    const bool continues = at > -live::kTimeEpsilonSecs && at <= liveSecs + 2 * segment &&
                           (!windowed || at + segment >= liveSecs - depth) &&
                           (periodKept || at >= periods.front().start - live::kTimeEpsilonSecs);
    if (continues) return false;
    char why[256];
    snprintf(why, sizeof(why),
             "the live timeline changed (availability start %+.3f s, period \"%s\" %s; the position at %.3f s is "
             "%.3f s from the new live edge): re-anchored at the new live edge",
             to - from, id.c_str(), periodKept ? "kept" : "gone", at, at - liveSecs);
    ALOGW("%s", why);
    mLive.requestReanchor(why);
    moveTo(next);  // no position to carry: the placement at its live edge follows
    return true;
}

void MpdFollower::selectFromList() {
    while (mMPDList.hasCurrent()) {
        auto next = std::next(mMPDList.current());
        if (next == mMPDList.end()) return;
        double position = 0, currentStart = 0, nextStart = 0;
        const bool placed = !mLive.startPending() && mPosition.nextSegmentStartSecs(&position);
        if (placed && !MpdList::sameTimeline(mMPDList.current()->mpdParser, next->mpdParser) &&
            live::availabilityStartUtc(mMPDList.current()->mpdParser, &currentStart) &&
            live::availabilityStartUtc(next->mpdParser, &nextStart) &&
            currentStart + position < nextStart - live::kTimeEpsilonSecs) {
            return;  // the position is still before the next MPD's timeline
        }
        if (!moveTo(next)) return;
    }
}

bool MpdFollower::moveTo(MpdList::iterator next) {
    double position = 0;
    const bool carry = !mLive.startPending() && mPosition.nextSegmentStartSecs(&position);
    const bool sameStart = MpdList::sameTimeline(mMPDList.current()->mpdParser, next->mpdParser);
    double shift = 0, from = 0, to = 0;
    if (live::availabilityStartUtc(mMPDList.current()->mpdParser, &from) &&
        live::availabilityStartUtc(next->mpdParser, &to)) {
        shift = from - to;
    }
    int32_t repIndex = -1;
    double periodStart = 0;
    const int32_t media = mWalk.mediaPeriodIn(mPosition);
    const std::string mediaId = MpdList::periodId(mMPDList.current()->mpdParser, media);
    const double mediaStart = media >= 0 ? mPosition.periods()[static_cast<size_t>(media)].start + shift : 0;
    if (carry) {
        repIndex = mPosition.stored().currentRepIndex;
        periodStart = mPosition.periods()[static_cast<size_t>(mPosition.period())].start + shift;
    }
    mMPDList.setCurrent(next);
    mLive.setSegmentEndSecs(0);
    if (mLoop.getMpdMeta(next->mpdParser) == 0) {
        ALOGE("Error in getMpdMeta");
        mLoop.notifyError(ERROR_IO);
        return false;
    }
    mPosition.setPeriod(0);
    mWalk.chooseAgain(&mPosition);  // this period's set of the stream
    if (media >= 0) mWalk.remap(mMPDList.currentParser(), mPosition, mediaId, mediaStart);
    const bool newest = std::next(next) == mMPDList.end();
    // A live presentation that ends turns static, on the same timeline
    // (ffmpeg's last MPD has no availability start at all).
    const bool continued = sameStart || !mPosition.isLive();
    if (!carry) {
        if (newest && mPosition.isLive()) mLive.setStartPending(true);
        return true;
    }
    // The same content goes on where it left off: same timeline, same
    // period. Anything else starts with an initialization segment.
    const double at = position + shift;
    if (!mLiveEdge.placeAtTime(at)) {
        ALOGE("the MPD in use describes no segment at %.3f s", at);
        return true;
    }
    if (continued && std::fabs(mPosition.periods()[static_cast<size_t>(mPosition.period())].start - periodStart) <
                             live::kTimeEpsilonSecs) {
        for (const RepParams& rep : mPosition.stored().repParams) {
            if (static_cast<int32_t>(rep.repIndex) == repIndex) mPosition.stored().currentRepIndex = repIndex;
        }
    }
    if (!continued) {
        // The units' times count from the new availability start from now
        // on: the player learns of the jump. And the live edge may lie
        // further on.
        sp<AMessage> extra = new AMessage;
        extra->setInt64("timeUs", static_cast<int64_t>(std::llround(at * 1e6)));
        mOutput.queueDiscontinuity(1, extra, false);
        if (newest && mPosition.isLive()) mLive.setStartPending(true);
    }
    ALOGV("MPD in use moved on: at %.3f s, period %d segment %d", at, mPosition.period(),
          mPosition.stored().currentSegmentIndex);
    // Carried by time past the end of the period fed last (the new MPD
    // dropped it, or its next segment is the next period's first).
    if (continued) mLoop.crossToStoredPeriod();
    return true;
}

void MpdFollower::removeOld() {
    mMPDList.removeOld();
}

}  // namespace android
