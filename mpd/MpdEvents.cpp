// Mpd: a Period's EventStreams and their Events, and the track list query.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

// Reads the EventStream children of a Period into the model and answers queries about event times
// and tracks. storeEventStreams checks each stream, readEvent the attributes of each Event, and
// readEventPayload produces its bytes. A failure in the last two travels back as text in `why`,
// which storeEventStreams logs before skipping just that Event. The queries combine the parsed
// periods with a snapshot of the derived state, and check the period index against both.
#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/EventTiming.h"
#include "mpd/LibxmlUtility.h"
#include "mpd/Mpd.h"
#include "mpd/StringUtility.h"
#include "mpd/TextCodecs.h"

namespace android {

namespace {

// The largest payload kept for one event: SCTE-35 sections and ID3 tags are
// far smaller; a hostile MPD cannot make one event fill memory.
constexpr size_t kMaxEventBytes = 1 << 20;

// Lets the unique_ptr in contentOf release the libxml2 buffer on every return path, including a
// failed dump.
struct XmlBufferDeleter {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

// The characters of a content made only of text and CDATA; else the
// children serialised as libxml2 writes them (elements with their
// attributes, text escaped, CDATA sections as written).
bool contentOf(xmlNode* node, xmlDoc* doc, std::string* out) {
    bool markup = false;
    for (xmlNode* c = node->children; c != nullptr && !markup; c = c->next) {
        // Comments count as markup too, and one such child changes the form of the whole result:
        // a&amp;b alone yields a&b, but followed by an element or a comment it is serialised and
        // keeps the &amp;.
        markup = c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE;
    }
    if (!markup) {
        XmlString text = LibxmlUtility::nodeText(doc, node);
        // Null text leaves `*out` as the caller passed it. readEventPayload passes an empty
        // string, so an Event without content is valid and has zero bytes.
        if (text != nullptr) out->assign(reinterpret_cast<const char*>(text.get()));
        return true;
    }
    std::unique_ptr<xmlBuffer, XmlBufferDeleter> buffer(xmlBufferCreate());
    if (buffer == nullptr) return false;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        // Level 0 and format 0 add no indentation, which would otherwise become part of the
        // payload.
        if (xmlNodeDump(buffer.get(), doc, c, 0, 0) < 0) return false;
    }
    out->assign(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                static_cast<size_t>(xmlBufferLength(buffer.get())));
    return true;
}

// An xs:unsignedLong attribute: true when absent (`present` false) or a
// number; false when present but not one.
template <typename Read>
bool optionalNumber(xmlNode* node, const char* name, bool* present, Read read) {
    *present = LibxmlUtility::findPropCI(node, name) != nullptr;
    // With duration="abc" `present` is true and read() fails, so the result is false. When the
    // attribute is absent read() is not called and the target keeps its value, which is why
    // callers supply their own defaults.
    return !*present || read();
}

}  // namespace

// A messageData attribute takes precedence over the element's content. The only contentEncoding
// accepted is base64, in any letter case; another value rejects the Event rather than passing on
// bytes still encoded.
bool Mpd::readEventPayload(xmlNode* node, xmlDoc* doc, Event* out, std::string* why) {
    std::string payload;
    if (out->messageData != nullptr) {
        payload = out->messageData;
    } else if (!contentOf(node, doc, &payload)) {
        *why = "its content could not be read";
        return false;
    }
    if (out->contentEncoding != nullptr) {
        if (strcasecmp(out->contentEncoding, "base64") != 0) {
            *why = std::string("contentEncoding \"") + out->contentEncoding + "\" is not known";
            return false;
        }
        std::string decoded;
        if (!decodeBase64(payload.c_str(), kMaxEventBytes, &decoded)) {
            *why = "its payload is not base64 of at most " + std::to_string(kMaxEventBytes) + " bytes";
            return false;
        }
        payload.swap(decoded);
    }
    // Checked after decoding because base64 spends 4 characters on 3 bytes: a payload of exactly
    // 1,048,576 bytes takes 1,398,104 characters and would fail if its text were measured. Plain
    // payloads meet the limit only here.
    if (payload.size() > kMaxEventBytes) {
        *why = "its payload is larger than " + std::to_string(kMaxEventBytes) + " bytes";
        return false;
    }
    // `payload` is local, so its bytes must be kept beyond this call. The size is stored with them
    // because decoded data may contain zero bytes, which rules out finding the end as in a C
    // string.
    out->data = keepBytes(payload);
    out->dataSize = payload.size();
    return true;
}

bool Mpd::readEvent(xmlNode* node, xmlDoc* doc, Event* out, std::string* why) {
    bool present = false;
    // Without presentationTime the event is at the start of the stream's
    // time (the attribute's default, 0).
    if (!optionalNumber(node, "presentationTime", &present,
                        [&] { return attrU64(node, "presentationTime", &out->presentationTime); })) {
        *why = "presentationTime is not a number";
        return false;
    }
    if (!present) out->presentationTime = 0;
    // hasDuration doubles as the `present` flag. Without the attribute nothing is assigned to
    // `duration`, so it may be used only when hasDuration is true; the same goes for `id` and
    // hasId.
    if (!optionalNumber(node, "duration", &out->hasDuration,
                        [&] { return attrU64(node, "duration", &out->duration); })) {
        *why = "duration is not a number";
        return false;
    }
    if (!optionalNumber(node, "id", &out->hasId, [&] { return attrU64(node, "id", &out->id); })) {
        *why = "id is not a number";
        return false;
    }
    // Both must be set before readEventPayload runs, as it takes them from `out` and not from the
    // node.
    out->contentEncoding = attr(node, "contentEncoding");
    out->messageData = attr(node, "messageData");
    return readEventPayload(node, doc, out, why);
}

// `*out` stays null until a stream passes its checks, so a Period whose streams were all rejected
// looks like one without any. A stream whose Events were all skipped is still stored, with an
// empty list.
void Mpd::storeEventStreams(xmlNode* node, xmlDoc* doc, std::vector<EventStream>** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "EventStream");
    for (xmlNode* child = node->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "EventStream")) continue;
        // Lowered before the checks, so that a rejected stream also counts as visited and the walk
        // still ends at the last one.
        --count;
        if (isRemote(child, "EventStream")) continue;
        EventStream stream;
        stream.schemeIdUri = attr(child, "schemeIdUri");
        stream.value = attr(child, "value");
        const char* scheme = stream.schemeIdUri != nullptr ? stream.schemeIdUri : "(none)";
        bool present = false;
        // Holds the default for an absent attribute. It is 64 bits wide so that the range check
        // sees the real number: 4294967296 cast straight to 32 bits would become 0.
        uint64_t timescale = 1;
        if (stream.schemeIdUri == nullptr) {
            ALOGW("EventStream without schemeIdUri: ignored");
            continue;
        }
        if (!optionalNumber(child, "timescale", &present, [&] { return attrU64(child, "timescale", &timescale); }) ||
            timescale == 0 || timescale > UINT32_MAX) {
            ALOGW("EventStream %s: timescale is not a positive 32-bit number: ignored", scheme);
            continue;
        }
        stream.timescale = static_cast<uint32_t>(timescale);
        if (!optionalNumber(child, "presentationTimeOffset", &present,
                            [&] { return attrU64(child, "presentationTimeOffset", &stream.presentationTimeOffset); })) {
            ALOGW("EventStream %s: presentationTimeOffset is not a number: ignored", scheme);
            continue;
        }
        if (!present) stream.presentationTimeOffset = 0;
        int events = LibxmlUtility::GetChildCount(child, "Event");
        stream.events.reserve(static_cast<size_t>(events));
        for (xmlNode* e = child->children; e != nullptr && events > 0; e = e->next) {
            if (!LibxmlUtility::nameIs(e, "Event")) continue;
            --events;
            Event event;
            std::string why;
            if (!readEvent(e, doc, &event, &why)) {
                ALOGW("EventStream %s: an Event is skipped: %s", scheme, why.c_str());
                continue;
            }
            stream.events.push_back(event);
        }
        if (*out == nullptr) *out = store.create<std::vector<EventStream>>();
        (*out)->push_back(std::move(stream));
    }
}

