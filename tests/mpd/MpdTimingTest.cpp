// Presentation timing queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MpdTestUtil.h"

using namespace android;
using namespace mpdtest;

namespace {

// The attributes go unescaped into the MPD start tag, so they must be single-quoted and separated
// by spaces. minBufferTime is already set to 1.5 s here: passing it again would repeat an
// attribute, which XML forbids, so a test that needs another value builds its own MPD.
sp<MpdParser> dynamicWith(const std::string& attributes) {
    return parseText("<MPD profiles='p' type='dynamic' minBufferTime='PT1.5S' " + attributes + "><Period>" +
                     videoSet("<Representation id='1' bandwidth='1'/>") + "</Period></MPD>");
}

TEST(MpdTimingTest, AvailabilityStartTimeFields) {
    // Expected values follow struct tm: years count from 1900 and months from 0, so 2013-08 is 113
    // and 7. The +02:00 row keeps hour 22, because the offset is not applied. Fractions of a
    // second are dropped, however long. Parts that are absent count as 0 before the adjustment, so
    // "20" gives year 20 - 1900, month 0 - 1 = -1 and day 0.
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
        // A marker: 2013-08-10 was a Saturday, which is 6, so a computed weekday could not pass
        // for this 5.
        fields.tm_wday = 5;
        ASSERT_TRUE(parser->parseAvailabilityStartTime(&fields));
        EXPECT_EQ(c.year, fields.tm_year) << c.text;
        EXPECT_EQ(c.mon, fields.tm_mon) << c.text;
        EXPECT_EQ(c.mday, fields.tm_mday) << c.text;
        EXPECT_EQ(c.hour, fields.tm_hour) << c.text;
        EXPECT_EQ(c.min, fields.tm_min) << c.text;
        EXPECT_EQ(c.sec, fields.tm_sec) << c.text;
        // The memset left 0 here, so the parse itself writes -1, which lets mktime work out
        // daylight saving.
        EXPECT_EQ(-1, fields.tm_isdst);
        EXPECT_EQ(5, fields.tm_wday);  // left as it was
    }
}

TEST(MpdTimingTest, WithoutAvailabilityStartTime) {
    sp<MpdParser> parser = dynamicWith("");
    // The two calls answer differently when the attribute is absent: only this one reports it. The
    // parse below still succeeds, with year 0 - 1900, so a caller has to ask here first.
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
    // 1 min 30.9 s is 90.9 s. The depth is in whole seconds and is cut, not rounded to 91.
    EXPECT_EQ(90, depth);
    float update = 0;
    parser->getMinUpdatePeriod(&update);
    EXPECT_FLOAT_EQ(2000000.0f, update);
    long long buffering = 0;
    parser->getMinimumBufferingTime(&buffering);
    EXPECT_EQ(1500000, buffering);

    sp<MpdParser> bare = dynamicWith("");
    // A failed query must leave the caller's value alone, and 77 shows that it does.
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

TEST(MpdTimingTest, UpdatePeriodIsClampedAndDurationsAreFinite) {
    // Zero is a valid period and stays 0. Values too large for the clock are held at
    // kMaxUpdatePeriodUs: 100000000 years is about 3.2e21 us. Text that is no duration, and a
    // negative number, give 0 and not -1, since -1 means that the attribute is absent.
    const struct {
        const char* attributes;
        float updateUs;
        long long bufferUs;
    } cases[] = {
            {"minimumUpdatePeriod='PT0S'", 0, 1500000},
            {"minimumUpdatePeriod='PT1.4S' ", 1400000, 1500000},
            {"minimumUpdatePeriod='P100000000Y'", static_cast<float>(Mpd::kMaxUpdatePeriodUs), 1500000},
            {"minimumUpdatePeriod='PT99999999999999999999999999999S'", static_cast<float>(Mpd::kMaxUpdatePeriodUs),
             1500000},
            {"minimumUpdatePeriod='nan'", 0, 1500000},
            {"minimumUpdatePeriod='inf'", 0, 1500000},
            {"minimumUpdatePeriod='-5'", 0, 1500000},
    };
    for (const auto& c : cases) {
        sp<MpdParser> parser = dynamicWith(c.attributes);
        // Neither a valid period nor the -1 for "no updates", so a call that wrote nothing would
        // show.
        float update = -2;
        parser->getMinUpdatePeriod(&update);
        EXPECT_EQ(c.updateUs, update) << c.attributes;
        // 9.2e18 lies just under the largest 64-bit signed value, about 9.223e18, so a period
        // within this bound can be converted to long long without overflow.
        EXPECT_TRUE(update >= 0 && static_cast<double>(update) <= 9.2e18) << c.attributes;
        long long buffer = 0;
        parser->getMinimumBufferingTime(&buffer);
        EXPECT_EQ(c.bufferUs, buffer) << c.attributes;
    }
    // 1.4 has no exact binary form. As a float it is slightly less, and cutting the product to
    // whole microseconds would give 1399999, so this catches a loss of precision on the way.
    sp<MpdParser> exact = parseText("<MPD profiles='p' type='dynamic' minBufferTime='PT1.4S'><Period>" +
                                    videoSet("<Representation id='1' bandwidth='1'/>") + "</Period></MPD>");
    long long buffer = 0;
    exact->getMinimumBufferingTime(&buffer);
    EXPECT_EQ(1400000, buffer);
}

TEST(MpdTimingTest, SuggestedDelayAndUtcTimings) {
    sp<MpdParser> parser = parseText(
            "<MPD profiles='p' type='dynamic' minBufferTime='PT1S' suggestedPresentationDelay='PT4.5S'>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-iso:2014' value='https://time.example/iso'/>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:ntp:2014' value='ntp.example'/><UTCTiming/><Period>" +
            videoSet("<Representation id='1' bandwidth='1'/>") + "</Period></MPD>");
    ASSERT_TRUE(parser->isComplete());
    double delay = 0;
    EXPECT_TRUE(parser->getSuggestedPresentationDelay(&delay));
    EXPECT_DOUBLE_EQ(4.5, delay);
    auto timings = parser->getUTCTimings();
    // A UTCTiming without attributes keeps its place in the list as a pair of empty strings, so a
    // reader of the list has to expect an empty scheme.
    ASSERT_EQ(3u, timings.size());
    EXPECT_EQ("urn:mpeg:dash:utc:http-iso:2014", timings[0].first);
    EXPECT_EQ("https://time.example/iso", timings[0].second);
    EXPECT_EQ("ntp.example", timings[1].second);
    EXPECT_EQ("", timings[2].first);

    sp<MpdParser> bare = dynamicWith("");
    delay = 7;
    EXPECT_FALSE(bare->getSuggestedPresentationDelay(&delay));
    EXPECT_EQ(7, delay);
    EXPECT_TRUE(bare->getUTCTimings().empty());
}

}  // namespace
