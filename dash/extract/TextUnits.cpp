// The access units of the text stream.
#include "dash/extract/TextUnits.h"

#include <string>

#include "foundation/AMessage.h"

#include "piffss/PiffTime.h"

namespace android {

// Turns parsed cues into access units that hold the cue text as bytes and the times and strings as
// meta, and adds the matching "ttml" or "text" entry to units whose bytes are already in place.
sp<ABuffer> makeCueUnit(const TextCue& cue, int64_t offsetUs) {
    sp<ABuffer> unit = ABuffer::CreateAsCopy(cue.text.data(), cue.text.size());
    sp<AMessage> meta = unit->meta();
    const int64_t startUs = addSaturated(cue.startUs, offsetUs);
    meta->setInt64("timeUs", startUs);
    // The offset moves both ends alike, so it is left out here. A cue that ends at or before its
    // start gets 0, not a negative duration: 5 s to 3 s gives 0.
    meta->setInt64("durationUs", cue.endUs > cue.startUs ? cue.endUs - cue.startUs : 0);
    meta->setString("text", cue.plainText.c_str(), static_cast<ssize_t>(cue.plainText.size()));
    if (!cue.id.empty()) meta->setString("cueId", cue.id.c_str(), static_cast<ssize_t>(cue.id.size()));
    if (!cue.settings.empty()) {
        meta->setString("cueSettings", cue.settings.c_str(), static_cast<ssize_t>(cue.settings.size()));
    }
    meta->setInt32("isSync", 1);
    return unit;
}

void markTtmlDocument(const sp<ABuffer>& unit) {
    unit->meta()->setInt32("ttml", 1);
}

void addPlainText(const sp<ABuffer>& webVttCue) {
    const std::string text(reinterpret_cast<const char*>(webVttCue->data()), webVttCue->size());
    const std::string plain = stripWebVttMarkup(text);
    webVttCue->meta()->setString("text", plain.c_str(), static_cast<ssize_t>(plain.size()));
}

}  // namespace android
