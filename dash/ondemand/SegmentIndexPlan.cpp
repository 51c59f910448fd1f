#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/ondemand/SegmentIndexPlan.h"

#include "foundation/ALog.h"
#include "foundation/datasource/HTTPRange.h"
#include "mpd/MpdParser.h"
#include "mpd/SegmentDescription.h"

namespace android {

AString ByteSpan::text() const {
    std::string s = std::to_string(first) + "-";
    if (!open) s += std::to_string(last);
    return AString(std::move(s));
}

bool parseByteSpan(const char* text, ByteSpan* out) {
    if (text == nullptr || out == nullptr) return false;
    // The MPD writes the byte-range-spec of an HTTP Range header without
    // its unit; the header's own parser checks the rest.
    ByteRange range;
    if (!parseRangeRequest(std::string("bytes=") + text, &range) || range.last < 0) return false;
    out->first = static_cast<uint64_t>(range.first);
    out->last = static_cast<uint64_t>(range.last);
    out->open = false;
    return true;
}

namespace {

status_t malformed(std::string* why, std::string reason) {
    ALOGE("[SegmentIndex] %s", reason.c_str());
    if (why != nullptr) *why = std::move(reason);
    return ERROR_MALFORMED;
}

const Representation* representationOf(const Mpdinfo& info, int p, int a, int r, const Period** period,
                                       const AdaptationSet** set) {
    if (p < 0 || static_cast<size_t>(p) >= info.periods.size()) return nullptr;
    *period = &info.periods[static_cast<size_t>(p)];
    if (a < 0 || static_cast<size_t>(a) >= (*period)->adaptationSets.size()) return nullptr;
    *set = &(*period)->adaptationSets[static_cast<size_t>(a)];
    if (r < 0 || static_cast<size_t>(r) >= (*set)->representations.size()) return nullptr;
    return &(*set)->representations[static_cast<size_t>(r)];
}

// The index part of the plan: SegmentBase@indexRange or a
// RepresentationIndex; nothing when neither is described.
status_t planIndex(const MpdParser& parser, int p, int a, int r, const SegmentDescription& d,
                   SegmentIndexPlan* plan, std::string* why) {
    if (!d.fromIndex()) return OK;
    AString url, range;
    if (!parser.makeIndexURL(p, a, r, &url, &range) || url.empty()) {
        return malformed(why, "the segment index of the representation has no URL");
    }
    plan->hasIndex = true;
    plan->indexUrl = url;
    plan->indexRangeExact = d.indexRangeExact;
    if (range.empty()) {
        // A RepresentationIndex without a range is a resource of its own;
        // one naming neither would make the whole media file the index.
        if (plan->indexInMediaFile()) {
            return malformed(why, "the RepresentationIndex names neither a resource nor a range");
        }
        plan->indexWhole = true;
        return OK;
    }
    if (!parseByteSpan(range.c_str(), &plan->indexRange)) {
        return malformed(why, "malformed index range \"" + range.str() + "\"");
    }
    return OK;
}

// The initialization part. An Initialization that names neither a resource
// nor a range is read as none: the standard requires one of the two, and the
// single file then initialises itself.
status_t planInit(const MpdParser& parser, int p, int a, int r, const SegmentDescription& d,
                  SegmentIndexPlan* plan, std::string* why) {
    const URLType* init = d.initialization;
    if (init == nullptr || (init->sourceURL == nullptr && init->range == nullptr)) {
        plan->initKind = SegmentIndexPlan::INIT_SELF;
        return OK;
    }
    AString url, range;
    if (!parser.makeURL(p, a, r, -1, &url, &range) || url.empty()) {
        return malformed(why, "the Initialization of the representation has no URL");
    }
    plan->initUrl = url;
    if (init->range == nullptr) {
        plan->initKind = SegmentIndexPlan::INIT_WHOLE;
        return OK;
    }
    if (!parseByteSpan(init->range, &plan->initRange)) {
        return malformed(why, std::string("malformed Initialization range \"") + init->range + "\"");
    }
    plan->initKind = SegmentIndexPlan::INIT_RANGE;
    return OK;
}

}  // namespace

status_t SegmentIndexPlan::fromMpd(const MpdParser& parser, int period, int adaptation, int repIndex,
                                   SegmentIndexPlan* out, std::string* why) {
    const sp<Mpd>& mpd = parser.mpd();
    if (mpd == nullptr || out == nullptr) return BAD_VALUE;
    const Period* p = nullptr;
    const AdaptationSet* set = nullptr;
    const Representation* rep = representationOf(mpd->info(), period, adaptation, repIndex, &p, &set);
    if (rep == nullptr) return BAD_VALUE;
    const SegmentDescription d = describeSegments(*p, *set, rep);
    if (d.kind == SegmentDescription::LIST || d.kind == SegmentDescription::TEMPLATE) return ERROR_UNSUPPORTED;

    SegmentIndexPlan plan;
    AString url, range;
    // Without any BaseURL the "media file" would be the MPD itself.
    if (!parser.makeURL(period, adaptation, repIndex, 0, &url, &range) || url.empty() ||
        (!mpd->documentUrl().empty() && url.str() == mpd->documentUrl())) {
        return malformed(why, "the representation names no media file");
    }
    plan.mediaUrl = url;
    plan.timescale = d.timescale == 0 ? 1 : d.timescale;
    plan.presentationTimeOffset = d.presentationTimeOffset;
    status_t err = planIndex(parser, period, adaptation, repIndex, d, &plan, why);
    if (err == OK) err = planInit(parser, period, adaptation, repIndex, d, &plan, why);
    if (err != OK) return err;
    *out = plan;
    return OK;
}

}  // namespace android
