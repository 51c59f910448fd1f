// The rate of each representation: its own media segments, else its
// stream's representation fetched last, else nothing (the session's
// estimate then serves); one stream's transfers never count for another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dash/download/BandwidthEstimates.h"

using namespace android;

namespace {

constexpr int64_t kS = 1000000;

RepParams rep(int32_t streamType, const char* mime, uint32_t index, uint32_t height) {
    RepParams r;
    r.streamType = streamType;
    r.mimeType = mime;
    r.repIndex = index;
    r.height = height;
    r.width = height * 16 / 9;
    r.codecs = streamType == MIME_AUDIO ? "mp4a.40.2" : "avc1.64001f";
    return r;
}

// A video ladder of three and one audio representation.
AdaptationMeta videoSet() {
    AdaptationMeta set;
    set.bandwidths = {500000, 1000000, 2000000};
    for (uint32_t i = 0; i < 3; ++i) set.repParams.push_back(rep(MIME_VIDEO, "video/mp4", i, 180 * (i + 1)));
    return set;
}
AdaptationMeta audioSet() {
    AdaptationMeta set;
    set.bandwidths = {64000};
    set.repParams.push_back(rep(MIME_AUDIO, "audio/mp4", 0, 0));
    return set;
}

struct Transfer {
    const char* stream;  // "video" or "audio"
    size_t index;
    int64_t bytes, us;
    int64_t atUs;
    bool abandoned = false;
};

struct Case {
    const char* name;
    std::vector<Transfer> transfers;
    const char* stream;  // asked of
    size_t index;
    int64_t nowUs;
    BandwidthEstimates::Basis basis;
    int32_t bps;  // when known
};

TEST(BandwidthEstimatesTest, EachRepresentationByItsOwnTransfers) {
    using B = BandwidthEstimates::Basis;
    const AdaptationMeta video = videoSet(), audio = audioSet();
    // 1 MB in 1 s: 8 Mb/s; 10 kB in 0.1 s: 800 kb/s.
    const Case cases[] = {
            {"nothing fetched", {}, "video", 2, 0, B::kNone, 0},
            {"its own transfers", {{"video", 1, 1000000, kS, 0}}, "video", 1, kS, B::kRepresentation, 8000000},
            {"audio's small segments do not count for video",
             {{"video", 1, 1000000, kS, 0}, {"audio", 0, 10000, 100000, kS}, {"audio", 0, 10000, 100000, kS}},
             "video", 1, 2 * kS, B::kRepresentation, 8000000},
            {"nor for a video representation not fetched yet: the stream's",
             {{"video", 0, 1000000, kS, 0}, {"audio", 0, 10000, 100000, kS}}, "video", 2, 2 * kS, B::kStream,
             8000000},
            {"a stream with nothing of its own has none (the session's serves)",
             {{"video", 0, 1000000, kS, 0}}, "audio", 0, kS, B::kNone, 0},
            {"the stream's representation fetched last",
             {{"video", 0, 1000000, kS, 0}, {"video", 1, 100000, kS, kS}}, "video", 2, 2 * kS, B::kStream, 800000},
            {"the total over the recent transfers",
             {{"video", 1, 1000000, kS, 0}, {"video", 1, 0, 0, 0}, {"video", 1, 250000, kS, kS}}, "video", 1,
             2 * kS, B::kRepresentation, 5000000},
            {"a history gone stale no longer counts", {{"video", 1, 1000000, kS, 0}}, "video", 1,
             BandwidthEstimates::kFreshUs + 1, B::kNone, 0},
            {"an abandoned transfer: the rate it measured",
             {{"video", 2, 1000000, kS, 0}, {"video", 2, 50000, kS, kS, true}}, "video", 2, 2 * kS,
             B::kRepresentation, 400000},
            {"an abandoned transfer clears the stream's higher representations",
             {{"video", 2, 1000000, kS, 0}, {"video", 1, 1000000, kS, kS}, {"video", 2, 50000, kS, 2 * kS, true}},
             "video", 1, 3 * kS, B::kStream, 400000},
            {"but not another stream's",
             {{"audio", 0, 100000, kS, 0}, {"video", 2, 50000, kS, kS, true}}, "audio", 0, 2 * kS,
             B::kRepresentation, 800000},
            {"an abandoned transfer that brought nothing is a low rate, not none",
             {{"video", 2, 0, kS, 0, true}}, "video", 2, kS, B::kRepresentation, 8},
    };
    for (const Case& c : cases) {
        BandwidthEstimates estimates;
        for (const Transfer& t : c.transfers) {
            const AdaptationMeta& set = std::string(t.stream) == "audio" ? audio : video;
            const std::string key = BandwidthEstimates::keyOf(set.repParams[t.index]);
            if (t.abandoned) {
                estimates.noteAbandoned(key, t.bytes, t.us, t.atUs);
            } else {
                estimates.note(key, t.bytes, t.us, t.atUs);
            }
        }
        const AdaptationMeta& set = std::string(c.stream) == "audio" ? audio : video;
        int32_t bps = -1;
        EXPECT_EQ(estimates.estimate(set, c.index, c.nowUs, &bps), c.basis) << c.name;
        if (c.basis != B::kNone) EXPECT_EQ(bps, c.bps) << c.name;
    }
}

// A key names the representation in every copy of the metadata (a live
// refresh makes new ones) and tells the streams and representations apart.
TEST(BandwidthEstimatesTest, KeysNameTheRepresentation) {
    const AdaptationMeta video = videoSet(), audio = audioSet();
    EXPECT_EQ(BandwidthEstimates::keyOf(video.repParams[1]), BandwidthEstimates::keyOf(videoSet().repParams[1]));
    EXPECT_NE(BandwidthEstimates::keyOf(video.repParams[1]), BandwidthEstimates::keyOf(video.repParams[2]));
    EXPECT_NE(BandwidthEstimates::keyOf(video.repParams[0]), BandwidthEstimates::keyOf(audio.repParams[0]));
    BandwidthEstimates estimates;
    estimates.note("", 1000, 1000, 0);  // no key: nothing
    int32_t bps = 0;
    EXPECT_EQ(estimates.estimate(video, 0, 0, &bps), BandwidthEstimates::Basis::kNone);
    EXPECT_EQ(estimates.estimate(video, 7, 0, &bps), BandwidthEstimates::Basis::kNone) << "no such representation";
}

}  // namespace
