#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/extract/PiffSegmentExtractor.h"

#include <algorithm>
#include <string>

#include "dash/StreamType.h"
#include "dash/extract/ProtectionFormat.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

namespace {

// Parsing one segment takes milliseconds; this bound only ends a parser
// that hangs.
constexpr int64_t kDrainTimeoutUs = 20000000;
// How often a wait for the parser looks at the stop check.
constexpr int64_t kStopCheckUs = 20000;

int32_t formatBitOf(uint32_t stream) {
    return stream == DASHStreamTypes::STREAMTYPE_VIDEO ? APiffParser::DISCONTINUITY_VIDEO_FORMAT
                                                       : APiffParser::DISCONTINUITY_AUDIO_FORMAT;
}

}  // namespace

PiffSegmentExtractor::PiffSegmentExtractor() : mPiffParser(new APiffParser(0)) {
    if (mPiffParser->start() != OK) ALOGE("the fragment parser did not start");
}

PiffSegmentExtractor::~PiffSegmentExtractor() {
    mPiffParser->stop();
}

status_t PiffSegmentExtractor::feed(const sp<ABuffer>& chunk, const ChunkInfo& info) {
    if (chunk->size() > static_cast<size_t>(INT32_MAX)) return ERROR_MALFORMED;
    PiffData data;
    data.data = chunk->data();
    data.size = static_cast<int32_t>(chunk->size());
    const bool first = info.blockIndex == 0;
    data.segTimeOffset = first ? std::max(info.segStartSecs, 0.0) : -1.0;
    data.duration = info.duration;
    data.timescale = info.timescale;
    data.qualityIndex = static_cast<int32_t>(info.qualityIndex);
    data.timeOffsetUs = info.timeOffsetUs;
    data.segmentOffset = first ? info.segmentOffset : 0;
    notePeriodEnd(info.periodEndUs);
    noteSegmentChunk(info);
    return mPiffParser->feedFragment(data, APiffParser::SOURCE_DASH);
}

status_t PiffSegmentExtractor::endSegment() {
    // Until a whole segment has been parsed (the initialization segment
    // first) the tracks are not known: wait for it. After that the parser
    // goes on with the segment on its own thread while the looper fetches
    // the next one; the start of the next segment waits for it, and its
    // units move on the next transfer.
    mWholeSegmentFed = true;
    const status_t err = mSegmentParsed ? drainWithin(0) : drainWithin(kDrainTimeoutUs);
    // The drain settled the segment's input (whatever the parser thread
    // still has to do with its fragments).
    if (err == OK) checkSegmentInput();
    return err;
}

void PiffSegmentExtractor::checkSegmentInput() {
    const kelp::MoofParser::SegmentInput input = mPiffParser->takeSettledInput();
    if (input.bytes == 0) return;
    if (input.boxes == 0 && input.fragments == 0) {
        // Nothing of it could be read: it costs its own time, and the next
        // segment starts afresh.
        noteSegmentFault("skipped", "not a media segment (" + std::to_string(input.bytes) +
                                            " bytes, no box structure), skipped");
        return;
    }
    std::string reason;
    if (input.cutFragments > 0) {
        reason = "cut short (" + std::to_string(input.missingBytes) + " bytes of its 'mdat' missing)";
    } else if (input.droppedFragments > 0) {
        reason = std::to_string(input.droppedFragments) + " fragment(s) without their 'mdat'";
    } else if (input.droppedBoxes > 0) {
        reason = "cut short inside a box";
    } else {
        return;
    }
    noteSegmentFault("damaged", reason + ", the samples it cut dropped");
}

status_t PiffSegmentExtractor::endOfStream() {
    return drainWithin(kDrainTimeoutUs);
}

status_t PiffSegmentExtractor::endOfPeriod() {
    return drainWithin(kDrainTimeoutUs);
}

void PiffSegmentExtractor::seekDiscontinuity(const sp<AMessage>& extra) {
    mPiffParser->signalDiscontinuity(APiffParser::DISCONTINUITY_TIME, extra);
    restartPeriod();
}

