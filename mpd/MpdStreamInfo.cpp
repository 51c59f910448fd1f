// Mpd: the derived per-period metadata, the segment tables and the
// addresses makeURL works from.
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

// Derives a complete state from the parsed MPD: metadata for callers, and base URLs with segment
// tables for addressing. getStreamInfo has derive work out the period times first, then walk
// periods, adaptation sets and representations, resolving BaseURLs level by level and turning
// segment descriptions into counts, positions and offsets. The finished state replaces the
// previous one in a single step, so getMetaData, which reads a snapshot, sees one derivation
// whole. mDeriveLock serialises derivations and guards the wall clock, and is taken before
// mDerivedLock, which covers just the state pointer. setWallClockNow stores a new time and derives
// again, which moves the live edge of open periods.
#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/DateTime.h"
#include "mpd/Mpd.h"
#include "mpd/SegmentInfo.h"
#include "mpd/SegmentPositions.h"
#include "mpd/StringUtility.h"
#include "mpd/UriReference.h"

namespace android {

namespace {

// Inserts keeping `bandwidths` ascending; of equal bandwidths the later one
// comes first.
void insertByBandwidth(AdaptationMeta* meta, uint32_t bandwidth, RepParams params) {
    // Appending is the default and holds when the new value is above all the others. Otherwise the
    // scan stops at the first entry that is not smaller: 800 put into {500, 800} lands at index 1,
    // ahead of the older 800.
    size_t at = meta->bandwidths.size();
    if (!meta->bandwidths.empty() && bandwidth <= meta->bandwidths.back()) {
        at = 0;
        while (at < meta->bandwidths.size() && meta->bandwidths[at] < bandwidth) ++at;
    }
    meta->bandwidths.insert(meta->bandwidths.begin() + static_cast<std::ptrdiff_t>(at), bandwidth);
    // Both vectors get the entry at the same index, so repParams[i] keeps describing
    // bandwidths[i]. Code that pairs them by index depends on this.
    meta->repParams.insert(meta->repParams.begin() + static_cast<std::ptrdiff_t>(at), std::move(params));
}

// Tick sums are formed in 128 bits and clamped here, so an oversized offset or duration ends at
// UINT64_MAX instead of wrapping round to a small time.
uint64_t saturate(unsigned __int128 value) {
    return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value);
}

// Whole ticks of `seconds` (not negative) at `timescale`, to the nearest
// tick, exact for whole seconds of any size.
uint64_t secondsToTicksNearest(double seconds, uint32_t timescale) {
    // Adding half a tick before rounding down gives the nearest tick. At timescale 1000, 1.9996 s
    // becomes 2.0001 s and so 2000 ticks, where rounding down alone would give 1999.
    return secondsToTicksFloor(seconds + 0.5 / timescale, timescale);
}

// Where the segments of a description lie: one per SegmentURL of a list,
// per segment of a timeline, per @duration of a template (without end in a
// live period that has none). Null when the description gives none.
std::shared_ptr<const SegmentPositions> positionsOf(const SegmentDescription& d,
                                                    const std::shared_ptr<const SegmentTimes>& times,
                                                    const SegmentInfo& info, bool openPeriod) {
    // A negative count is taken as 0, since converting it to unsigned would make it enormous.
    const uint64_t count = info.count > 0 ? static_cast<uint64_t>(info.count) : 0;
    if (d.kind == SegmentDescription::LIST) {
        if (d.segmentURLs == nullptr) return nullptr;
        // A list takes its number of positions from the segment information, while a template with
        // a timeline, below, takes it from the timeline itself.
        if (times != nullptr) return SegmentPositions::timeline(times, count, d.timescale, d.presentationTimeOffset);
        return SegmentPositions::uniform(count, info.rawDuration, d.timescale, d.presentationTimeOffset);
    }
    if (d.kind != SegmentDescription::TEMPLATE) return nullptr;
    if (times != nullptr) {
        return SegmentPositions::timeline(times, times->count(), d.timescale, d.presentationTimeOffset);
    }
    // A template with neither a timeline nor @duration says nothing about where its segments lie.
    if (d.duration == 0) return nullptr;
    return SegmentPositions::uniform(count, d.duration, d.timescale, d.presentationTimeOffset, openPeriod);
}

// Period starts and durations (ISO/IEC 23009-1 section 5.3.2.1): a period
// without a start begins where the previous one ends; one without a
// duration lasts until the next period's start, or, for the first and the
// last period, until the end of the presentation.
void periodTimes(const Mpdinfo& info, bool liveProfileInferred, std::vector<double>* starts,
                 std::vector<double>* durations) {
    const std::vector<Period>& periods = info.periods;
    const size_t n = periods.size();
    // With an inferred live profile the total is disregarded, so a period that has no other source
    // for its duration gets 0.
    const bool hasTotal = info.mediaPresentationDuration != nullptr && !liveProfileInferred;
    const double total = StringUtility::extractDuration(info.mediaPresentationDuration);
    for (size_t p = 0; p < n; ++p) {
        double start = 0;
        if (periods[p].start != nullptr) {
            start = std::max(0.0, StringUtility::extractDuration(periods[p].start));
        } else if (p > 0) {
            // Uses the results already pushed for the previous period, so periods must be handled
            // in order. With durations of 30 and 20 and no starts, three periods begin at 0, 30
            // and 50; a total of 100 then leaves 50 for the last.
            start = (*starts)[p - 1] + (*durations)[p - 1];
        } else {
            ALOGV("ERROR: periodStarttime is not present\n");
        }
        double duration = 0;
        if (periods[p].duration != nullptr) {
            duration = StringUtility::extractDuration(periods[p].duration);
        } else if (p + 1 < n && periods[p + 1].start != nullptr) {
            duration = StringUtility::extractDuration(periods[p + 1].start) - start;
        } else if ((p == 0 || p + 1 == n) && hasTotal) {
            duration = total - start;
        }
        // Overlapping starts or a total that is too short would give a negative length; it becomes
        // 0. Later steps read 0 as "no known end": timesFor then turns to the live edge, and a
        // dynamic period's positions are left open.
        duration = std::max(0.0, duration);
        if (duration == 0) ALOGV("PeriodDuration is zero\n");
        starts->push_back(start);
        durations->push_back(duration);
    }
}

// baseUrl resolved as far as a plain file name would be: the part a
// relative name without dot segments, query or fragment is appended to.
std::string directoryOf(const std::string& baseUrl) {
    // Resolving a one-letter name and cutting it off again leaves the directory: a base path of
    // /a/b.mpd gives /a/x and then /a/. If the result does not end in that letter, "" tells the
    // user of the value that there is no such prefix.
    std::string withName = resolveUri(baseUrl, "x");
    if (withName.empty() || withName.back() != 'x') return "";
    withName.pop_back();
    return withName;
}

const char* firstBaseUrl(const BaseURLList* list) {
    return list != nullptr && !list->empty() ? list->front().url : nullptr;
}

// The availabilityTimeOffset of a level's BaseURL (the first, the one
// URLs are built from); 0 without one.
double baseUrlOffset(const BaseURLList* list) {
    if (list == nullptr || list->empty()) return 0;
    const AvailabilityTimeAttributes& a = list->front().availability;
    return a.hasAvailabilityTimeOffset ? a.availabilityTimeOffset : 0;
}

// Just an explicit "false", in any case, marks segments as incomplete; an absent attribute counts
// as complete.
bool saysIncomplete(const char* complete) {
    return complete != nullptr && StringUtility::stringCIcmp(complete, "false") == 0;
}

bool baseUrlIncomplete(const BaseURLList* list) {
    return list != nullptr && !list->empty() && saysIncomplete(list->front().availability.availabilityTimeComplete);
}

// A level without a BaseURL passes its parent's base on unchanged. Of several alternatives the
// first is used, the same one that the offset and completeness helpers read.
std::string resolveLevel(const std::string& base, const BaseURLList* list) {
    const char* url = firstBaseUrl(list);
    return url != nullptr ? resolveUri(base, url) : base;
}

// The top-level type of a MIME type: "video" of "video/mp4".
std::string topLevelType(const char* mime) {
    if (mime == nullptr) return "";
    std::string type(mime);
    // Without a slash find returns npos, and the whole string is the result.
    return type.substr(0, type.find('/'));
}

// The set's own type comes first, then that of the first representation that has one, as a set may
// leave the attribute to its representations.
const char* firstMimeType(const AdaptationSet& set) {
    if (set.commonAttributes.mimeType != nullptr) return set.commonAttributes.mimeType;
    for (const Representation& rep : set.representations) {
        if (rep.commonAttributes.mimeType != nullptr) return rep.commonAttributes.mimeType;
    }
    return nullptr;
}

void describeSet(const AdaptationSet& set, AdaptationMeta* meta) {
    meta->contentProtection = set.commonAttributes.contentProtection;
    meta->contentComponents = set.contentComponents;
    meta->currentRepIndex = -1;
    meta->currentSegmentIndex = 0;
    const char* mime = firstMimeType(set);
    meta->mimeType = mime != nullptr ? mime : "";
    // An explicit contentType wins over the one taken from the MIME type. With neither, the result
    // is "".
    meta->contentType = set.contentType != nullptr ? set.contentType : topLevelType(mime);
    meta->lang = set.lang != nullptr ? set.lang : "";
    meta->classification = set.classification;
    if (set.roles != nullptr && !set.roles->empty() && set.roles->front().value != nullptr) {
        meta->role = set.roles->front().value;
    }
}

}  // namespace

