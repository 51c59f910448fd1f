// Turns fragments of a text track into timed units for the track's APiffSource. readDashTextFacts
// copies the parser's track into plain values; once they are in mTextFacts,
// setFormatChanged_forDASH builds the format from them and publishes it, which creates the source
// that feedFragment needs. From there each sample goes to queueSample, which splits WebVTT into
// cues, and on to queueUnit, which stamps the times and a pending format change.
#define LOG_TAG "APiffParser"
#include "piffss/APiffTextTrack.h"

#include <vector>

#include "foundation/ALog.h"
#include "foundation/media/MediaDefs.h"
#include "kelp/ByteOrder.h"
#include "kelp/MoofParser.h"
#include "kelp/TextSampleEntries.h"
#include "piffss/PiffSampleReader.h"
#include "piffss/PiffTime.h"

namespace android {

namespace {
constexpr int32_t kFormatChange = 7;  // APiffParser::DISCONTINUITY_FORMATCHANGE
using kelp::FOURCC;
}  // namespace

// Takes in every field of the struct. A field added there has to be added here too, or a change in
// it alone goes unnoticed.
bool DashTextFacts::operator==(const DashTextFacts& o) const {
    return present == o.present && trackID == o.trackID && timescale == o.timescale &&
           editMediaTime == o.editMediaTime && format == o.format && config == o.config &&
           nameSpace == o.nameSpace && schemaLocation == o.schemaLocation &&
           auxiliaryMimeTypes == o.auxiliaryMimeTypes && language == o.language;
}

DashTextFacts readDashTextFacts(const kelp::MoofParser& parser) {
    DashTextFacts facts;
    const kelp::Track* track = parser.textTrack();
    if (track == nullptr) return facts;
    facts.present = true;
    facts.trackID = static_cast<int32_t>(track->trackID());
    facts.timescale = track->timescale();
    facts.editMediaTime = parser.getEditMediaTime(facts.trackID);
    // The field packs three letters of 5 bits, each stored minus 0x60, so an all-zero field reads
    // as three backquotes.
    const std::string language(track->media().header.language);
    // "und" (undetermined) and a zero field say nothing.
    if (language != "und" && language.size() == 3 && language != "```") facts.language = language;
    // Without an entry the format stays 0, which setFormatChanged_forDASH treats as unsupported.
    if (const kelp::TextSampleEntry* entry = track->textEntry()) {
        facts.format = entry->format;
        facts.config = entry->config;
        facts.nameSpace = entry->nameSpace;
        facts.schemaLocation = entry->schemaLocation;
        facts.auxiliaryMimeTypes = entry->auxiliaryMimeTypes;
    }
    return facts;
}

APiffTextTrack::APiffTextTrack(const sp<AMessage>& notify) : APiffTrack("APiffTextTrack", 2, notify) {}

void APiffTextTrack::setFormatChanged_forDASH() {
    const DashTextFacts& facts = mTextFacts;
    sp<MetaData> meta = new MetaData;
    if (facts.format == FOURCC('w', 'v', 't', 't')) {
        meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_TEXT_VTT);
        meta->setCString(kKeyTextFormatData, facts.config.c_str());
    } else if (facts.format == FOURCC('s', 't', 'p', 'p')) {
        meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_TEXT_TTML);
        meta->setCString(kKeyTextNamespace, facts.nameSpace.c_str());
        meta->setCString(kKeyTextSchemaLocation, facts.schemaLocation.c_str());
        meta->setCString(kKeyTextAuxMimeTypes, facts.auxiliaryMimeTypes.c_str());
    } else {
        ALOGE("APiffTextTrack::setFormatChanged_forDASH - Unknown Text Format");
        // Leaves before the track ID, edit time and timescale are taken over; feedFragment drops
        // samples until a supported format is published.
        setUnsupported();
        return;
    }
    if (!facts.language.empty()) meta->setCString(kKeyMediaLanguage, facts.language.c_str());
    mTrackID = facts.trackID;
    mEditMediaTime = facts.editMediaTime;
    // The source has to exist before setTimeScale runs: for a timescale of 0 that call ends the
    // source with ERROR_MALFORMED.
    publishFormat(meta);
    setTimeScale(facts.timescale);
}

