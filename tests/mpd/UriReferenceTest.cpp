// URI reference resolution: RFC 3986's own examples (section 5.4) and the
// cases beyond them that MPDs meet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "mpd/UriReference.h"

using android::fileUrlFromPath;
using android::hasUriScheme;
using android::resolveUri;

namespace {

struct Case {
    const char* reference;
    const char* target;
};

// The base path is /b/c/d;p, and merging drops all after its last slash. "../../g" therefore
// starts as /b/c/../../g and reduces to /g, and further ".." segments stop at the root. Dot
// segments inside a query or fragment stay as they are. "http:g" has a scheme of its own, so it is
// taken whole and not merged, even though the base has the same scheme.
TEST(UriReferenceTest, Rfc3986Examples) {
    const char* base = "http://a/b/c/d;p?q";
    const Case cases[] = {
            // 5.4.1 normal examples
            {"g:h", "g:h"},
            {"g", "http://a/b/c/g"},
            {"./g", "http://a/b/c/g"},
            {"g/", "http://a/b/c/g/"},
            {"/g", "http://a/g"},
            {"//g", "http://g"},
            {"?y", "http://a/b/c/d;p?y"},
            {"g?y", "http://a/b/c/g?y"},
            {"#s", "http://a/b/c/d;p?q#s"},
            {"g#s", "http://a/b/c/g#s"},
            {"g?y#s", "http://a/b/c/g?y#s"},
            {";x", "http://a/b/c/;x"},
            {"g;x", "http://a/b/c/g;x"},
            {"g;x?y#s", "http://a/b/c/g;x?y#s"},
            {"", "http://a/b/c/d;p?q"},
            {".", "http://a/b/c/"},
            {"./", "http://a/b/c/"},
            {"..", "http://a/b/"},
            {"../", "http://a/b/"},
            {"../g", "http://a/b/g"},
            {"../..", "http://a/"},
            {"../../", "http://a/"},
            {"../../g", "http://a/g"},
            // 5.4.2 abnormal examples
            {"../../../g", "http://a/g"},
            {"../../../../g", "http://a/g"},
            {"/./g", "http://a/g"},
            {"/../g", "http://a/g"},
            {"g.", "http://a/b/c/g."},
            {".g", "http://a/b/c/.g"},
            {"g..", "http://a/b/c/g.."},
            {"..g", "http://a/b/c/..g"},
            {"./../g", "http://a/b/g"},
            {"./g/.", "http://a/b/c/g/"},
            {"g/./h", "http://a/b/c/g/h"},
            {"g/../h", "http://a/b/c/h"},
            {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
            {"g;x=1/../y", "http://a/b/c/y"},
            {"g?y/./x", "http://a/b/c/g?y/./x"},
            {"g?y/../x", "http://a/b/c/g?y/../x"},
            {"g#s/./x", "http://a/b/c/g#s/./x"},
            {"g#s/../x", "http://a/b/c/g#s/../x"},
            {"http:g", "http:g"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.target, resolveUri(base, c.reference)) << c.reference;
}

TEST(UriReferenceTest, BasesMpdsUse) {
    // An empty reference keeps the base's query but loses its fragment, while "?t=2" replaces the
    // query and leaves the path alone. An absolute reference still has its dot segments removed,
    // yet the letter case of its scheme and host is kept. With a relative base the ".." must
    // survive: "period/rep/../x/s.ts" can still be merged with an outer base afterwards.
    const struct {
        const char* base;
        const char* reference;
        const char* target;
    } cases[] = {
            // A query holding '/' is not part of the path the merge uses.
            {"http://cdn/a/m.mpd?token=x/y/z", "seg.m4s", "http://cdn/a/seg.m4s"},
            {"http://cdn/a/m.mpd?token=x/y/z", "", "http://cdn/a/m.mpd?token=x/y/z"},
            {"http://cdn/a/m.mpd?token=x/y/z", "?t=2", "http://cdn/a/m.mpd?t=2"},
            {"http://cdn/a/m.mpd#frag", "", "http://cdn/a/m.mpd"},
            {"http://cdn", "seg", "http://cdn/seg"},
            {"http://cdn/live/m.mpd", "../p/", "http://cdn/p/"},
            {"http://cdn/live/m.mpd", "/root/", "http://cdn/root/"},
            {"http://cdn/live/m.mpd", "//other.cdn/x/", "http://other.cdn/x/"},
            {"https://cdn/live/m.mpd", "HTTP://Other/X/../y", "HTTP://Other/y"},
            {"file:///media/dash/m.mpd", "video/seg-1.m4s", "file:///media/dash/video/seg-1.m4s"},
            {"file:///media/dash/m.mpd", "../x.mp4", "file:///media/x.mp4"},
            // White space around a BaseURL's text is not part of it.
            {" http://cdn/a/ \n", "\n  seg.m4s  ", "http://cdn/a/seg.m4s"},
            // Unknown origin: an empty base keeps the reference; a relative
            // base is merged with its dot segments kept for later.
            {"", "../seg.m4s", "../seg.m4s"},
            {"rep1/", "s1.ts", "rep1/s1.ts"},
            {"period/rep/", "../x/s.ts", "period/rep/../x/s.ts"},
            {"period/rep/", "/abs/s.ts", "/abs/s.ts"},
            {"period/", "http://cdn/s.ts", "http://cdn/s.ts"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.target, resolveUri(c.base, c.reference)) << c.base << " + " << c.reference;
    }
}

// A scheme begins with a letter, goes on with letters, digits, '+', '-' or '.', and ends at a
// colon that comes before any slash. "rel/a:b" is therefore a relative path although it holds a
// colon.
TEST(UriReferenceTest, SchemeDetection) {
    EXPECT_TRUE(hasUriScheme("http://x"));
    EXPECT_TRUE(hasUriScheme("urn:mpeg:dash"));
    EXPECT_TRUE(hasUriScheme("a+b-c.d:x"));
    EXPECT_FALSE(hasUriScheme("1seg:x"));
    EXPECT_FALSE(hasUriScheme("/abs:x"));
    EXPECT_FALSE(hasUriScheme("rel/a:b"));
    EXPECT_FALSE(hasUriScheme(":x"));
    EXPECT_FALSE(hasUriScheme(""));
}

TEST(UriReferenceTest, FileUrlOfAPath) {
    // The '%' of the file name has to be escaped too (%25); otherwise the name's own "%d" would
    // read as the start of an escape.
    EXPECT_EQ("file:///tmp/a%20b%23c%25d%3F.mpd", fileUrlFromPath("/tmp/a b#c%d?.mpd"));
    EXPECT_EQ("file:///tmp/x/m.mpd", fileUrlFromPath("/tmp/./x/../x/m.mpd"));
    // Each UTF-8 byte gets an escape of its own in upper-case hex, so the two bytes of one letter
    // become %C3%A9. In the literal, the '/' ends the hex escape because it is no hex digit.
    EXPECT_EQ("file:///caf%C3%A9/m.mpd", fileUrlFromPath("/caf\xc3\xa9/m.mpd"));
    char cwd[PATH_MAX];
    // This has to be an ASSERT: after a failed getcwd the buffer's content is unspecified, and the
    // next line builds a string from it.
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // Both sides go through fileUrlFromPath, so the check holds even when the working directory
    // contains characters that get escaped.
    EXPECT_EQ(fileUrlFromPath(std::string(cwd) + "/m.mpd"), fileUrlFromPath("m.mpd"));
    // A name with reserved characters still resolves as a file next to it.
    EXPECT_EQ("file:///d/seg.m4s", resolveUri(fileUrlFromPath("/d/m#1?.mpd"), "seg.m4s"));
}

}  // namespace