// One derivation: what it builds and what it keeps while building.
struct Mpd::Derived {
    bool dynamic = false;
    bool hasAvailabilityStart = false;
    double availabilityStart = 0;
    double now = 0;
    // Both vectors are indexed by period and are filled before any period is walked, because
    // timesFor reads them.
    std::vector<double> starts;
    std::vector<double> durations;
    DerivedState state;
    // Expanded timelines, shared by the representations that inherit one.
    using TimelineKey = std::tuple<const SegmentTimeline*, bool, uint64_t, bool, uint64_t>;
    // The key holds what a table is built from, the timeline and its bounds. Representations whose
    // timescale or offset lead to other bounds therefore get a table of their own. The timeline is
    // known by its address, which is enough because the map lasts for one derivation.
    std::map<TimelineKey, std::shared_ptr<const SegmentTimes>> timelines;

    std::shared_ptr<const SegmentTimes> timesFor(const SegmentDescription& d, size_t p);
};

// Gives the expanded timeline of a description, or null when it has none. A period of known length
// is bounded by its end; an open one in a dynamic MPD with an availability start is bounded by the
// live edge; otherwise the timeline is expanded without bounds.
std::shared_ptr<const SegmentTimes> Mpd::Derived::timesFor(const SegmentDescription& d, size_t p) {
    if (d.timeline == nullptr) return nullptr;
    SegmentTimes::Bounds bounds;
    if (durations[p] > 0) {
        bounds.hasPeriodEnd = true;
        // Bounds are in media time, which begins at presentationTimeOffset in this period. With an
        // offset of 90000, a timescale of 90000 and 10 s of duration, the end is 90000 + 900000 =
        // 990000.
        bounds.periodEnd = saturate(static_cast<unsigned __int128>(d.presentationTimeOffset) +
                                    secondsToTicksNearest(durations[p], d.timescale));
    } else if (dynamic && hasAvailabilityStart) {
        // The segments complete at `now`, in the period's media time.
        bounds.hasLiveEdge = true;
        // Time since this period began: now 1000, availability start 900 and period start 40 give
        // 60 s. It is rounded down to ticks, because rounding up could count a segment as complete
        // just before it ends.
        double elapsed = now - availabilityStart - starts[p];
        bounds.liveEdge = saturate(static_cast<unsigned __int128>(d.presentationTimeOffset) +
                                   secondsToTicksFloor(elapsed, d.timescale));
    }
    TimelineKey key{d.timeline, bounds.hasPeriodEnd, bounds.periodEnd, bounds.hasLiveEdge, bounds.liveEdge};
    auto found = timelines.find(key);
    if (found != timelines.end()) return found->second;
    auto times = std::make_shared<const SegmentTimes>(*d.timeline, bounds);
    timelines.emplace(key, times);
    return times;
}

