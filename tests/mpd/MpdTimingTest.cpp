// Presentation timing queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MpdTestUtil.h"

using namespace android;
using namespace mpdtest;

namespace {

sp<MpdParser> dynamicWith(const std::string& attributes) {
    return parseText("<MPD profiles='p' type='dynamic' minBufferTime='PT1.5S' " + attributes + "><Period>" +
                     videoSet("<Representation id='1' bandwidth='1'/>") + "</Period></MPD>");
}

TEST(MpdTimingTest, AvailabilityStartTimeFields) {
    const struct {
        const char* text;
        int year, mon, mday, hour, min, sec;
    } cases[] = {
            {"2013-08-10T22:03:51Z", 113, 7, 10, 22, 3, 51},
            {"2013-08-10T22:03:51.250+02:00", 113, 7, 10, 22, 3, 51},
            {"2013-08-10", 113, 7, 10, 0, 0, 0},
            {"2013-08-10T22:03:51.123456789012345678901234567890Z", 113, 7, 10, 22, 3, 51},
            {"20", 20 - 1900, -1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        sp<MpdParser> parser = dynamicWith(std::string("availabilityStartTime='") + c.text + "'");
        ASSERT_TRUE(parser->isComplete()) << c.text;
        ASSERT_TRUE(parser->getAvailabilityStartTime()) << c.text;
        struct tm fields;
        memset(&fields, 0, sizeof(fields));
        fields.tm_wday = 5;
        ASSERT_TRUE(parser->parseAvailabilityStartTime(&fields));
        EXPECT_EQ(c.year, fields.tm_year) << c.text;
        EXPECT_EQ(c.mon, fields.tm_mon) << c.text;
        EXPECT_EQ(c.mday, fields.tm_mday) << c.text;
        EXPECT_EQ(c.hour, fields.tm_hour) << c.text;
        EXPECT_EQ(c.min, fields.tm_min) << c.text;
        EXPECT_EQ(c.sec, fields.tm_sec) << c.text;
        EXPECT_EQ(-1, fields.tm_isdst);
        EXPECT_EQ(5, fields.tm_wday);  // left as it was
    }
}

TEST(MpdTimingTest, WithoutAvailabilityStartTime) {
    sp<MpdParser> parser = dynamicWith("");
    EXPECT_FALSE(parser->getAvailabilityStartTime());
    struct tm fields;
    memset(&fields, 0, sizeof(fields));
    EXPECT_TRUE(parser->parseAvailabilityStartTime(&fields));  // reads the empty copy
    EXPECT_EQ(-1900, fields.tm_year);
}

TEST(MpdTimingTest, DepthUpdatePeriodAndBuffering) {
    sp<MpdParser> parser = dynamicWith("timeShiftBufferDepth='PT1M30.9S' minimumUpdatePeriod='PT2S'");
    int depth = -1;
    EXPECT_TRUE(parser->getTimeShiftBufferDepth(&depth));
    EXPECT_EQ(90, depth);
    float update = 0;
    parser->getMinUpdatePeriod(&update);
    EXPECT_FLOAT_EQ(2000000.0f, update);
    long long buffering = 0;
    parser->getMinimumBufferingTime(&buffering);
    EXPECT_EQ(1500000, buffering);

    sp<MpdParser> bare = dynamicWith("");
    depth = 77;
    EXPECT_FALSE(bare->getTimeShiftBufferDepth(&depth));
    EXPECT_EQ(77, depth);
    // Without minimumUpdatePeriod the MPD does not change: -1, whatever
    // mediaPresentationDuration says.
    update = 5;
    bare->getMinUpdatePeriod(&update);
    EXPECT_EQ(-1, update);
    sp<MpdParser> fromDuration = dynamicWith("mediaPresentationDuration='PT3S'");
    fromDuration->getMinUpdatePeriod(&update);
    EXPECT_EQ(-1, update);
}

}  // namespace
