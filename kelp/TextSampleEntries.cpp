/*
 * Reads the description of a text track and splits WebVTT samples into cues. Both paths walk
 * nested boxes in the same way: readChildHeader() checks that a child fits, a new BoxPayload
 * bounds the reads inside it, and take() charges the child's bytes to its parent. All these
 * payloads share one reader, so its position must be at the end of a child before the next header
 * is read.
 */
#include "kelp/TextSampleEntries.h"

#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"
#include "kelp/SampleDescription.h"
#include "kelp/KelpTry.h"

namespace kelp {

namespace {

// The rest of `payload` as text (for 'vttC', 'vlab', 'payl' ...: strings
// filling their box, without a terminator; a NUL ends one early).
bool readBoxText(Reader& reader, BoxPayload& payload, std::string* out) {
    // The allocation is bounded by the box, whose size was checked against its parent when the
    // header was read.
    std::string text(static_cast<size_t>(payload.left()), '\0');
    if (!text.empty() && !payload.read(&text[0], text.size())) return false;
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    *out = std::move(text);
    return true;
}

// A NUL-terminated string of an 'stpp' entry.
bool readCString(BoxPayload& payload, std::string* out) {
    out->clear();
    for (;;) {
        uint8_t c = 0;
        // Running out of payload before the NUL is a failure, so a string cannot extend past its
        // entry.
        if (!payload.u8(&c)) return false;
        if (c == 0) return true;
        out->push_back(static_cast<char>(c));
    }
}

int readEntryBoxes(Reader& reader, BoxPayload& entry, TextSampleEntry* out) {
    // A box header needs at least 8 bytes. Up to 7 trailing bytes are therefore tolerated here and
    // left to the caller's finish().
    while (entry.left() >= 8) {
        BoxHeader child;
        KELP_TRY(readChildHeader(reader, entry, &child));
        BoxPayload payload(reader, child.payloadSize);
        KELP_TRY(entry.take(child.payloadSize));
        switch (child.type) {
            case FOURCC('v', 't', 't', 'C'):
                KELP_TRY(readBoxText(reader, payload, &out->config));
                break;
            case FOURCC('v', 'l', 'a', 'b'):
                KELP_TRY(readBoxText(reader, payload, &out->sourceLabel));
                break;
            case FOURCC('m', 'i', 'm', 'e'): {
                // Unlike the two boxes above, this one starts with 4 bytes of version and flags,
                // which must not end up in the text.
                uint32_t versionFlags = 0;
                KELP_TRY(payload.u32(&versionFlags));
                KELP_TRY(readBoxText(reader, payload, &out->mimeType));
                break;
            }
            default:
                break;
        }
        // Unknown types and partly read boxes also pass through here, so that the next header is
        // read from the right place.
        KELP_TRY(payload.finish() == 0);
    }
    return 0;
}

}  // namespace

int readTextSampleDescription(Reader& reader, uint64_t payloadSize, TextSampleEntry* out) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0, entryCount = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&entryCount));
    // No entry is not an error: the call can succeed with the format left as the caller set it.
    if (entryCount == 0 || payload.left() < 8) return payload.finish();
    BoxHeader header;
    KELP_TRY(readChildHeader(reader, payload, &header));
    BoxPayload entry(reader, header.payloadSize);
    KELP_TRY(payload.take(header.payloadSize));
    // Stored before the type is tested, so a format that is not interpreted is still reported.
    out->format = header.type;
    const bool known = header.type == FOURCC('w', 'v', 't', 't') || header.type == FOURCC('s', 't', 'p', 'p');
    if (!known) return payload.finish();
    // SampleEntry: 6 reserved bytes and the data reference index.
    KELP_TRY(entry.skip(8));
    if (header.type == FOURCC('s', 't', 'p', 'p')) {
        // The three strings have no type or length of their own. Only their order tells them
        // apart, and the child boxes start right after the third NUL.
        KELP_TRY(readCString(entry, &out->nameSpace));
        KELP_TRY(readCString(entry, &out->schemaLocation));
        KELP_TRY(readCString(entry, &out->auxiliaryMimeTypes));
    }
    KELP_TRY(readEntryBoxes(reader, entry, out) == 0);
    KELP_TRY(entry.finish() == 0);
    return payload.finish();
}

namespace {

bool readCue(MemoryReader& reader, uint64_t size, WebVttSampleCue* cue) {
    BoxPayload cueBoxes(reader, size);
    bool hasPayload = false;
    // Stricter than readEntryBoxes(): the children must fill the cue exactly, so a few stray bytes
    // at its end fail the header read.
    while (cueBoxes.left() > 0) {
        BoxHeader child;
        if (!readChildHeader(reader, cueBoxes, &child)) return false;
        BoxPayload payload(reader, child.payloadSize);
        if (!cueBoxes.take(child.payloadSize)) return false;
        bool ok = true;
        switch (child.type) {
            case FOURCC('p', 'a', 'y', 'l'):
                ok = readBoxText(reader, payload, &cue->text);
                // Records that the box was present, not that it had text, so an empty 'payl' still
                // makes a valid cue.
                hasPayload = true;
                break;
            case FOURCC('s', 't', 't', 'g'):
                ok = readBoxText(reader, payload, &cue->settings);
                break;
            case FOURCC('i', 'd', 'e', 'n'):
                ok = readBoxText(reader, payload, &cue->id);
                break;
            case FOURCC('c', 't', 'i', 'm'):
                ok = readBoxText(reader, payload, &cue->currentTime);
                break;
            default:
                break;
        }
        if (!ok || payload.finish() != 0) return false;
    }
    return hasPayload;
}

}  // namespace

bool parseWebVttSample(const uint8_t* data, size_t size, std::vector<WebVttSampleCue>* cues) {
    cues->clear();
    // The reader takes its size as an int, so a larger buffer is refused before the cast below
    // could change the value.
    if (data == nullptr || size > static_cast<size_t>(INT32_MAX)) return false;
    MemoryReader reader;
    if (reader.open(reinterpret_cast<const char*>(data), static_cast<int>(size)) != 0) return false;
    BoxPayload sample(reader, size);
    while (sample.left() > 0) {
        BoxHeader box;
        if (!readChildHeader(reader, sample, &box)) return false;
        if (!sample.take(box.payloadSize)) return false;
        long start = 0;
        // The header has just been read, so this is where the box's payload starts.
        reader.getPos(start);
        if (box.type == FOURCC('v', 't', 't', 'c')) {
            WebVttSampleCue cue;
            if (!readCue(reader, box.payloadSize, &cue)) return false;
            // Added only once the whole cue has been read, so a damaged one never leaves a partial
            // element in the list.
            cues->push_back(std::move(cue));
        }
        // 'vtte' (no cue), 'vtta' (comments) and unknown boxes: skipped.
        long end = start + static_cast<long>(box.payloadSize);
        // An absolute position works for skipped boxes and parsed cues alike, however much of the
        // payload was consumed. A box with an 8-byte header at offset 0 and 12 payload bytes has
        // start 8 and end 20.
        reader.setPos(end);
    }
    return true;
}

}  // namespace kelp