bool Mpd::isDynamic() const {
    // Whatever differs from "static", ignoring case, is treated as dynamic.
    return StringUtility::stringCIcmp(mpdInfo.type, "static") != 0;
}

// Before the first derivation this gives a shared empty state, so callers need no null check. The
// shared pointer keeps a state alive for its reader even after a newer one has taken its place.
std::shared_ptr<const Mpd::DerivedState> Mpd::snapshot() const {
    std::lock_guard<std::mutex> lock(mDerivedLock);
    if (mDerived == nullptr) {
        static const std::shared_ptr<const DerivedState> kEmpty = std::make_shared<const DerivedState>();
        return kEmpty;
    }
    return mDerived;
}

// The long work runs under mDeriveLock alone. mDerivedLock is held just for the pointer swap, so
// readers do not wait for a derivation to finish.
bool Mpd::getStreamInfo() {
    std::lock_guard<std::mutex> serial(mDeriveLock);
    Derived derived;
    derive(&derived);
    auto state = std::make_shared<const DerivedState>(std::move(derived.state));
    std::lock_guard<std::mutex> lock(mDerivedLock);
    mDerived = std::move(state);
    return true;
}

// A time that is not finite, or an MPD that did not parse, leaves the current state untouched.
void Mpd::setWallClockNow(double utcSeconds) {
    if (!std::isfinite(utcSeconds) || !parsingOK) return;
    {
        // The inner scope has to release mDeriveLock before getStreamInfo takes it again;
        // std::mutex is not recursive, and holding it across the call would deadlock.
        std::lock_guard<std::mutex> serial(mDeriveLock);
        mWallClockNow = utcSeconds;
    }
    getStreamInfo();
}

