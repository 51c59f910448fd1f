// The time texts of DASH time sources: every accepted form and the bad
// input each reader must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dash/timing/ServerClockDates.h"

namespace android {
namespace {

// Feeds tables of date texts to the three readers of server time, for xs:dateTime, ISO 8601 and
// the HTTP date, and compares the outcome with the expected Unix time in microseconds. A row pairs
// a text with its verdict, and checkTable runs any reader over such rows, as the three share one
// signature. The rows that hold for both xs:dateTime and ISO 8601 sit in one shared table; each
// test then adds rows of its own, where the same text can be good for one reader and bad for the
// other.
constexpr int64_t kS = 1000000;
// 2014-09-11T11:48:00Z, a Thursday.
constexpr int64_t kRef = 1410436080;
// Named verdicts keep the rows readable. A row marked kBad still fills the time column with 0,
// which is a filler there and not an expected result.
constexpr bool kBad = false;
constexpr bool kOk = true;

// One row of a table. The time is compared only when the row expects success, so 0 in a kOk row
// really means the Unix epoch.
struct DateCase {
    const char* text;
    bool ok;
    int64_t unixUs;  // when ok
};

// Takes the reader as a plain function pointer, so that one loop serves all three. The failures
// are EXPECTs, which lets a run report each wrong row with its text instead of stopping at the
// first.
void checkTable(bool (*parse)(const std::string&, int64_t*), const std::vector<DateCase>& cases) {
    for (const DateCase& c : cases) {
        // A marker that no row expects as a time. It shows whether the reader wrote to its output,
        // even where the right answer is 0, as for the epoch row.
        int64_t value = -42;
        const bool ok = parse(c.text, &value);
        EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
        // The value is compared only if both the reader and the row say success. A bad text that
        // was accepted has already failed the check above, and its value has nothing to be
        // compared with.
        if (ok && c.ok) {
            EXPECT_EQ(value, c.unixUs) << "'" << c.text << "'";
        } else if (!ok) {
            // A refusal must leave the output as it was, so that a caller can keep an earlier
            // value in the same variable.
            EXPECT_EQ(value, -42) << "'" << c.text << "' wrote a result on failure";
        }
    }
}

// Forms xs:dateTime and the ISO 8601 extended format share.
const std::vector<DateCase> kExtendedCommon = {
        {"2014-09-11T11:48:00Z", kOk, kRef * kS},
        {"2014-09-11T11:48:00", kOk, kRef * kS},  // no zone: UTC
        {"2014-09-11T11:48:00.5Z", kOk, kRef * kS + 500000},
        {"2014-09-11T11:48:00.123456789Z", kOk, kRef * kS + 123456},  // past the microsecond: dropped
        {"2014-09-11T11:48:00.000001Z", kOk, kRef * kS + 1},
        {"2014-09-11T13:48:00+02:00", kOk, kRef * kS},
        {"2014-09-11T06:18:00.250-05:30", kOk, kRef * kS + 250000},
        {"2014-09-11T11:48:00+00:00", kOk, kRef * kS},
        {"2014-09-11T11:48:00-00:00", kOk, kRef * kS},
        {"2016-02-29T00:00:00Z", kOk, 1456704000 * kS},  // leap year
        {"2000-02-29T00:00:00Z", kOk, 951782400 * kS},   // divisible by 400
        {"2014-12-31T24:00:00Z", kOk, 1420070400 * kS},  // end of day
        {"1970-01-01T00:00:00Z", kOk, 0},
        {"9999-12-31T23:59:59Z", kOk, 253402300799 * kS},
        {"0001-01-01T00:00:00Z", kOk, -62135596800 * kS},
        {"", kBad, 0},
        {"2014-09-11", kBad, 0},
        {"2014-09-11T11:48Z", kBad, 0},           // no seconds
        {"2014-9-11T11:48:00Z", kBad, 0},         // one-digit month
        {"2014-09-11 11:48:00Z", kBad, 0},        // space for 'T'
        {"2014-09-11t11:48:00Z", kBad, 0},
        {"2014-09-11T11:48:00z", kBad, 0},
        {"2014-09-11T11:48:00.Z", kBad, 0},       // empty fraction
        {"2014-09-11T11:48:00Zjunk", kBad, 0},
        {" 2014-09-11T11:48:00Z", kBad, 0},
        {"2014-09-11T11:48:00Z ", kBad, 0},
        {"-2014-09-11T11:48:00Z", kBad, 0},
        {"12014-09-11T11:48:00Z", kBad, 0},
        {"2014-09-11T11:48:00+2:00", kBad, 0},
        {"2014-09-11T11:48:00+02:0", kBad, 0},
        {"2014-09-11T11:48:00+02:60", kBad, 0},
        {"2014-09-11T11:48:00+", kBad, 0},
        {"2015-02-29T00:00:00Z", kBad, 0},
        {"1900-02-29T00:00:00Z", kBad, 0},
        {"2014-04-31T00:00:00Z", kBad, 0},
        {"2014-13-01T00:00:00Z", kBad, 0},
        {"2014-00-10T00:00:00Z", kBad, 0},
        {"2014-01-00T00:00:00Z", kBad, 0},
        {"2014-09-11T25:00:00Z", kBad, 0},
        {"2014-09-11T24:00:01Z", kBad, 0},
        {"2014-09-11T24:00:00.1Z", kBad, 0},
        {"2014-09-11T11:60:00Z", kBad, 0},
        {"2014-09-11T11:48:60Z", kBad, 0},        // no leap seconds in xs:dateTime
        {"0000-01-01T00:00:00Z", kBad, 0},
        {"2014-09-11T11:48:0aZ", kBad, 0},
};

TEST(ServerClockDatesTest, XsDateTime) {
    checkTable(parseXsDateTime, kExtendedCommon);
    // Limits of this form alone. A zone of exactly 14:00 is the last one taken: 01:48 on the 12th
    // at +14:00 is 11:48 UTC on the 11th, which is kRef, while 14:01 is refused.
    checkTable(parseXsDateTime, {
            {"2014-09-12T01:48:00+14:00", kOk, kRef * kS},
            {"2014-09-10T21:48:00-14:00", kOk, kRef * kS},
            {"2014-09-12T01:49:00+14:01", kBad, 0},  // zones end at 14:00
            {"2014-09-11T11:48:00,5Z", kBad, 0},     // ',' is ISO only
            {"2014-09-11T13:48:00+02", kBad, 0},     // hours-only zone is ISO only
            {"2014-09-11T13:48:00+0200", kBad, 0},
            {"20140911T114800Z", kBad, 0},           // basic format is ISO only
    });
}

TEST(ServerClockDatesTest, Iso8601DateTime) {
    checkTable(parseIso8601DateTime, kExtendedCommon);
    // Several texts refused by the xs:dateTime test are taken here. The zone +14:01 is 14 * 60 + 1
    // = 841 minutes, so its row expects kRef less 841 * 60 seconds. Basic and extended notation
    // must not be mixed within one text, zone included.
    checkTable(parseIso8601DateTime, {
            {"2014-09-11T11:48:00,5Z", kOk, kRef * kS + 500000},
            {"2014-09-11T13:48:00+02", kOk, kRef * kS},
            {"20140911T114800Z", kOk, kRef * kS},
            {"20140911T114800.25Z", kOk, kRef * kS + 250000},
            {"20140911T114800,25Z", kOk, kRef * kS + 250000},
            {"20140911T134800+0200", kOk, kRef * kS},
            {"20140911T134800+02", kOk, kRef * kS},
            {"20140911T114800", kOk, kRef * kS},
            {"2014-09-11T11:48:00+14:01", kOk, kRef * kS - 841 * 60 * kS},
            {"2014-09-11T13:48:00+0200", kBad, 0},    // extended time, basic zone
            {"20140911T134800+02:00", kBad, 0},       // basic time, extended zone
            {"20140911T11:48:00Z", kBad, 0},          // mixed
            {"2014-09-11T114800Z", kBad, 0},
            {"201409-11T11:48:00Z", kBad, 0},
            {"20140911T1148Z", kBad, 0},
            {"20140931T114800Z", kBad, 0},
            {"2014-09-11T11:48:00+24:00", kBad, 0},
    });
}

TEST(ServerClockDatesTest, HttpDate) {
    // One instant that the first four rows write in different layouts, so those rows must all give
    // the same number.
    const int64_t kRfcExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    // The weekday must agree with the date, and its length with the layout: short before a
    // four-digit year, full before the dashed form. Two-digit years split at 70, so 14 is 2014 and
    // 70 is 1970. Second 60 is taken and counts as the next second: 23:59:60 at the end of 2016
    // gives 1483228800, which is midnight of 1 January 2017.
    const std::vector<DateCase> cases = {
            {"Sun, 06 Nov 1994 08:49:37 GMT", kOk, kRfcExample},
            {"Sunday, 06-Nov-94 08:49:37 GMT", kOk, kRfcExample},
            {"Sun Nov  6 08:49:37 1994", kOk, kRfcExample},
            {"Sun Nov 06 08:49:37 1994", kOk, kRfcExample},
            {"Thu, 11 Sep 2014 11:48:00 GMT", kOk, kRef},
            {"Thursday, 11-Sep-14 11:48:00 GMT", kOk, kRef},  // 00..69: 20xx
            {"Thursday, 01-Jan-70 00:00:00 GMT", kOk, 0},     // 70..99: 19xx
            {"Sat, 31 Dec 2016 23:59:60 GMT", kOk, 1483228800},  // a leap second
            {"Mon, 29 Feb 2016 00:00:00 GMT", kOk, 1456704000},
            {"", kBad, 0},
            {"Mon, 06 Nov 1994 08:49:37 GMT", kBad, 0},   // not that date's day
            {"Sunday, 06 Nov 1994 08:49:37 GMT", kBad, 0},
            {"Sun, 06-Nov-94 08:49:37 GMT", kBad, 0},
            {"Sun, 6 Nov 1994 08:49:37 GMT", kBad, 0},
            {"Sun, 06 nov 1994 08:49:37 GMT", kBad, 0},
            {"sun, 06 Nov 1994 08:49:37 GMT", kBad, 0},
            {"Sun, 06 Nov 94 08:49:37 GMT", kBad, 0},
            {"Sun, 06 Nov 1994 08:49:37 UTC", kBad, 0},
            {"Sun, 06 Nov 1994 08:49:37 +0000", kBad, 0},
            {"Sun, 06 Nov 1994 08:49:37", kBad, 0},
            {"Sun, 06 Nov 1994 08:49:37 GMT ", kBad, 0},
            {"Sun,06 Nov 1994 08:49:37 GMT", kBad, 0},
            {"Sun, 06 Nov 1994 24:00:00 GMT", kBad, 0},
            {"Sun, 06 Nov 1994 08:61:00 GMT", kBad, 0},
            {"Wed, 31 Nov 1994 08:49:37 GMT", kBad, 0},
            {"Sun, 29 Feb 2015 00:00:00 GMT", kBad, 0},
            {"Sun Nov 6 08:49:37 1994", kBad, 0},         // asctime pads with a space
            {"Sun Nov  6 08:49:37 94", kBad, 0},
            {"Sun Nov  6 08:49:37 1994 GMT", kBad, 0},
            {"2014-09-11T11:48:00Z", kBad, 0},
    };
    checkTable(parseHttpDate, cases);
}

}  // namespace
}  // namespace android