void APiffTextTrack::feedFragment(const void* data, int size, int64_t timeUs, int64_t timeOffsetUs) {
    if (mMediaSource == nullptr) {
        ALOGE("APiffTextTrack::feedFragment - mMediaSource->get() is NULL");
        return;
    }
    if (mUnsupported || mTimeScale <= 0 || mParser == nullptr) return;
    const uint64_t timescale = static_cast<uint64_t>(mTimeScale);
    // 2,000,000 µs at a timescale of 1000 become 2000 ticks; zero and negative values go through
    // as they are.
    const int64_t baseTime = timeUs >= 1 ? usToTicks(timeUs, timescale) : timeUs;
    mParser->setFragmentBaseTime(true, baseTime, mTrackID);
    PiffSampleReader reader(mParser, data, size, mTrackID);
    for (;;) {
        sp<ABuffer> sample;
        PiffSample facts;
        const PiffSampleReader::Result result = reader.next(0, &sample, &facts);
        if (result == PiffSampleReader::NO_MEMORY) {
            ALOGE("APiffTextTrack::feedFragment - no memory for a sample");
            return;
        }
        if (result != PiffSampleReader::SAMPLE) return;
        // Computed in 128 bits so that 64-bit values from the stream cannot overflow the sum. With
        // timescale 1000, decode time 9000, edit time 1000 and composition offset 500, start is
        // 8500 ticks, or 8,500,000 µs before timeOffsetUs is added.
        const __int128 start = static_cast<__int128>(facts.decodeTicks) - mEditMediaTime + facts.compositionOffset;
        if (mTextFacts.format == FOURCC('s', 't', 'p', 'p')) {
            // The document's own times are on the track's media timeline:
            // this moves them onto the units' timeline.
            const int64_t editUs = ticksToUs(static_cast<__int128>(mEditMediaTime), timescale);
            // With timeOffsetUs at 10,000,000 and an edit time of 1 s this gives 9,000,000: a time
            // of 3 s in the document is presented at 12 s.
            sample->meta()->setInt64("mediaOffsetUs", addSaturated(timeOffsetUs, -editUs));
        }
        queueSample(sample, addSaturated(ticksToUs(start, timescale), timeOffsetUs),
                    ticksToUs(facts.durationTicks, timescale));
    }
}

void APiffTextTrack::queueSample(const sp<ABuffer>& sample, int64_t timeUs, int64_t durationUs) {
    if (mTextFacts.format != FOURCC('w', 'v', 't', 't')) {
        queueUnit(sample, timeUs, durationUs);
        return;
    }
    std::vector<kelp::WebVttSampleCue> cues;
    if (!kelp::parseWebVttSample(sample->data(), sample->size(), &cues)) {
        ALOGW("WebVTT sample at %lld us damaged: %zu cues kept", static_cast<long long>(timeUs), cues.size());
        mDamagedSamples->fetch_add(1);
    }
    for (const kelp::WebVttSampleCue& cue : cues) {
        // The text belongs to the local vector, so the unit, which outlives it, needs its own
        // copy.
        sp<ABuffer> unit = ABuffer::CreateAsCopy(cue.text.data(), cue.text.size());
        unit->meta()->setString("cueId", cue.id.c_str(), static_cast<ssize_t>(cue.id.size()));
        unit->meta()->setString("cueSettings", cue.settings.c_str(), static_cast<ssize_t>(cue.settings.size()));
        queueUnit(unit, timeUs, durationUs);
    }
}

void APiffTextTrack::queueUnit(const sp<ABuffer>& unit, int64_t timeUs, int64_t durationUs) {
    sp<AMessage> meta = unit->meta();
    meta->setInt64("timeUs", timeUs);
    meta->setInt64("decodeTimeUs", timeUs);
    meta->setInt64("durationUs", durationUs);
    meta->setInt32("isSync", 1);
    // Only the first cue of a sample carries the change, since the flag falls with it. A sample
    // without cues never gets here and leaves the flag set for the next unit.
    if (mFormatChanged) {
        meta->setInt32("discontinuity", kFormatChange);
        meta->setObject("format", mMeta);
        mFormatChanged = false;
    }
    mMediaSource->queueAccessUnit(unit);
}

}  // namespace android