void PiffSegmentExtractor::setDecryption(const ExtractorDecryption& decryption) {
    mProtection = decryption.protection;
    mPiffParser->setDecryption(decryption.mode, decryption.decryptor, decryption.onError);
}

sp<MetaData> PiffSegmentExtractor::targetFormat(const sp<MetaData>& format) const {
    return withMpdProtection(format, mProtection);
}

status_t PiffSegmentExtractor::drainWithin(int64_t timeoutUs) {
    // drain() tells the parser that the segment is complete, then waits; in
    // slices, so that a seek or a disconnect gets the looper back soon.
    const int64_t deadlineUs = ALooper::GetNowUs() + timeoutUs;
    status_t err = mPiffParser->drain(std::min(timeoutUs, kStopCheckUs));
    while (err == TIMED_OUT && timeoutUs > 0 && ALooper::GetNowUs() < deadlineUs) {
        if (stopRequested()) return WOULD_BLOCK;
        err = mPiffParser->drain(std::min(deadlineUs - ALooper::GetNowUs(), kStopCheckUs));
    }
    if (err == TIMED_OUT && timeoutUs == 0) return OK;
    if (err != OK) {
        ALOGE("the fragment parser did not finish a segment: %d", err);
        return err == TIMED_OUT ? ERROR_IO : err;
    }
    // Only a whole segment tells which tracks there are: the drain after
    // a download a seek broke off says nothing.
    if (mWholeSegmentFed) mSegmentParsed = true;
    return OK;
}

status_t PiffSegmentExtractor::transfer(uint32_t stream, const sp<AnotherPacketSource>& target) {
    if (stream == DASHStreamTypes::STREAMTYPE_SUBTITLES) return transferText(target);
    sp<APiffSource> source = mPiffParser->getSource(stream == DASHStreamTypes::STREAMTYPE_VIDEO
                                                            ? APiffParser::SOURCE_PIFF_VIDEO
                                                            : APiffParser::SOURCE_PIFF_AUDIO);
    if (source == nullptr) return mSegmentParsed ? NAME_NOT_FOUND : OK;
    // The format of the unit the source gives next.
    if (target->getFormat() == nullptr) target->setFormat(targetFormat(source->getFormat()));
    moveUnits(stream, source, target, formatBitOf(stream),
              [this](const sp<MetaData>& format) { return targetFormat(format); },
              [&target](const sp<ABuffer>& unit, const sp<MetaData>&) { target->queueAccessUnit(unit); });
    return OK;
}

void PiffSegmentExtractor::moveUnits(uint32_t stream, const sp<APiffSource>& source,
                                     const sp<AnotherPacketSource>& target, int32_t markerType,
                                     const FormatMap& formatFor, const UnitQueue& queue) {
    status_t finalResult = OK;
    while (source->hasBufferAvailable(&finalResult)) {
        sp<ABuffer> unit;
        status_t err = source->dequeueAccessUnit(&unit);
        if (err == INFO_DISCONTINUITY) continue;  // the fetcher queues its own seek markers
        if (err != OK) break;
        if (!withinPeriod(stream, unit)) continue;
        sp<RefBase> object;
        const bool changed = unit->meta()->findObject("format", &object) && object != nullptr;
        const sp<MetaData> carried = changed ? static_cast<MetaData*>(object.get()) : nullptr;
        sp<AMessage> extra;
        const bool periodStarts = takeFormatMark(stream, &extra);
        // After a format change (another representation, a new period) the
        // stream starts again at a sync sample, which may lie before the
        // times delivered; within one format a time comes once.
        if (changed || periodStarts) resetDeliveryTimes(stream);
        if (!notDeliveredYet(stream, unit)) continue;
        if (changed || periodStarts) {
            // One marker per format change (or new period), then the format.
            target->queueDiscontinuity(markerType, extra, false);
            target->setFormat(formatFor(changed ? carried : source->getFormat()));
        }
        queue(unit, carried);
    }
}

}  // namespace android