void Mpd::derive(Derived* d) {
    const std::vector<Period>& periods = mpdInfo.periods;
    ALOGV("vecperiod size:%d", static_cast<int>(periods.size()));
    d->dynamic = isDynamic();
    d->hasAvailabilityStart = parseUtcDateTime(mpdInfo.availabilityStartTime, &d->availabilityStart);
    d->now = mWallClockNow;
    periodTimes(mpdInfo, liveProfileInferred, &d->starts, &d->durations);
    // The base chain starts at the document's URL and passes through the MPD, period, set and
    // representation levels, each resolved against the one above.
    d->state.mpdBaseUrl = resolveLevel(mDocumentUrl, mpdInfo.baseURLs);
    d->state.metas.reserve(periods.size());
    d->state.addresses.reserve(periods.size());
    for (size_t p = 0; p < periods.size(); ++p) {
        Period& period = mpdInfo.periods[p];
        PeriodMeta meta;
        meta.start = d->starts[p];
        meta.duration = d->durations[p];
        ALOGV("Period duration for period index %d is %f, adaptset size:%d\n", static_cast<int>(p),
              meta.duration, static_cast<int>(period.adaptationSets.size()));
        PeriodAddress periodAddress;
        periodAddress.baseUrl = resolveLevel(d->state.mpdBaseUrl, period.baseURLs);
        for (AdaptationSet& set : period.adaptationSets) {
            // Passing no representation gives the description as the set sees it. It serves just
            // to fill the set's segmentDuration; each representation is described again on its own
            // below.
            SegmentDescription setDescription = describeSegments(period, set, nullptr);
            set.segmentDuration =
                    segmentInfoOf(setDescription, d->timesFor(setDescription, p).get(), meta.duration).duration;
            AdaptationMeta adaptation;
            SetAddress setAddress;
            setAddress.baseUrl = resolveLevel(periodAddress.baseUrl, set.baseURLs);
            // Addresses stay in document order while the metadata is sorted by bandwidth.
            // RepParams::repIndex links the two: a position in bandwidths must go through it
            // before it can index `reps`.
            setAddress.reps.resize(set.representations.size());
            for (size_t r = 0; r < set.representations.size(); ++r) {
                Representation& rep = set.representations[r];
                RepParams params;
                deriveRepresentation(d, p, set, setAddress.baseUrl, &rep, static_cast<uint32_t>(r),
                                     &setAddress.reps[r], &params);
                uint32_t bandwidth = static_cast<uint32_t>(StringUtility::extractNum(rep.bandwidth));
                ALOGV(" The bandwidth is %u , rep_index is %d", bandwidth, params.id);
                insertByBandwidth(&adaptation, bandwidth, std::move(params));
            }
            describeSet(set, &adaptation);
            meta.adaptationMetas.push_back(std::move(adaptation));
            // Metadata and address of a set are pushed together, so one pair of period and set
            // indexes fits the model, the metas and the addresses alike.
            periodAddress.sets.push_back(std::move(setAddress));
        }
        d->state.metas.push_back(std::move(meta));
        d->state.addresses.push_back(std::move(periodAddress));
    }
}

