// Mpd: the derived per-period metadata and the segment tables.
#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/Mpd.h"
#include "mpd/SegmentInfo.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

// Bounds of the segment tables, so that a hostile timeline (an S entry with
// r = 4294967294) cannot exhaust memory: 2^20 segments of one
// representation (24 days of 2 s segments), 2^22 in the whole MPD. The
// segment counts themselves are not limited.
constexpr size_t kMaxTableSegments = size_t(1) << 20;
constexpr size_t kMaxTotalTableSegments = size_t(1) << 22;

// Inserts keeping `bandwidths` ascending; of equal bandwidths the later one
// comes first.
void insertByBandwidth(AdaptationMeta* meta, uint32_t bandwidth, RepParams params) {
    size_t at = meta->bandwidths.size();
    if (!meta->bandwidths.empty() && bandwidth <= meta->bandwidths.back()) {
        at = 0;
        while (at < meta->bandwidths.size() && meta->bandwidths[at] < bandwidth) ++at;
    }
    meta->bandwidths.insert(meta->bandwidths.begin() + static_cast<std::ptrdiff_t>(at), bandwidth);
    meta->repParams.insert(meta->repParams.begin() + static_cast<std::ptrdiff_t>(at), std::move(params));
}

uint32_t periodStartSeconds(const std::vector<Period>& periods, size_t p) {
    const Period& period = periods[p];
    if (period.start != nullptr) {
        return StringUtility::toUnsigned32(StringUtility::extractDuration(period.start));
    }
    if (p > 0) {
        const Period& previous = periods[p - 1];
        float sum = StringUtility::extractDuration(previous.duration) +
                    StringUtility::extractDuration(previous.start);
        return StringUtility::toUnsigned32(sum);
    }
    ALOGE("ERROR: periodStarttime is not present\n");
    return 0;
}

// The running start times that carry over from one representation to the
// next for the whole pass, in seconds: one with fractions, one whole.
struct RunningStart {
    float* exact;
    uint32_t* whole;
    bool useWhole;  // the adaptation set's description is in use

    float value() const { return useWhole ? static_cast<float>(*whole) : *exact; }
    void set(float v) {
        if (useWhole) {
            *whole = StringUtility::toUnsigned32(v);
        } else {
            *exact = v;
        }
    }
    // The first entry of the first period starts at the period's start.
    void resetToPeriod(const Period& period) {
        float start = StringUtility::extractDuration(period.start);
        *exact = start;
        *whole = StringUtility::toUnsigned32(start);
    }
};

void listRule(size_t entries, float duration, bool firstPeriod, const Period& period,
              RunningStart running, std::vector<SegParams>* out) {
    out->reserve(out->size() + entries);
    for (size_t i = 0; i < entries; ++i) {
        SegParams segment;
        segment.duration = duration;
        if (i == 0 && firstPeriod) {
            running.resetToPeriod(period);
            if (!running.useWhole && period.start != nullptr) {
                ALOGV("Start Time = %d", static_cast<int>(running.value()));
            }
            segment.startTime = running.value();
        } else {
            segment.startTime = running.value() + duration;
            running.set(segment.startTime);
        }
        out->push_back(segment);
    }
}

// `fallback` is the segment duration in seconds used when neither the entry
// nor the description gives one.
void timelineRule(const MultipleSegBaseInfo& info, float fallback, bool firstPeriod,
                  const Period& period, RunningStart running, std::vector<SegParams>* out) {
    const SegmentTimeline& timeline = *info.segmentTimeline;
    // Each segment starts where the one before it ended: the step is the
    // previous segment's duration (this one's for the first of the call).
    float previous = -1;
    for (size_t k = 0; k < timeline.size(); ++k) {
        const Segment& s = timeline[k];
        if (k == 0 && firstPeriod) running.resetToPeriod(period);
        uint32_t ticks = s.d != 0 ? s.d : info.duration;
        float duration = ticks != 0 ? ticksToSeconds(ticks, info.timescale) : fallback;
        // An entry without "t" continues the timeline; only the first entry
        // defaults to 0 as the schema says.
        bool startsAtZero = s.hasT ? s.t == 0 : k == 0;
        uint32_t segments = s.r + 1u;
        for (uint32_t j = 0; j < segments; ++j) {
            if (out->size() >= kMaxTableSegments) {
                ALOGE("segment table of a representation cut at %zu entries", out->size());
                return;
            }
            SegParams segment;
            segment.duration = duration;
            segment.startTime = running.value();
            if (!(startsAtZero && j == 0)) segment.startTime += previous >= 0 ? previous : duration;
            running.set(segment.startTime);
            previous = duration;
            out->push_back(segment);
        }
    }
}

bool hasEntries(const SegmentList* list) {
    return list != nullptr && list->vecSegURL != nullptr && !list->vecSegURL->empty();
}

bool hasTimeline(const MultipleSegBaseInfo& info) {
    return info.segmentTimeline != nullptr;
}

}  // namespace

