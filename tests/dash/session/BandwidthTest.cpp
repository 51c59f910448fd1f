// The representation choice: the highest bandwidth within 80 % of the
// measured rate, capped by the "media.httplive.max-bw" setting.
#include <gtest/gtest.h>

#include "foundation/datasource/IMediaHTTPService.h"
#include "tests/dash/session/SessionPeer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"

using namespace android;
using namespace dashtest;

namespace {

// Checks which index a session picks from a ladder of 500 kb/s, 1 Mb/s and 2 Mb/s, asked through a
// test peer. One test asks a fresh session; the parameterised one downloads a segment first, then
// sets the cap and asks. The download has to come first, since a session that has measured nothing
// answers 0 whatever the row expects.
AdaptationMeta ladder() {
    AdaptationMeta adaptation;
    adaptation.bandwidths = {500000, 1000000, 2000000};
    adaptation.repParams.resize(3);
    return adaptation;
}

sp<DASHLiveSession> newSession() {
    return new DASHLiveSession(new AMessage, IMediaHTTPService::createDefault(), 0, false, 0);
}

TEST(BandwidthTest, NothingMeasuredGivesTheLowestAndNoListGivesNone) {
    sp<DASHLiveSession> session = newSession();
    EXPECT_EQ(DASHLiveSessionTestPeer(session).getBandwidthIndex(ladder()), 0);
    EXPECT_EQ(DASHLiveSessionTestPeer(session).getBandwidthIndex(AdaptationMeta()), -1);
}

// The rows whose cap is not a positive whole number expect the same index as the row without a
// cap.
struct CapCase {
    const char* name;
    const char* cap;  // nullptr: unset
    int32_t index;
};

// Loopback measures far above 2 Mb/s, so the cap decides.
const CapCase kCapCases[] = {
    {"NoCap", nullptr, 2},
    {"Cap2M", "2000000", 1},    // 80 % is 1.6 Mb/s
    {"Cap1M", "1000000", 0},    // 800 kb/s
    {"Cap100k", "100000", 0},   // below every representation
    {"TrailingLetters", "12abc", 2},
    {"Zero", "0", 2},
};

class BandwidthCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(BandwidthCapTest, ChoosesByTheRate) {
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    sp<DASHLiveSession> session = newSession();
    bool inProgress = false;
    int64_t offset = 0;
    // The same inProgress and offset go back in on each round until the call clears the flag.
    do {
        sp<ABuffer> chunk;
        ASSERT_EQ(DASHLiveSessionTestPeer(session).fetchFile(nginx.url("/ts/rep0-0.ts").c_str(), &chunk,
                                                             AString(), &inProgress, &offset),
                  OK);
    } while (inProgress);
    // Held by pointer so that the setting lasts until the question is asked, and is not made at
    // all in the NoCap row.
    std::unique_ptr<ScopedSetting> cap;
    if (GetParam().cap != nullptr) cap = std::make_unique<ScopedSetting>("media.httplive.max-bw", GetParam().cap);
    EXPECT_EQ(DASHLiveSessionTestPeer(session).getBandwidthIndex(ladder()), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Caps, BandwidthCapTest, ::testing::ValuesIn(kCapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
