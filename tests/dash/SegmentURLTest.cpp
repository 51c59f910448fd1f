// Segment URLs resolved against the MPD's URL as RFC 3986 resolves
// references (its section 5.4 examples), and the ranges that resume a
// broken download.
#include <gtest/gtest.h>

#include "dash/ByteRangeSource.h"
#include "dash/SegmentURL.h"

using namespace android;

namespace {

// Checks two string functions from tables, with no session or server: resolveSegmentURL joins a
// reference to a base URL, and resumedRange works out which range is left after part of a download
// has arrived. A failing row is reported by its input.
struct Reference {
    const char* reference;
    const char* resolved;
};

// RFC 3986, 5.4.1 and 5.4.2, against http://a/b/c/d;p?q.
const Reference kReferences[] = {
    {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},            {"//g", "http://g"},             {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},     {"#s", "http://a/b/c/d;p?q#s"},  {"g#s", "http://a/b/c/g#s"},
    {";x", "http://a/b/c/;x"},       {"", "http://a/b/c/d;p?q"},      {".", "http://a/b/c/"},
    {"..", "http://a/b/"},           {"../g", "http://a/b/g"},        {"../..", "http://a/"},
    {"../../g", "http://a/g"},       {"../../../g", "http://a/g"},    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},         {"g.", "http://a/b/c/g."},       {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},      {"g/./h", "http://a/b/c/g/h"},   {"g/../h", "http://a/b/c/h"},
    {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"https://h/seg.m4s", "https://h/seg.m4s"},
};

TEST(SegmentURLTest, ResolvesAsRfc3986) {
    for (const Reference& r : kReferences) {
        // The base's last segment "d;p" and its query give way to a relative path, while "?y"
        // replaces only the query and "#s" keeps both.
        EXPECT_EQ(resolveSegmentURL("http://a/b/c/d;p?q", r.reference), r.resolved) << r.reference;
    }
}

TEST(SegmentURLTest, FileAndQueryBases) {
    EXPECT_EQ(resolveSegmentURL("file:///data/p/manifest.mpd", "seg-1.m4s"), "file:///data/p/seg-1.m4s");
    // The slash inside the query must not count as a path separator, or "seg.ts" would land behind
    // "token=a/".
    EXPECT_EQ(resolveSegmentURL("http://h/p/manifest.mpd?token=a/b", "seg.ts"), "http://h/p/seg.ts");
}

// The received bytes are added to the start of the range: "1000-" with 5 received gives "1005-".
// An empty range counts from 0.
struct Resume {
    const char* range;
    int64_t received;
    const char* resumed;  // nullptr: cannot be resumed
};

// The last two rows cannot be resumed: "abc" has no number and "5" has no dash.
const Resume kResumes[] = {
    {"", 0, "0-"},
    {"", 70000, "70000-"},
    {"1000-99999", 130848, "131848-99999"},
    {"1000-", 5, "1005-"},
    {"abc", 1, nullptr},
    {"5", 1, nullptr},
};

TEST(SegmentURLTest, ResumedRanges) {
    for (const Resume& r : kResumes) {
        std::string resumed;
        bool ok = resumedRange(r.range, r.received, &resumed);
        EXPECT_EQ(ok, r.resumed != nullptr) << r.range;
        // Checks both, so that a wrong result fails above without building a string from nullptr
        // here.
        if (ok && r.resumed != nullptr) {
            EXPECT_EQ(resumed, r.resumed) << r.range;
        }
    }
}

}  // namespace
