// Mpd: the low-latency signals: availability offsets, ServiceDescription
// and ProducerReferenceTime.
#include <cmath>
#include <string>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/DateTime.h"
#include "mpd/LibxmlUtility.h"
#include "mpd/Mpd.h"

namespace android {

namespace {

// The result goes straight to a %s in the warning below, where a null pointer is not allowed, so a
// node without a name gets a fixed word.
const char* nameOf(const xmlNode* node) {
    return node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "element";
}

}  // namespace

// An offset that is missing or not a number leaves the has flag and the value as the caller set
// them. No range test is made, because an infinite offset has a meaning: getLiveSegments then
// counts every described segment as available.
void Mpd::readAvailability(xmlNode* node, AvailabilityTimeAttributes* out) {
    bool malformed = false;
    double offset = 0;
    if (attrDouble(node, "availabilityTimeOffset", &offset, &malformed)) {
        out->hasAvailabilityTimeOffset = true;
        out->availabilityTimeOffset = offset;
    } else if (malformed) {
        ALOGW("%s: availabilityTimeOffset is not a number: ignored", nameOf(node));
    }
    out->availabilityTimeComplete = attr(node, "availabilityTimeComplete");
}

void Mpd::storeProducerReferenceTimes(xmlNode* node, xmlDoc* doc, std::vector<ProducerReferenceTime>** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "ProducerReferenceTime");
    for (xmlNode* child = node->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "ProducerReferenceTime")) continue;
        // Counted before the checks below, so a rejected element still uses up its turn and the
        // loop ends at the last matching child.
        --count;
        ProducerReferenceTime prt;
        bool hasId = false;
        prt.id = attrU32(child, "id", &hasId);
        prt.inband = attr(child, "inband");
        prt.type = attr(child, "type");
        prt.applicationScheme = attr(child, "applicationScheme");
        prt.wallClockTime = attr(child, "wallClockTime");
        const bool hasTime = attrU64(child, "presentationTime", &prt.presentationTime);
        // All three are needed to tie a media time to a wall-clock time. One faulty element is
        // skipped by itself and the later ones are still read.
        if (!hasId || !hasTime || !parseUtcDateTime(prt.wallClockTime, &prt.wallClockUtc)) {
            ALOGW("ProducerReferenceTime without a valid id, wallClockTime and presentationTime: ignored");
            continue;
        }
        DescriptorList* timing = nullptr;
        // Only the first UTCTiming is kept, as a pointer into the list, so that list has to stay
        // in place for as long as the entry is used.
        if (storeDescriptorType(child, doc, &timing, "UTCTiming")) prt.utcTiming = &timing->front();
        // Created at the first valid element, so *out stays null when every element was rejected.
        if (*out == nullptr) *out = store.create<std::vector<ProducerReferenceTime>>();
        (*out)->push_back(prt);
    }
}

// *out is null only when the node has no ServiceDescription. Each element gives one entry, even if
// its latency or rate limits were ignored as contradictory.
void Mpd::storeServiceDescriptions(xmlNode* node, xmlDoc* doc, std::vector<ServiceDescription>** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "ServiceDescription");
    if (count == 0) return;
    *out = store.create<std::vector<ServiceDescription>>();
    for (xmlNode* child = node->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "ServiceDescription")) continue;
        --count;
        ServiceDescription description;
        description.id = attrU32(child, "id");
        storeDescriptorType(child, doc, &description.scopes, "Scope");
        if (xmlNode* latency = LibxmlUtility::xmlGotoChild(child, "Latency", 0)) {
            Latency& l = description.latency;
            l.present = true;
            l.referenceId = attrU32(latency, "referenceId", &l.hasReferenceId);
            l.target = attrU32(latency, "target", &l.hasTarget);
            l.min = attrU32(latency, "min", &l.hasMin);
            l.max = attrU32(latency, "max", &l.hasMax);
            // A min of 4000 with a max of 2000 clears both flags but leaves the numbers in place,
            // so readers must test hasMin and hasMax first. The target is kept, and equal limits
            // pass.
            if (l.hasMin && l.hasMax && l.min > l.max) {
                ALOGW("ServiceDescription %u: Latency min %u above max %u: both ignored", description.id, l.min,
                      l.max);
                l.hasMin = l.hasMax = false;
            }
        }
        if (xmlNode* rate = LibxmlUtility::xmlGotoChild(child, "PlaybackRate", 0)) {
            PlaybackRate& r = description.playbackRate;
            r.present = true;
            // Returns true only for a finite rate above zero, and writes *value only then. An
            // absent attribute gives false silently, while "0" or "-1" gives false with a warning.
            auto readRate = [&](const char* name, double* value) {
                bool malformed = false;
                double v = 0;
                const bool present = attrDouble(rate, name, &v, &malformed);
                if (!present && !malformed) return false;
                if (!present || !std::isfinite(v) || !(v > 0)) {
                    ALOGW("ServiceDescription %u: PlaybackRate %s is not a positive number: ignored",
                          description.id, name);
                    return false;
                }
                *value = v;
                return true;
            };
            r.hasMin = readRate("min", &r.min);
            r.hasMax = readRate("max", &r.max);
            // Compared only after each limit has passed by itself. A min of 1.1 with a max of 0.9
            // drops both, yet present stays true.
            if (r.hasMin && r.hasMax && r.min > r.max) {
                ALOGW("PlaybackRate min above max: both ignored");
                r.hasMin = r.hasMax = false;
            }
        }
        (*out)->push_back(description);
    }
}

}  // namespace android
