// What the delivery guard lets through: per stream, a time once; decode
// times only forward; presentation times of reordered video (B-frames)
// back and forth within the reordering, but never a time delivered or one
// before all the recent ones; everything again after a reset.
#include <gtest/gtest.h>

#include <vector>

#include "dash/StreamType.h"
#include "dash/extract/DeliveryGuard.h"
#include "foundation/AMessage.h"

using namespace android;

namespace {

constexpr uint32_t kAudio = DASHStreamTypes::STREAMTYPE_AUDIO;
constexpr uint32_t kVideo = DASHStreamTypes::STREAMTYPE_VIDEO;

struct Step {
    uint32_t stream;
    int64_t timeUs;
    int64_t decodeUs;  // -1: the unit has none
    bool admitted;
    bool resetBefore = false;  // every stream starts afresh first
};

sp<ABuffer> unitAt(int64_t timeUs, int64_t decodeUs) {
    sp<ABuffer> unit = new ABuffer(1);
    unit->meta()->setInt64("timeUs", timeUs);
    if (decodeUs >= 0) unit->meta()->setInt64("decodeTimeUs", decodeUs);
    return unit;
}

struct GuardCase {
    const char* name;
    std::vector<Step> steps;
};

const GuardCase kCases[] = {
    {"DecodeTimesOnlyForward",
     {{kVideo, 80, 0, true}, {kVideo, 240, 40, true}, {kVideo, 160, 80, true},  // B-frame by presentation
      {kVideo, 80, 0, false}, {kVideo, 240, 40, false},                        // the fragment again
      {kVideo, 200, 80, false}, {kVideo, 320, 120, true}}},
    {"ReorderedPresentationTimesWithoutDecodeTimes",
     {{kVideo, 80, -1, true}, {kVideo, 240, -1, true}, {kVideo, 160, -1, true}, {kVideo, 400, -1, true},
      {kVideo, 320, -1, true},
      {kVideo, 80, -1, false}, {kVideo, 240, -1, false}, {kVideo, 160, -1, false},  // the segment again
      {kVideo, 40, -1, false},                                                     // before them all
      {kVideo, 560, -1, true}, {kVideo, 480, -1, true}}},
    {"StreamsApart",
     {{kAudio, 1000, 1000, true}, {kVideo, 0, 0, true}, {kAudio, 1000, 1000, false}, {kVideo, 40, 40, true},
      {kAudio, 500, 500, false}}},
    {"AfterAResetTimesMayGoBack",
     {{kAudio, 5000, 5000, true}, {kVideo, 5000, -1, true}, {kAudio, 0, 0, true, true}, {kVideo, 0, -1, true},
      {kAudio, 0, 0, false}}},
};

class DeliveryGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(DeliveryGuardTest, LetsEachTimeThroughOnce) {
    DeliveryGuard guard;
    uint32_t refused = 0;
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.resetBefore) guard.reset();
        EXPECT_EQ(step.admitted, guard.admit(step.stream, unitAt(step.timeUs, step.decodeUs))) << "step " << i;
        if (!step.admitted) ++refused;
    }
    EXPECT_EQ(refused, guard.takeRefused());
    EXPECT_EQ(0u, guard.takeRefused());
}

// A unit without a time says nothing to go by: it goes through.
TEST(DeliveryGuardTest, UnitWithoutATimeGoesThrough) {
    DeliveryGuard guard;
    sp<ABuffer> unit = new ABuffer(1);
    EXPECT_TRUE(guard.admit(kVideo, unit));
    EXPECT_TRUE(guard.admit(kVideo, unit));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeliveryGuardTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

}  // namespace
