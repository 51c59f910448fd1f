#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/extract/TsSegmentExtractor.h"

#include <string>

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
    noteSegmentChunk(info);
    if (info.blockIndex == 0) {
        mSegmentBytes = 0;
        mSegmentFirstPacket = mTSParser->packetsParsed();
    }
    mSegmentBytes += chunk->size();
    return mSync.feed(chunk->data(), chunk->size());
}

void TsSegmentExtractor::checkSegmentEnd() {
    const uint64_t packetBytes = (mTSParser->packetsParsed() - mSegmentFirstPacket) * ATSParser::kTSPacketSize;
    if (mSegmentBytes > 0 && packetBytes * 2 < mSegmentBytes) {
        // Most of it is no packets (the few "packets" random bytes hold by
        // chance do not make it a transport stream): it is dropped, and the
        // next segment starts afresh.
        noteSegmentFault("skipped", "not a media segment (" + std::to_string(mSegmentBytes) +
                                            " bytes, no transport stream sync), skipped");
    } else if (mSync.pendingBytes() > 0) {
        // A segment is a whole number of packets: one that ends inside a
        // packet was cut, and so were the PES in progress. (A segment cut
        // exactly at a packet boundary cannot be told from a whole one.)
        mTSParser->markCut(mSync.pendingBytes());
    }
    // What is held cannot become a packet: it must not spoil the start of
    // the next segment.
    if (mSync.pendingBytes() > 0) mSync = TsPacketSync(mTSParser.get());
    mSegmentBytes = 0;
}

status_t TsSegmentExtractor::endSegment() {
    // The packet sync holds the last packet until the next one confirms
    // it; the segment's end confirms it.
    status_t err = mSync.flush();
    checkSegmentEnd();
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
            [this, stream](const sp<ABuffer>& unit) { return deliverable(stream, unit); });
    return OK;
}

bool TsSegmentExtractor::deliverable(uint32_t stream, const sp<ABuffer>& unit) {
    if (!withinPeriod(stream, unit)) return false;
    int32_t damaged = 0;
    if (unit->meta()->findInt32("damaged", &damaged) && damaged != 0) {
        // A unit that lost data is never presented as sound: it is dropped,
        // and the fetcher marks the loss.
        int64_t timeUs = 0;
        unit->meta()->findInt64("timeUs", &timeUs);
        ALOGW("a %s unit at %lld us lost data: dropped", stream == DASHStreamTypes::STREAMTYPE_VIDEO ? "video" : "audio",
              static_cast<long long>(timeUs));
        noteDamagedUnit();
        return false;
    }
    return notDeliveredYet(stream, unit);
}

void TsSegmentExtractor::seekDiscontinuity(const sp<AMessage>& extra) {
    mSync = TsPacketSync(mTSParser.get());
    mSegmentBytes = 0;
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
