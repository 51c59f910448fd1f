#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/StreamOutput.h"

#include <algorithm>

#include "dash/StreamType.h"
#include "foundation/ALog.h"

namespace android {

StreamOutput::StreamOutput(int32_t segmentFormat, std::function<bool()> stopCheck, TextFaultReport onTextFault,
                           EventReport onEvents, SegmentFaultReport onSegmentFault)
    : mSegmentFormat(segmentFormat),
      mStopCheck(std::move(stopCheck)),
      mOnTextFault(std::move(onTextFault)),
      mOnEvents(std::move(onEvents)),
      mOnSegmentFault(std::move(onSegmentFault)) {}

void StreamOutput::start(uint32_t mask, const std::map<uint32_t, sp<AnotherPacketSource>>& sources) {
    mMask = mask;
    mSources = sources;
    if (mExtractor != nullptr) return;
    mExtractor = SegmentExtractor::create(mSegmentFormat);
    if (mExtractor == nullptr) {
        ALOGE("invalid format type while selecting the parser ");
        return;
    }
    // Its waits give the looper back when the session quits (a seek or a
    // disconnect waits for it).
    mExtractor->setStopCheck(mStopCheck);
    if (mUnitsReady) mExtractor->setUnitsReady(mUnitsReady);
}

void StreamOutput::stop() {
    mSources.clear();
    mMask = 0;
}

status_t StreamOutput::feed(const sp<ABuffer>& chunk, const ChunkInfo& info) {
    if (mExtractor == nullptr) {
        ALOGE("no demuxer for segment format %d", mSegmentFormat);
        return ERROR_UNSUPPORTED;
    }
    status_t err = mExtractor->feed(chunk, info);
    if (err != OK) return err;
    return transfer();
}

status_t StreamOutput::segmentComplete() {
    if (mExtractor == nullptr) return ERROR_UNSUPPORTED;
    status_t err = mExtractor->endSegment();
    if (err != OK) return err;
    err = transfer();
    if (err != OK) return err;
    // Taken before any is reported: a report hands the held units over,
    // which transfers again.
    const std::vector<SegmentExtractor::SegmentFault> faults = mExtractor->takeSegmentFaults();
    for (const SegmentExtractor::SegmentFault& fault : faults) {
        if (mOnSegmentFault) {
            mOnSegmentFault(fault);
        } else {
            ALOGW("%s", fault.message.c_str());
        }
    }
    return OK;
}

status_t StreamOutput::handOver() {
    status_t err = mExtractor != nullptr ? mExtractor->endOfStream() : OK;
    return err == OK ? transfer() : err;
}

// Subtitles first, then video, then audio.
status_t StreamOutput::transfer() {
    if (mExtractor == nullptr) return ERROR_UNSUPPORTED;
    if (mOnEvents) {
        std::vector<PiffEvent> events;
        if (mExtractor->takeEvents(&events) > 0) mOnEvents(&events);
    }
    bool dropped = false;
    for (auto it = mSources.rbegin(); it != mSources.rend();) {
        const uint32_t stream = it->first;
        if (stream == DASHStreamTypes::STREAMTYPE_SUBTITLES && mSegmentFormat != 0) {
            ALOGE("MPEG2 Transport streams do not contain subtitles.");
            return ERROR_MALFORMED;
        }
        status_t err = mExtractor->transfer(stream, it->second);
        if (stream == DASHStreamTypes::STREAMTYPE_SUBTITLES && mOnTextFault) {
            for (const SegmentExtractor::TextFault& fault : mExtractor->takeTextFaults()) mOnTextFault(fault);
        }
        if (err == NAME_NOT_FOUND) {
            const char* name = stream == DASHStreamTypes::STREAMTYPE_VIDEO
                                       ? "video"
                                       : (stream == DASHStreamTypes::STREAMTYPE_AUDIO ? "audio" : "text");
            ALOGW("MP4 does not contain %s data.", name);
            // From now on this fetcher neither fills nor waits for it.
            mMask &= ~stream;
            it = std::make_reverse_iterator(mSources.erase(std::next(it).base()));
            dropped = true;
            continue;
        }
        if (err != OK) return err;
        ++it;
    }
    if (dropped && mSources.empty()) {
        // Nothing is left to fill or wait for: the player would wait for
        // ever (an initialization without a track of this set's kind, or
        // with one of a codec the parser does not deliver). The error says
        // so: it costs this fetcher's streams only while others play.
        ALOGE("the segments hold none of the streams this fetcher plays");
        mNoDeliverableTrack = true;
        return ERROR_MALFORMED;
    }
    return OK;
}

int64_t StreamOutput::bufferedDurationUs(status_t* finalResult) const {
    *finalResult = OK;
    if (mMask == DASHStreamTypes::STREAMTYPE_SUBTITLES) {
        auto it = mSources.find(DASHStreamTypes::STREAMTYPE_SUBTITLES);
        if (it == mSources.end()) return INT64_MAX;
        int64_t us = it->second->getBufferedDurationUs(finalResult);
        *finalResult = OK;  // a subtitle stream's end never stops the loop
        return us;
    }
    int64_t smallest = INT64_MAX;
    for (const auto& entry : mSources) {
        if ((entry.first & mMask) == 0) continue;
        smallest = std::min(smallest, entry.second->getBufferedDurationUs(finalResult));
    }
    return smallest;
}

void StreamOutput::queueDiscontinuity(int32_t type, const sp<AMessage>& extra, bool discard) {
    if (mExtractor != nullptr) mExtractor->resetDeliveryTimes();
    int32_t position = 0;
    for (const auto& entry : mSources) {
        ALOGI("queue Discontinuity to source %d", position++);
        entry.second->queueDiscontinuity(type, extra, discard);
    }
}

}  // namespace android
