#pragma once
// Fragmented MP4 segments through the library's fragment parser, which
// parses on a thread of its own: each chunk is handed over as it arrives,
// the parser parses a segment while the next one downloads, and the end of
// the presentation waits until it has queued every unit, so that the last
// segment's units reach the player before the end of stream.
#include <functional>

#include "dash/extract/SegmentExtractor.h"
#include "piffss/APiffParser.h"

namespace android {

class PiffSegmentExtractor : public SegmentExtractor {
public:
    PiffSegmentExtractor();
    ~PiffSegmentExtractor() override;

    status_t feed(const sp<ABuffer>& chunk, const ChunkInfo& info) override;
    status_t endSegment() override;
    status_t endOfStream() override;
    // The first segment is parsed whole by endSegment already.
    status_t flush(int64_t timeoutUs) override { return mSegmentParsed ? drainWithin(timeoutUs) : OK; }
    // A stream is known to be absent once a whole segment (the
    // initialization segment first) has been parsed without a track for it.
    status_t transfer(uint32_t stream, const sp<AnotherPacketSource>& target) override;
    size_t takeEvents(std::vector<PiffEvent>* out) override { return mPiffParser->takeEvents(out); }
    void seekDiscontinuity(const sp<AMessage>& extra) override;
    status_t endOfPeriod() override;
    // Hands the mode, decryptor and error callback to the fragment parser;
    // the MPD's protection data goes into the formats transferred.
    void setDecryption(const ExtractorDecryption& decryption) override;
    void setUnitsReady(std::function<void()> ready) override { mPiffParser->setUnitsQueued(std::move(ready)); }

private:
    // Tells the parser a segment is complete and waits up to `timeoutUs`
    // (0: not at all) for it to be parsed; WOULD_BLOCK as soon as the stop
    // check says stop.
    status_t drainWithin(int64_t timeoutUs);
    // The text stream (PiffTextTransfer.cpp): 'wvtt' cues with their plain
    // text; each 'stpp' document, then its paragraphs as cues, cut to the
    // sample's time (TextUnits.h).
    status_t transferText(const sp<AnotherPacketSource>& target);
    void queueTtmlCues(const sp<ABuffer>& document, const sp<AnotherPacketSource>& target);

    // The format a target gets: the parser's, with the MPD's protection.
    sp<MetaData> targetFormat(const sp<MetaData>& format) const;

    // Moves what `source` has ready into `target`: the period's units only;
    // at a format change or a period's start a marker of `markerType`, then
    // the format `formatFor` makes of the source's. `queue` queues each
    // unit, given the format it carries (null when it carries none).
    using FormatMap = std::function<sp<MetaData>(const sp<MetaData>&)>;
    using UnitQueue = std::function<void(const sp<ABuffer>& unit, const sp<MetaData>& carried)>;
    void moveUnits(uint32_t stream, const sp<APiffSource>& source, const sp<AnotherPacketSource>& target,
                   int32_t markerType, const FormatMap& formatFor, const UnitQueue& queue);

    // Notes what the input of the segment just ended lost
    // (SegmentExtractor::SegmentFault): bytes that are no media segment at
    // all, an 'mdat' cut short, a fragment without its data.
    void checkSegmentInput();

    sp<APiffParser> mPiffParser;
    MpdProtection mProtection;
    bool mSegmentParsed = false;
    // A whole segment (the initialization segment first) has been fed.
    bool mWholeSegmentFed = false;
};

}  // namespace android
