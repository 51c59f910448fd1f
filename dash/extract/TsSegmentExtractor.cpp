#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/extract/TsSegmentExtractor.h"

#include "dash/StreamType.h"
#include "foundation/ALog.h"

namespace android {

namespace {

constexpr int32_t kFormatBits =
        ATSParser::DISCONTINUITY_AUDIO_FORMAT | ATSParser::DISCONTINUITY_VIDEO_FORMAT;

}  // namespace

TsSegmentExtractor::TsSegmentExtractor() : mTSParser(new ATSParser(0)), mSync(mTSParser.get()) {}

status_t TsSegmentExtractor::feed(const sp<ABuffer>& chunk, const ChunkInfo& info) {
    mTimeOffsetUs = info.timeOffsetUs;
    notePeriodEnd(info.periodEndUs);
    return mSync.feed(chunk->data(), chunk->size());
}

status_t TsSegmentExtractor::endSegment() {
    // The packet sync holds the last packet until the next one confirms
    // it; the segment's end confirms it.
    status_t err = mSync.flush();
    // A discontinuity without a type delivers what the parser holds and
    // forgets the continuity state; its marker carries no type and is not
    // forwarded (movePacketSourceUnits).
    mTSParser->signalDiscontinuity(ATSParser::DISCONTINUITY_NONE, nullptr);
    return err;
}

status_t TsSegmentExtractor::endOfStream() {
    status_t err = mSync.flush();
    // Delivers the last unit of every stream, which no next PES ends.
    mTSParser->signalEOS(ERROR_END_OF_STREAM);
    return err;
}

status_t TsSegmentExtractor::transfer(uint32_t stream, const sp<AnotherPacketSource>& target) {
    ATSParser::SourceType type =
            stream == DASHStreamTypes::STREAMTYPE_VIDEO ? ATSParser::VIDEO : ATSParser::AUDIO;
    sp<AnotherPacketSource> source = mTSParser->getSource(type);
    if (source == nullptr) return OK;
    const int32_t formatBit = type == ATSParser::VIDEO ? ATSParser::DISCONTINUITY_VIDEO_FORMAT
                                                       : ATSParser::DISCONTINUITY_AUDIO_FORMAT;
    movePacketSourceUnits(
            source, target, mTimeOffsetUs, formatBit,
            [this, stream](sp<AMessage>* extra) { return takeFormatMark(stream, extra); },
            [this, stream](const sp<ABuffer>& unit) { return withinPeriod(stream, unit); });
    return OK;
}

void TsSegmentExtractor::seekDiscontinuity(const sp<AMessage>& extra) {
    mSync = TsPacketSync(mTSParser.get());
    mTSParser->signalDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra);
    restartPeriod();
}

void movePacketSourceUnits(const sp<AnotherPacketSource>& from, const sp<AnotherPacketSource>& to,
                           int64_t timeOffsetUs, int32_t formatBit,
                           const std::function<bool(sp<AMessage>*)>& takeMark,
                           const std::function<bool(const sp<ABuffer>&)>& keep) {
    // The format of the first unit still queued in `from`.
    if (to->getFormat() == nullptr) to->setFormat(from->getFormat());
    status_t finalResult = OK;
    while (from->hasBufferAvailable(&finalResult)) {
        sp<ABuffer> unit;
        status_t err = from->dequeueAccessUnit(&unit);
        sp<AMessage> markExtra;
        if (err == OK) {
            int64_t timeUs = 0;
            if (timeOffsetUs != 0 && unit->meta()->findInt64("timeUs", &timeUs)) {
                unit->meta()->setInt64("timeUs", timeUs + timeOffsetUs);
            }
            if (keep && !keep(unit)) continue;
            if (takeMark && takeMark(&markExtra)) {
                to->queueDiscontinuity(formatBit, markExtra, false);
                to->setFormat(from->getFormat());
            }
            to->queueAccessUnit(unit);
            continue;
        }
        if (err != INFO_DISCONTINUITY) break;
        int32_t type = 0;
        unit->meta()->findInt32("discontinuity", &type);
        if ((type & kFormatBits) == 0) continue;
        sp<AMessage> extra;
        unit->meta()->findMessage("extra", &extra);
        // A change of its own at a new period's start is that period's marker.
        if (takeMark && takeMark(&markExtra)) extra = markExtra;
        to->queueDiscontinuity(type & kFormatBits, extra, false);
        // Dequeuing the marker made its format current in `from`.
        to->setFormat(from->getFormat());
    }
}

}  // namespace android