// The indices are positions in the stored lists, so streams and Events skipped while reading are
// not counted. Returns false for an index out of range; otherwise the result is that of
// eventTimesUs.
bool Mpd::getEventTimesUs(int aPeriodIndex, int aStreamIndex, int aEventIndex, int64_t* presentationTimeUs,
                          int64_t* durationUs) const {
    // Holding the shared_ptr keeps this state alive until the call returns, so the size check and
    // the later access to `metas` see the same object.
    std::shared_ptr<const DerivedState> state = snapshot();
    if (aPeriodIndex < 0 || static_cast<size_t>(aPeriodIndex) >= mpdInfo.periods.size() ||
        static_cast<size_t>(aPeriodIndex) >= state->metas.size()) {
        return false;
    }
    const std::vector<EventStream>* streams = mpdInfo.periods[static_cast<size_t>(aPeriodIndex)].eventStreams;
    if (streams == nullptr || aStreamIndex < 0 || static_cast<size_t>(aStreamIndex) >= streams->size()) return false;
    const EventStream& stream = (*streams)[static_cast<size_t>(aStreamIndex)];
    if (aEventIndex < 0 || static_cast<size_t>(aEventIndex) >= stream.events.size()) return false;
    // Converts the start from seconds to microseconds, so 12.5 becomes 12500000. Rounding comes
    // before the integer conversion because the floating-point product can fall just below a whole
    // number.
    const double startUs = std::round(state->metas[static_cast<size_t>(aPeriodIndex)].start * 1e6);
    return eventTimesUs(StringUtility::toSigned64(startUs), stream, stream.events[static_cast<size_t>(aEventIndex)],
                        presentationTimeUs, durationUs);
}

// An index out of range gives an empty list, not an error. Both sizes are checked because the
// period and its meta come from separate arrays.
std::vector<TrackInfo> Mpd::getTracks(int aPeriodIndex) const {
    std::shared_ptr<const DerivedState> state = snapshot();
    if (aPeriodIndex < 0 || static_cast<size_t>(aPeriodIndex) >= mpdInfo.periods.size() ||
        static_cast<size_t>(aPeriodIndex) >= state->metas.size()) {
        return {};
    }
    return describeTracks(mpdInfo.periods[static_cast<size_t>(aPeriodIndex)],
                          state->metas[static_cast<size_t>(aPeriodIndex)]);
}

}  // namespace android
