// The text formats and the rate estimate behind the HTTP source.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/datasource/BandwidthEstimator.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "foundation/datasource/HTTPRange.h"

namespace android {
namespace {

// Checks the text parsers for a requested byte range and an answered content range, the header
// rules, and the bandwidth estimate by direct calls, with no server involved. The two parser tests
// walk tables in which a rejected text ends its case before any field is compared. The estimator
// test is one running story instead: its steps add to the same object, so their order matters
// until the reset.
TEST(HTTPRangeTest, RangeRequest) {
    struct Case {
        const char* text;
        bool ok;
        int64_t first;
        int64_t last;
    };
    // In accepted rows a last of -1 means the range is open-ended. Both ends are inclusive, so "5
    // - 5" is one byte, and the odd case and spaces around it are tolerated.
    const std::vector<Case> cases = {
        {"bytes=0-99", true, 0, 99},
        {"bytes=100-", true, 100, -1},
        {" Bytes = 5 - 5 ", true, 5, 5},
        {"bytes=9223372036854775807-", true, INT64_MAX, -1},
        {"bytes=9223372036854775808-", false, 0, 0},  // overflows
        {"bytes=0-9223372036854775807", false, 0, 0},  // last + 1 overflows
        {"bytes=10-5", false, 0, 0},
        {"bytes=-500", false, 0, 0},  // suffix range: passed on as given
        {"bytes=0-1,5-6", false, 0, 0},
        {"items=0-1", false, 0, 0},
        {"bytes=", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ByteRange r;
        ASSERT_EQ(c.ok, parseRangeRequest(c.text, &r));
        // The zeros in rejected rows are only fillers; what the parser leaves in r on failure is
        // not checked.
        if (!c.ok) continue;
        EXPECT_EQ(c.first, r.first);
        EXPECT_EQ(c.last, r.last);
    }
}

TEST(HTTPRangeTest, ContentRange) {
    struct Case {
        const char* text;
        bool ok;
        int64_t first;
        int64_t last;
        int64_t total;
    };
    // The last position must lie below the total: 999-999/1000 is the final byte, while
    // 0-1000/1000 is one too far. A total of "*" is reported as -1.
    const std::vector<Case> cases = {
        {"bytes 0-99/1000", true, 0, 99, 1000},
        {"bytes 10-19/*", true, 10, 19, -1},
        {"bytes 999-999/1000", true, 999, 999, 1000},
        {"bytes 0-1000/1000", false, 0, 0, 0},
        {"bytes 20-10/100", false, 0, 0, 0},
        {"bytes */1000", false, 0, 0, 0},
        {"bytes 0-99/", false, 0, 0, 0},
        {"bytes 0-99/100x", false, 0, 0, 0},
        {"bytes 0-99999999999999999999/*", false, 0, 0, 0},
        {"bytes 0-9223372036854775807/*", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ContentRange r;
        ASSERT_EQ(c.ok, parseContentRange(c.text, &r));
        if (!c.ok) continue;
        EXPECT_EQ(c.first, r.first);
        EXPECT_EQ(c.last, r.last);
        EXPECT_EQ(c.total, r.total);
    }
}

TEST(HTTPRangeTest, HeaderValidation) {
    EXPECT_EQ(OK, validateHTTPHeaders({}));
    EXPECT_EQ(OK, validateHTTPHeaders({{"User-Agent", "x/1.0 (y; z)"}, {"X-Empty", ""}}));
    // The explicit length 2 keeps the NUL inside the value; built from the bare literal, the
    // string would end at "1" and be valid.
    for (const HTTPHeaders& bad : std::vector<HTTPHeaders>{
                 {{"A", "1\r\n"}}, {{"A", "1\n2"}}, {{"A", std::string("1\0", 2)}},
                 {{"A B", "1"}}, {{"A:", "1"}}, {{"", "1"}}, {{"A\r", "1"}}}) {
        EXPECT_EQ(BAD_VALUE, validateHTTPHeaders(bad));
    }
    HTTPHeaders h = {{"range", "bytes=1-"}};
    // Lookup ignores case but compares the whole name, so "Ranges" does not find "range".
    EXPECT_NE(h.end(), findHTTPHeader(h, "Range"));
    EXPECT_EQ(h.end(), findHTTPHeader(h, "Ranges"));
}

TEST(BandwidthEstimatorTest, AveragesRecentSamples) {
    BandwidthEstimator e;
    int32_t bps = 0;
    EXPECT_FALSE(e.estimate(&bps));
    e.addSample(0, 1000);  // nothing transferred: no estimate yet
    EXPECT_FALSE(e.estimate(&bps));
    // One million bytes in one million microseconds is 8000000 bit/s. The exact match also shows
    // that the empty sample's 1000 microseconds are not counted.
    e.addSample(1000000, 1000000);
    ASSERT_TRUE(e.estimate(&bps));
    EXPECT_EQ(8000000, bps);
    // Now 4000000 bytes over two seconds, which gives 16000000 bit/s.
    e.addSample(3000000, 1000000);
    ASSERT_TRUE(e.estimate(&bps));
    EXPECT_EQ(16000000, bps);
    // Old samples fall out of the window.
    for (size_t i = 0; i < BandwidthEstimator::kMaxSamples; ++i) e.addSample(125000, 1000000);
    ASSERT_TRUE(e.estimate(&bps));
    EXPECT_EQ(1000000, bps);
    // Rates beyond 32 bits saturate.
    e.reset();
    // 2^40 bytes in one microsecond is about 8.8e18 bit/s, which still fits in 64 bits but not in
    // the 32-bit result.
    e.addSample(INT64_C(1) << 40, 1);
    ASSERT_TRUE(e.estimate(&bps));
    EXPECT_EQ(INT32_MAX, bps);
}

}  // namespace
}  // namespace android
