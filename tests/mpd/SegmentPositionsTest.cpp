// Segment positions computed from timeline runs, checked against a plain
// enumeration of every segment; live placement on a timeline decades old;
// the memory a large manifest's model takes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MpdTestUtil.h"
#include "mpd/SegmentPositions.h"
#include "mpd/SegmentTimes.h"

using namespace android;
using namespace mpdtest;

namespace {

constexpr uint64_t kTwo63 = uint64_t(1) << 63;

Segment S(int64_t r, uint64_t d) {
    Segment s;
    s.d = d;
    s.r = r;
    return s;
}

Segment S(uint64_t t, int64_t r, uint64_t d) {
    Segment s = S(r, d);
    s.t = t;
    s.hasT = true;
    return s;
}

// Every segment written out, one at a time, as the MPD defines them.
struct Enumerated {
    std::vector<unsigned __int128> starts;
    std::vector<uint64_t> durations;
};

Enumerated enumerate(const SegmentTimeline& timeline, const SegmentTimes::Bounds& bounds, size_t extra) {
    Enumerated e;
    unsigned __int128 time = 0;
    for (size_t k = 0; k < timeline.size(); ++k) {
        const Segment& s = timeline[k];
        if (s.hasT) time = s.t;
        unsigned __int128 end = 0;
        bool bounded = false;
        bool partial = true;
        if (s.r < 0 && k + 1 < timeline.size() && timeline[k + 1].hasT) {
            end = timeline[k + 1].t, bounded = true;
        } else if (s.r < 0 && bounds.hasPeriodEnd) {
            end = bounds.periodEnd, bounded = true;
        } else if (s.r < 0 && bounds.hasLiveEdge) {
            end = bounds.liveEdge, bounded = true, partial = false;
        }
        for (int64_t j = 0;; ++j) {
            if (s.r >= 0 && j > s.r) break;
            if (s.r < 0) {
                // One segment at least; then while they begin before the
                // end (partial) or are complete by it (live edge).
                if (j > 0 && (!bounded || s.d == 0)) break;
                if (j > 0 && partial && time >= end) break;
                if (j > 0 && !partial && time + s.d > end) break;
            }
            e.starts.push_back(time);
            e.durations.push_back(s.d);
            time += s.d;
        }
    }
    // Past the timeline the last duration goes on.
    for (size_t i = 0; i < extra && !e.durations.empty(); ++i) {
        e.starts.push_back(e.starts.back() + e.durations.back());
        e.durations.push_back(e.durations.back());
    }
    return e;
}

// The highest index whose start is at or before `t`; 0 when none is.
uint64_t indexHolding(const Enumerated& e, unsigned __int128 t) {
    uint64_t found = 0;
    for (size_t i = 0; i < e.starts.size(); ++i) {
        if (e.starts[i] <= t) found = i;
    }
    return found;
}

uint64_t completeBy(const Enumerated& e, unsigned __int128 t) {
    if (e.starts.empty()) return 0;
    uint64_t k = indexHolding(e, t);
    if (e.starts[k] > t) return 0;
    return e.starts[k] + e.durations[k] <= t ? k + 1 : k;
}

struct TimelineCase {
    const char* name;
    SegmentTimeline timeline;
    SegmentTimes::Bounds bounds;
    size_t expectedRuns;
};

SegmentTimes::Bounds periodEnd(uint64_t end) {
    SegmentTimes::Bounds b;
    b.hasPeriodEnd = true;
    b.periodEnd = end;
    return b;
}

SegmentTimes::Bounds liveEdge(uint64_t edge) {
    SegmentTimes::Bounds b;
    b.hasLiveEdge = true;
    b.liveEdge = edge;
    return b;
}

std::vector<TimelineCase> timelineCases() {
    return {
            {"repeats", {S(0, 2, 10), S(1, 20), S(0, 5)}, {}, 3},
            {"gaps", {S(0, 1, 10), S(100, 0, 10), S(200, 3, 3)}, {}, 3},
            {"open to the next S", {S(0, -1, 7), S(50, 0, 5)}, {}, 2},
            {"open to the next S, exact", {S(0, -1, 5), S(50, 2, 5)}, {}, 1},
            {"open to the period end", {S(0, 1, 3), S(-1, 4)}, periodEnd(30), 2},
            {"open to the live edge", {S(1000, 0, 6), S(-1, 4)}, liveEdge(1031), 2},
            {"open with nothing to end it", {S(0, -1, 4)}, {}, 1},
            {"continuing entries merge", {S(0, 0, 2), S(0, 2), S(4, 1, 2), S(0, 3)}, {}, 2},
            {"near 2^63", {S(kTwo63 - 1000, 5, 100), S(-1, 50)}, periodEnd(kTwo63 + 1000), 2},
            {"zero durations", {S(0, 3, 0), S(2, 5)}, {}, 2},
            {"times going back", {S(100, 1, 10), S(0, 2, 10), S(50, 0, 1)}, {}, 3},
            {"overlap", {S(0, 0, 10), S(5, 1, 1)}, {}, 2},
    };
}

// Counts, starts, durations, the segment holding a time and the segments
// complete by it, for every segment and around every boundary.
TEST(SegmentPositionsTest, RunsAnswerAsAnEnumerationOfEverySegment) {
    for (const TimelineCase& c : timelineCases()) {
        SCOPED_TRACE(c.name);
        SegmentTimes times(c.timeline, c.bounds);
        const size_t extra = 4;
        Enumerated e = enumerate(c.timeline, c.bounds, extra);
        ASSERT_EQ(e.starts.size() - extra, times.count());
        EXPECT_EQ(c.expectedRuns, times.runCount());
        std::vector<unsigned __int128> probes = {0, 1};
        for (size_t i = 0; i < e.starts.size(); ++i) {
            EXPECT_EQ(e.starts[i], times.timeOf(i)) << i;
            EXPECT_EQ(e.durations[i], times.durationOf(i)) << i;
            for (int delta : {-1, 0, 1}) {
                if (delta >= 0 || e.starts[i] > 0) probes.push_back(e.starts[i] + delta);
                probes.push_back(e.starts[i] + e.durations[i] + delta);
            }
        }
        const unsigned __int128 last = e.starts.back();
        for (unsigned __int128 t : probes) {
            if (t > last) continue;  // beyond what the enumeration wrote out
            EXPECT_EQ(indexHolding(e, t), times.indexAt(static_cast<uint64_t>(t))) << static_cast<uint64_t>(t);
            EXPECT_EQ(completeBy(e, t), times.completeBy(static_cast<uint64_t>(t))) << static_cast<uint64_t>(t);
        }
    }
}

// An open entry at the live edge counts to any later edge without being
// built again; other timelines keep their count.
TEST(SegmentPositionsTest, OpenEntryFollowsTheLiveEdge) {
    SegmentTimes times({S(1000, 0, 6), S(-1, 4)}, liveEdge(1031));
    ASSERT_TRUE(times.endsAtLiveEdge());
    EXPECT_EQ(7u, times.count());  // 1000 + 6, then 1006..1030 in 4s: 6 complete
    for (uint64_t edge : {1010u, 1031u, 1034u, 1038u, 4000000u}) {
        SegmentTimes recounted({S(1000, 0, 6), S(-1, 4)}, liveEdge(edge));
        EXPECT_EQ(recounted.count(), times.countAtLiveEdge(edge)) << edge;
    }
    SegmentTimes closed({S(0, 9, 2)}, liveEdge(1000));
    EXPECT_FALSE(closed.endsAtLiveEdge());
    EXPECT_EQ(10u, closed.countAtLiveEdge(5000));
}

// The seconds of the positions are ticks less presentationTimeOffset over
// the timescale; a fixed @duration is computed as well.
TEST(SegmentPositionsTest, SecondsCountFromThePresentationTimeOffset) {
    auto times = std::make_shared<const SegmentTimes>(SegmentTimeline{S(900000, 2, 180000)}, SegmentTimes::Bounds());
    auto p = SegmentPositions::timeline(times, times->count(), 90000, 900000);
    EXPECT_DOUBLE_EQ(0, p->startSecs(0));
    EXPECT_DOUBLE_EQ(4, p->startSecs(2));
    EXPECT_DOUBLE_EQ(2, p->durationSecs(1));
    EXPECT_EQ(1u, p->indexAtSecs(3.999));
    EXPECT_EQ(2u, p->indexAtSecs(4.0));
    EXPECT_EQ(0u, p->indexAtSecs(-5));
    EXPECT_EQ(1080000u, p->ticksAt(2.0));

    auto uniform = SegmentPositions::uniform(100, 3200, 1000, 0);
    EXPECT_DOUBLE_EQ(3.2, uniform->durationSecs(7));
    EXPECT_DOUBLE_EQ(3196.8, uniform->startSecs(999));
    EXPECT_EQ(999u, uniform->indexAtSecs(3196.8));
    EXPECT_EQ(998u, uniform->indexAtSecs(3196.79));
    EXPECT_EQ(100u, uniform->availableAt(UINT64_MAX));
    auto open = SegmentPositions::uniform(0, 2000, 1000, 0, true);
    EXPECT_EQ(5u, open->availableAt(open->ticksAt(11.5)));
}

// A copy of the metadata shares the positions: no segment is copied.
TEST(SegmentPositionsTest, CopiesOfTheMetadataSharePositions) {
    sp<MpdParser> parser = parseText(staticMpd(videoSet(
            "<Representation id='a' bandwidth='1'><SegmentTemplate media='$Time$'><SegmentTimeline>"
            "<S t='0' d='2' r='99999'/></SegmentTimeline></SegmentTemplate></Representation>")));
    ASSERT_TRUE(parser->isComplete());
    std::vector<PeriodMeta> a;
    std::vector<PeriodMeta> b;
    parser->getMetaData(&a, nullptr, nullptr);
    parser->getMetaData(&b, nullptr, nullptr);
    const RepParams& ra = a[0].adaptationMetas[0].repParams[0];
    const RepParams& rb = b[0].adaptationMetas[0].repParams[0];
    EXPECT_EQ(ra.positions.get(), rb.positions.get());
    EXPECT_EQ(ra.positions.get(), parser->getSegmentPositions(0, 0, 0).get());
    EXPECT_EQ(ra.segParams.positions().get(), ra.positions.get());
    EXPECT_EQ(100000u, ra.segParams.size());
    EXPECT_DOUBLE_EQ(199998, ra.segParams.back().startTime);
    // Editing one copy (as a loaded segment index does) leaves the other.
    RepParams edited = ra;
    edited.segParams.clear();
    edited.segParams.push_back({1, 2});
    EXPECT_EQ(1u, edited.segParams.size());
    EXPECT_EQ(100000u, ra.segParams.size());
    // Code written against the vector still reads one, built once and
    // shared by the copies.
    const std::vector<SegParams>& legacy = ra.segParams;
    const std::vector<SegParams>& again = rb.segParams;
    EXPECT_EQ(&legacy, &again);
    ASSERT_EQ(100000u, legacy.size());
    EXPECT_DOUBLE_EQ(199998, legacy.back().startTime);
}

// A live timeline of one S with r="-1" that started 27 years ago: the
// segment count, the last segment and its URL are exact, and the segments
// available follow the clock asked for.
TEST(SegmentPositionsTest, LiveTimelineStartedDecadesAgo) {
    const double availabilityStart = 857174400;  // 1997-03-01T00:00:00Z
    const double elapsed = 27.0 * 365 * 86400 + 123.5;
    const std::string xml =
            "<?xml version='1.0'?><MPD xmlns='urn:mpeg:dash:schema:mpd:2011' type='dynamic' "
            "profiles='urn:mpeg:dash:profile:isoff-live:2011' minBufferTime='PT2S' minimumUpdatePeriod='PT2S' "
            "availabilityStartTime='1997-03-01T00:00:00Z' timeShiftBufferDepth='PT60S'><Period start='PT0S'>" +
            videoSet("<Representation id='v' bandwidth='1'><SegmentTemplate timescale='90000' media='$Time$'>"
                     "<SegmentTimeline><S t='0' d='180000' r='-1'/></SegmentTimeline></SegmentTemplate>"
                     "</Representation>") +
            "</Period></MPD>";
    property_set(kMpdDumpPathKey, "");
    sp<MpdParser> parser =
            make_sp<MpdParser>(xml.data(), static_cast<int>(xml.size()), nullptr, availabilityStart + elapsed);
    ASSERT_TRUE(parser->isComplete());
    const int64_t complete = 425736061;  // floor(851472123.5 / 2)
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    const RepParams& rep = metas[0].adaptationMetas[0].repParams[0];
    EXPECT_EQ(complete, rep.segmentCount);
    ASSERT_EQ(static_cast<size_t>(complete), rep.segParams.size());
    EXPECT_EQ(851472120.0, rep.segParams.back().startTime);
    EXPECT_EQ(2.0, rep.segParams.back().duration);
    EXPECT_EQ("76632490800000", urlOf(parser, 0, 0, 0, static_cast<int>(complete - 1)));
    EXPECT_EQ(1u, rep.positions->times()->runCount());

    uint64_t first = 0;
    uint64_t available = 0;
    ASSERT_TRUE(parser->getLiveSegments(0, 0, 0, availabilityStart + elapsed, &first, &available));
    EXPECT_EQ(static_cast<uint64_t>(complete), available);
    EXPECT_EQ(static_cast<uint64_t>(complete) - 30, first);  // 60 s of time-shift buffer
    // Ten seconds later, without a new parse: five more.
    ASSERT_TRUE(parser->getLiveSegments(0, 0, 0, availabilityStart + elapsed + 10, &first, &available));
    EXPECT_EQ(static_cast<uint64_t>(complete) + 5, available);
    EXPECT_EQ(static_cast<uint64_t>(complete) + 5 - 30, first);
    EXPECT_FALSE(parser->getLiveSegments(0, 0, 7, availabilityStart + elapsed, &first, &available));
}

// The model of a 100,000-entry manifest holds no per-segment table and no
// XML document: its heap stays within 100 bytes an entry (the document
// alone took over a kilobyte an entry).
TEST(SegmentPositionsTest, ModelMemoryPerEntryIsBounded) {
    const int entries = 100000;
    std::string body;
    for (int r = 0; r < 10; ++r) {
        body += "<Representation id='v" + std::to_string(r) + "' bandwidth='" + std::to_string(1000 + r) +
                "'><SegmentTemplate timescale='90000' media='$Time$'><SegmentTimeline>";
        for (int64_t s = 0; s < entries / 10; ++s) {
            body += "<S t='" + std::to_string(s * 360000) + "' d='" + std::to_string(s % 2 ? 179820 : 180180) +
                    "' r='1'/>";
        }
        body += "</SegmentTimeline></SegmentTemplate></Representation>";
    }
    const std::string xml = staticMpd(videoSet(body), "", "");
    auto inUse = [] {
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;  // small chunks and mapped ones
    };
    const size_t before = inUse();
    if (mallinfo2().uordblks == 0) GTEST_SKIP() << "no heap statistics (a sanitizer's allocator)";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    const size_t after = inUse();
    const double perEntry = (static_cast<double>(after) - static_cast<double>(before)) / entries;
    RecordProperty("bytes_per_entry", std::to_string(perEntry));
    EXPECT_LT(perEntry, 100.0);
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    EXPECT_EQ(2 * entries / 10, metas[0].adaptationMetas[0].repParams[0].segmentCount);
}

}  // namespace
