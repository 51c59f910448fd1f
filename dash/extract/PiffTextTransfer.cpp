// PiffSegmentExtractor: the text stream. 'wvtt' samples come out of the
// fragment parser as one unit per cue; 'stpp' samples as one TTML document
// each, whose paragraphs are read here and follow the document as cues.
#define LOG_TAG "DASHPlaylistFetcher"
#include <strings.h>

#include <algorithm>

#include "dash/StreamType.h"
#include "dash/extract/PiffSegmentExtractor.h"
#include "dash/extract/TextUnits.h"
#include "foundation/ALog.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/TtmlParser.h"
#include "piffss/PiffTime.h"

namespace android {

namespace {

bool isTtml(const sp<MetaData>& format) {
    const char* mime = nullptr;
    return format != nullptr && format->findCString(kKeyMIMEType, &mime) &&
           strcasecmp(mime, MEDIA_MIMETYPE_TEXT_TTML) == 0;
}

}  // namespace

status_t PiffSegmentExtractor::transferText(const sp<AnotherPacketSource>& target) {
    const uint32_t stream = DASHStreamTypes::STREAMTYPE_SUBTITLES;
    sp<APiffSource> source = mPiffParser->getSource(APiffParser::SOURCE_TEXT);
    if (source == nullptr) return mSegmentParsed ? NAME_NOT_FOUND : OK;
    if (target->getFormat() == nullptr) target->setFormat(source->getFormat());
    if (const uint32_t damaged = mPiffParser->takeDamagedTextSamples()) {
        noteTextFault(ERROR_MALFORMED,
                      std::to_string(damaged) + " damaged WebVTT samples: their malformed cues skipped");
    }
    moveUnits(stream, source, target, APiffParser::DISCONTINUITY_FORMATCHANGE,
              [](const sp<MetaData>& format) { return format; },
              [this, &source, &target](const sp<ABuffer>& unit, const sp<MetaData>& carried) {
                  if (isTtml(carried != nullptr ? carried : source->getFormat())) {
                      markTtmlDocument(unit);
                      target->queueAccessUnit(unit);
                      queueTtmlCues(unit, target);
                  } else {
                      addPlainText(unit);
                      target->queueAccessUnit(unit);
                  }
              });
    return OK;
}

// ISO/IEC 14496-30: a sample's document is what is shown during the
// sample, and its times are on the track's media timeline. A paragraph is
// cut to the sample (a packager repeats one that spans samples in each);
// what lies outside it is not shown.
void PiffSegmentExtractor::queueTtmlCues(const sp<ABuffer>& document, const sp<AnotherPacketSource>& target) {
    int64_t sampleUs = 0, durationUs = 0, offsetUs = 0;
    document->meta()->findInt64("timeUs", &sampleUs);
    document->meta()->findInt64("durationUs", &durationUs);
    document->meta()->findInt64("mediaOffsetUs", &offsetUs);
    const int64_t sampleEndUs = durationUs > 0 ? sampleUs + durationUs : INT64_MAX;
    TtmlDocument parsed;
    if (parseTtml(reinterpret_cast<const char*>(document->data()), document->size(), &parsed) != OK) {
        ALOGE("the TTML document of the text sample at %lld us cannot be read: its cues are lost",
              static_cast<long long>(sampleUs));
        noteTextFault(ERROR_MALFORMED, "a TTML document at " + std::to_string(sampleUs) + " us cannot be read");
        return;
    }
    if (parsed.skippedCues > 0) {
        ALOGW("%zu paragraphs of the TTML document at %lld us have no usable times: skipped", parsed.skippedCues,
              static_cast<long long>(sampleUs));
        noteTextFault(ERROR_MALFORMED, std::to_string(parsed.skippedCues) + " malformed cues of the TTML document at " +
                                               std::to_string(sampleUs) + " us skipped");
    }
    for (TextCue cue : parsed.cues) {
        const int64_t startUs = std::max(addSaturated(cue.startUs, offsetUs), sampleUs);
        const int64_t endUs = std::min(addSaturated(cue.endUs, offsetUs), sampleEndUs);
        if (endUs <= startUs) continue;
        cue.startUs = startUs;
        cue.endUs = endUs;
        target->queueAccessUnit(makeCueUnit(cue, 0));
    }
}

}  // namespace android