// Fills the model's representation, its public parameters and its address from one description and
// one SegmentInfo, so that the three agree on count, duration and timescale.
void Mpd::deriveRepresentation(Derived* d, size_t p, const AdaptationSet& set, const std::string& setBaseUrl,
                               Representation* rep, uint32_t r, RepAddress* address, RepParams* params) {
    const Period& period = mpdInfo.periods[p];
    SegmentDescription description = describeSegments(period, set, rep);
    std::shared_ptr<const SegmentTimes> times = d->timesFor(description, p);
    SegmentInfo info = segmentInfoOf(description, times.get(), d->durations[p]);
    rep->segmentCount = info.count;
    rep->segmentDuration = info.duration;
    rep->timescale = info.timescale;
    rep->rawDuration = static_cast<double>(info.rawDuration);
    ALOGV("[MPDParser] Segment Information : Count : %d, Duration : %f, Time Scale : %lf, Duration : %lf ",
          rep->segmentCount, rep->segmentDuration, rep->timescale, rep->rawDuration);

    params->id = StringUtility::extractNum(rep->id);
    params->segmentCount = info.count;
    params->segmentDuration = info.duration;
    params->timescale = info.timescale;
    params->duration = static_cast<double>(info.rawDuration);
    params->streamType = rep->streamType;
    params->height = rep->commonAttributes.height;
    params->width = rep->commonAttributes.width;
    params->repIndex = r;
    params->startNumber = description.startNumber;
    params->presentationTimeOffset = description.presentationTimeOffset;
    params->segmentsFromIndex = description.fromIndex();
    if (description.indexRange != nullptr) params->indexRange = description.indexRange;
    params->indexRangeExact = description.indexRangeExact;
    // An explicit Initialization range wins. The implied range is used just when segments come
    // from an index and there is no Initialization element; an element without a range leaves
    // initRange as it was.
    if (description.initialization != nullptr && description.initialization->range != nullptr) {
        params->initRange = description.initialization->range;
    } else if (params->segmentsFromIndex && description.initialization == nullptr) {
        params->initRange = description.impliedInitRange();
    }
    params->classification = rep->classification;
    const char* codecs = rep->commonAttributes.codecs != nullptr ? rep->commonAttributes.codecs
                                                                 : set.commonAttributes.codecs;
    const char* mime = rep->commonAttributes.mimeType != nullptr ? rep->commonAttributes.mimeType
                                                                 : set.commonAttributes.mimeType;
    params->codecs = codecs != nullptr ? codecs : "";
    params->mimeType = mime != nullptr ? mime : "";
    // The offsets of the BaseURLs add to the segment information's
    // (ISO/IEC 23009-1 section 5.6.5): an "INF" anywhere makes it INF.
    const BaseURLList* const chain[] = {mpdInfo.baseURLs, period.baseURLs, set.baseURLs, rep->baseURLs};
    // Every level adds its share: 2 s from the segment information and 1.5 s from the period's
    // BaseURL make 3.5 s. Completeness works the other way, as a single "false" at any level
    // settles it.
    double offset = description.hasAvailabilityTimeOffset ? description.availabilityTimeOffset : 0;
    bool complete = !saysIncomplete(description.availabilityTimeComplete);
    for (const BaseURLList* level : chain) {
        offset += baseUrlOffset(level);
        if (baseUrlIncomplete(level)) complete = false;
    }
    params->availabilityTimeOffset = offset;  // finite or +INF: the reader refuses NaN and -INF
    params->availabilityTimeComplete = complete;
    // A dynamic period without a known duration is passed as open, so a template with @duration
    // gets positions without an end.
    params->positions = positionsOf(description, times, info, d->dynamic && !(d->durations[p] > 0));
    // Lists and timelines give each segment its own time; a template with
    // @duration leaves the table empty (index × segmentDuration).
    const bool perSegment = description.kind == SegmentDescription::LIST || times != nullptr;
    // The view is made from params->positions, so the positions have to be assigned before this.
    if (perSegment && info.count > 0) params->segParams = SegParamsView(params->positions);

    address->segments = description;
    // `times` is empty after this move; the positions and the perSegment test above must have used
    // it by now.
    address->times = std::move(times);
    address->segmentCount = info.count;
    address->baseUrl = resolveLevel(setBaseUrl, rep->baseURLs);
    address->baseDirectory = directoryOf(address->baseUrl);
}

// Each output may be null when the caller does not want it. The metadata is copied, so later
// derivations do not change what the caller holds.
void Mpd::getMetaData(std::vector<PeriodMeta>* periods, long long* durationUs, bool* isLive) const {
    std::shared_ptr<const DerivedState> state = snapshot();
    if (periods != nullptr) *periods = state->metas;
    double total = 0;
    // The total is the sum of the period lengths, not the end of the last period: a gap between
    // periods is not counted, and a period without a known end adds 0.
    for (const PeriodMeta& meta : state->metas) total += meta.duration;
    // To the nearest microsecond: 1.4 s is 1399999.99... us in binary.
    if (durationUs != nullptr) *durationUs = StringUtility::toSigned64(std::round(total * 1e6));
    bool live = isDynamic();
    if (live) {
        ALOGV(" The session is live ");
    } else {
        ALOGV(" The session is static ");
    }
    if (isLive != nullptr) *isLive = live;
}

}  // namespace android