bool Mpd::getStreamInfo() {
    const std::vector<Period>& periods = mpdInfo.periods;
    ALOGV("vecperiod size:%d", static_cast<int>(periods.size()));
    float runningStart = 0;
    uint32_t runningWhole = 0;
    size_t tableSegments = 0;
    periodMetas.reserve(periods.size());
    for (size_t p = 0; p < periods.size(); ++p) {
        const Period& period = periods[p];
        PeriodMeta meta;
        meta.start = periodStartSeconds(periods, p);
        if (period.duration != nullptr) {
            meta.duration = StringUtility::extractDuration(period.duration);
        } else if (periods.size() == 1 && !liveProfileInferred) {
            meta.duration = StringUtility::extractDuration(mpdInfo.mediaPresentationDuration);
        } else {
            ALOGE("PeriodDuration is zero\n");
        }
        ALOGV("Period duration for period index %d is %f, adaptset size:%d\n", static_cast<int>(p),
              meta.duration, static_cast<int>(period.adaptationSets.size()));
        for (const AdaptationSet& set : period.adaptationSets) {
            AdaptationMeta adaptation;
            for (size_t r = 0; r < set.representations.size(); ++r) {
                const Representation& rep = set.representations[r];
                uint32_t bandwidth = static_cast<uint32_t>(StringUtility::extractNum(rep.bandwidth));
                RepParams params;
                params.id = StringUtility::extractNum(rep.id);
                params.segmentCount = rep.segmentCount;
                params.segmentDuration = rep.segmentDuration;
                params.timescale = rep.timescale;
                params.duration = rep.rawDuration;
                params.streamType = rep.streamType;
                params.height = rep.commonAttributes.height;
                params.width = rep.commonAttributes.width;
                params.repIndex = static_cast<uint32_t>(r);
                if (tableSegments < kMaxTotalTableSegments) {
                    FillSegmentVector(set, rep, period, &runningStart, &runningWhole,
                                      static_cast<int>(p), &params);
                    tableSegments += params.segParams.size();
                }
                ALOGV(" The bandwidth is %u , rep_index is %d", bandwidth, params.id);
                insertByBandwidth(&adaptation, bandwidth, std::move(params));
            }
            adaptation.contentProtection = set.commonAttributes.contentProtection;
            adaptation.contentComponents = set.contentComponents;
            adaptation.currentRepIndex = -1;
            adaptation.currentSegmentIndex = 0;
            meta.adaptationMetas.push_back(std::move(adaptation));
        }
        periodMetas.push_back(std::move(meta));
    }
    buildSegmentTimes();
    return true;
}

bool Mpd::FillSegmentVector(const AdaptationSet& set, const Representation& rep, const Period& period,
                            float* runningStart, uint32_t* runningWhole, int periodIndex,
                            RepParams* params) const {
    bool firstPeriod = periodIndex == 0;
    RunningStart exact{runningStart, runningWhole, false};
    RunningStart whole{runningStart, runningWhole, true};
    std::vector<SegParams>* out = &params->segParams;
    const SegmentList* list = rep.segmentList;
    const SegmentTemplate* tmpl = rep.segmentTemplate;
    if (list != nullptr || tmpl != nullptr) {
        if (hasEntries(list)) {
            ALOGV("vecSegURL->size = %d", static_cast<int>(list->vecSegURL->size()));
            listRule(list->vecSegURL->size(), rep.segmentDuration, firstPeriod, period, exact, out);
        } else if (list != nullptr && hasTimeline(list->multiSegInfo)) {
            timelineRule(list->multiSegInfo, rep.segmentDuration, firstPeriod, period, exact, out);
        } else if (tmpl != nullptr && hasTimeline(tmpl->multiSegInfo)) {
            ALOGV(" segmentTemplate!=NULL");
            ALOGV(" segmentTimeline!=NULL");
            timelineRule(tmpl->multiSegInfo, rep.segmentDuration, firstPeriod, period, exact, out);
        }
        return true;
    }
    const SegmentList* setList = set.segmentList;
    if (hasEntries(setList)) {
        listRule(setList->vecSegURL->size(), set.segmentDuration, firstPeriod, period, whole, out);
    } else if (setList != nullptr) {
        if (hasTimeline(setList->multiSegInfo)) {
            timelineRule(setList->multiSegInfo, set.segmentDuration, firstPeriod, period, whole, out);
        }
    } else if (set.segmentTemplate != nullptr && hasTimeline(set.segmentTemplate->multiSegInfo)) {
        ALOGV(" segmentTimeline!=NULL");
        timelineRule(set.segmentTemplate->multiSegInfo, set.segmentDuration, firstPeriod, period, whole,
                     out);
    }
    return true;
}

void Mpd::buildSegmentTimes() {
    auto add = [this](const SegmentTemplate* tmpl) {
        if (tmpl == nullptr || tmpl->multiSegInfo.segmentTimeline == nullptr) return;
        const SegmentTimeline* timeline = tmpl->multiSegInfo.segmentTimeline;
        timelineTimes.emplace(timeline, SegmentTimes(*timeline));
    };
    for (const Period& period : mpdInfo.periods) {
        add(period.segmentTemplate);
        for (const AdaptationSet& set : period.adaptationSets) {
            add(set.segmentTemplate);
            for (const Representation& rep : set.representations) add(rep.segmentTemplate);
        }
    }
}

void Mpd::getMetaData(std::vector<PeriodMeta>* periods, long long* durationUs, bool* isLive) const {
    if (periods != nullptr) *periods = periodMetas;
    float total = 0;
    for (const PeriodMeta& meta : periodMetas) total += meta.duration;
    if (durationUs != nullptr) *durationUs = StringUtility::toSigned64(total * 1000000.0f);
    bool live = StringUtility::stringCIcmp(mpdInfo.type, "static") != 0;
    if (live) {
        ALOGV(" The session is live ");
    } else {
        ALOGV(" The session is static ");
    }
    if (isLive != nullptr) *isLive = live;
}

}  // namespace android
