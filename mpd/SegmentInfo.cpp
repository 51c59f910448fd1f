#include "mpd/SegmentInfo.h"

#include <climits>
#include <cmath>

namespace android {

float ticksToSeconds(uint32_t ticks, uint32_t timescale) {
    if (timescale == 0) return static_cast<float>(ticks);
    return static_cast<float>(ticks) / static_cast<float>(timescale);
}

int32_t segmentCountFor(float periodDuration, float segmentDuration) {
    if (!(periodDuration > 0) || !(segmentDuration > 0)) return 0;
    double period = periodDuration;
    double segment = segmentDuration;
    double whole = std::floor(period / segment);
    if (!std::isfinite(whole) || whole >= INT32_MAX) return INT32_MAX;
    double rest = period - whole * segment;
    if (rest > 1e-6) whole += 1;
    return whole >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(whole);
}

int32_t timelineSegmentCount(const SegmentTimeline& timeline) {
    uint64_t total = 0;
    for (const Segment& s : timeline) {
        total += static_cast<uint32_t>(s.r + 1u);
        if (total >= INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(total);
}

SegmentInfo computeSegmentInfo(const SegmentList* list, const SegmentTemplate* tmpl,
                               uint32_t baseTimescale, float periodDuration) {
    SegmentInfo info;
    if (list != nullptr) {
        const MultipleSegBaseInfo& m = list->multiSegInfo;
        if (list->vecSegURL != nullptr && !list->vecSegURL->empty()) {
            info.source = SegmentInfo::LIST;
            size_t entries = list->vecSegURL->size();
            info.count = entries >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(entries);
            info.rawDuration = m.duration;
            info.timescale = m.timescale != 0 ? m.timescale : baseTimescale;
            if (info.timescale == 0) info.timescale = 1;
            info.duration = ticksToSeconds(info.rawDuration, info.timescale);
        } else {
            info.source = SegmentInfo::EMPTY_LIST;
            info.timescale = baseTimescale;
        }
        return info;
    }
    if (tmpl == nullptr) {
        info.timescale = baseTimescale;
        return info;
    }
    const MultipleSegBaseInfo& m = tmpl->multiSegInfo;
    if (m.duration != 0) {
        info.source = SegmentInfo::TEMPLATE_DURATION;
        info.rawDuration = m.duration;
    } else if (m.segmentTimeline != nullptr) {
        info.source = SegmentInfo::TEMPLATE_TIMELINE;
        info.count = timelineSegmentCount(*m.segmentTimeline);
        info.rawDuration = m.segmentTimeline->empty() ? 0 : m.segmentTimeline->front().d;
    } else {
        info.source = SegmentInfo::TEMPLATE_EMPTY;
        info.timescale = m.timescale;
        return info;
    }
    info.timescale = m.timescale != 0 ? m.timescale : 1;
    info.duration = ticksToSeconds(info.rawDuration, info.timescale);
    if (info.source == SegmentInfo::TEMPLATE_DURATION) {
        info.count = segmentCountFor(periodDuration, info.duration);
    }
    return info;
}

}  // namespace android
