// The representation choice switches up after the first segment: the MPD
// is read from a file and so are the other streams' segments (nothing is
// measured yet: the lowest representation plays first), while the video
// set's BaseURL names the server's folder, so the first video segment's
// download gives a rate far above the top representation's. The
// units of each segment must be those of the representation that played
// it, and the video stream must show exactly one format change, where the
// switch happened.
#include <gtest/gtest.h>

#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

struct SwitchCase {
    const char* name;
    const char* folder;   // under the server root
    const char* tables;
    const char* low;      // representation of the first segment
    const char* high;     // of every later one
    const char* audio;
    int64_t segmentUs;
    int32_t lowWidth, highWidth;
    bool mp4;
};

const SwitchCase kCases[] = {
    {"TransportStream", "/ts/", "ts", "1", "0", "0", 2000000, 160, 320, false},
    {"TemplateNumber", "/samples/template-number/", "template-number", "1", "0", "2", 2000000, 160, 320, true},
};

// `mpd` with the files of `folder` as its base and `videoBase` as the
// base of its first adaptation set (the video one).
std::string withBaseURLs(const std::string& mpd, const std::string& folder, const std::string& videoBase) {
    std::string out = mpd;
    size_t set = out.find("<AdaptationSet");
    size_t setEnd = set == std::string::npos ? std::string::npos : out.find('>', set);
    if (setEnd != std::string::npos) out.insert(setEnd + 1, "<BaseURL>" + videoBase + "</BaseURL>\n");
    size_t period = out.find("<Period");
    out.insert(period == std::string::npos ? out.size() : period, "<BaseURL>file://" + folder + "</BaseURL>\n");
    return out;
}

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTest, SwitchesUpAfterTheFirstSegmentWithOneFormatChange) {
    const SwitchCase& c = GetParam();
    NginxServer nginx(fixtureDir(), {{"/samples/", samplesDir()}});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::string folder = std::string(c.folder).rfind("/samples/", 0) == 0
                                 ? samplesDir() + std::string(c.folder).substr(8)
                                 : fixtureDir() + c.folder;
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.path() + "/manifest.mpd",
                          withBaseURLs(readFile(folder + "manifest.mpd"), folder, nginx.url(c.folder))));

    TestPlayer player;
    ASSERT_TRUE(player.play("file://" + dir.path() + "/manifest.mpd"));

    RefTables low = loadTables(c.tables, c.low), high = loadTables(c.tables, c.high);
    ASSERT_FALSE(low.video.empty());
    ASSERT_EQ(low.video.size(), high.video.size());
    size_t firstSegment = 0;
    while (firstSegment < low.video.size() &&
           low.video[firstSegment].timeUs < low.video[0].timeUs + c.segmentUs) {
        ++firstSegment;
    }
    PlayedTrack video = player.video();
    ASSERT_EQ(video.units.size(), low.video.size());
    // The fragment parser puts the new parameter sets in front of the
    // first sample after the change.
    if (c.mp4) video.units[firstSegment] = withoutLeadingParameterSets(video.units[firstSegment]);
    EXPECT_EQ(compareUnits(video.units, 0, firstSegment, low.video, 0, c.mp4, "first segment"), 0u);
    EXPECT_EQ(compareUnits(video.units, firstSegment, video.units.size() - firstSegment, high.video,
                           firstSegment, c.mp4, "later segments"),
              0u);
    ASSERT_EQ(video.markers.size(), 1u);
    EXPECT_EQ(video.markers[0].type & 4, 4) << "a video format change";
    EXPECT_EQ(video.markers[0].beforeUnit, firstSegment);
    ASSERT_EQ(video.formats.size(), 2u);
    int32_t width = 0;
    EXPECT_TRUE(video.formats[0]->findInt32("width", &width));
    EXPECT_EQ(width, c.lowWidth);
    EXPECT_TRUE(video.formats[1]->findInt32("width", &width));
    EXPECT_EQ(width, c.highWidth);

    expectSameUnits(player.audio(), loadTables(c.tables, c.audio).audio, false, "audio");
    EXPECT_TRUE(player.audio().markers.empty());
    EXPECT_EQ(video.finalStatus, ERROR_END_OF_STREAM);
}

INSTANTIATE_TEST_SUITE_P(Presentations, SwitchTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
