// FileSource and file:// URLs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/datasource/DataSourceFactory.h"
#include "foundation/datasource/FileSource.h"

namespace android {
namespace {

// Gives each test a fresh directory with one file of 1000 bytes, where the byte at offset i is i &
// 0xff, so the first byte of a read shows where it began.
class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/datasource_testXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        mDir = dir;
        // The space and the percent sign force a URL for this file to use escapes.
        mPath = mDir + "/a file%.bin";
        FILE* f = fopen(mPath.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        for (int i = 0; i < 1000; ++i) fputc(i & 0xff, f);
        fclose(f);
    }
    void TearDown() override {
        // The file goes first because rmdir removes only an empty directory.
        unlink(mPath.c_str());
        rmdir(mDir.c_str());
    }
    std::string mDir;
    std::string mPath;
};

TEST_F(FileSourceTest, ReadsAtOffsets) {
    sp<FileSource> source = make_sp<FileSource>(mPath);
    ASSERT_EQ(OK, source->initCheck());
    int64_t size = 0;
    ASSERT_EQ(OK, source->getSize(&size));
    EXPECT_EQ(1000, size);
    std::vector<uint8_t> buffer(300);
    EXPECT_EQ(300, source->readAt(10, buffer.data(), buffer.size()));
    EXPECT_EQ(10, buffer[0]);
    // A read crossing the end is shortened: 1000 - 900 leaves 100 of the 300 bytes asked for.
    EXPECT_EQ(100, source->readAt(900, buffer.data(), buffer.size()));
    EXPECT_EQ(900 & 0xff, buffer[0]);
    // At or past the end the result is 0, not an error; a negative offset is an error.
    EXPECT_EQ(0, source->readAt(1000, buffer.data(), buffer.size()));
    EXPECT_EQ(0, source->readAt(5000, buffer.data(), buffer.size()));
    EXPECT_EQ(BAD_VALUE, source->readAt(-1, buffer.data(), buffer.size()));
    // Adding the 300-byte length to this offset would overflow int64_t, yet it must still count as
    // past the end.
    EXPECT_EQ(0, source->readAt(INT64_MAX - 1, buffer.data(), buffer.size()));
    int32_t bps;
    EXPECT_FALSE(source->estimateBandwidth(&bps));
}

TEST_F(FileSourceTest, RefusesMissingFilesAndNonFiles) {
    struct Case {
        std::string path;
        status_t expected;
    };
    for (const Case& c : {Case{mDir + "/missing", NAME_NOT_FOUND}, Case{mDir, ERROR_UNSUPPORTED}}) {
        SCOPED_TRACE(c.path);
        sp<FileSource> source = make_sp<FileSource>(c.path);
        EXPECT_EQ(c.expected, source->initCheck());
        uint8_t byte;
        // Reading from a source that failed to open returns the same error as initCheck().
        EXPECT_EQ(c.expected, source->readAt(0, &byte, 1));
        int64_t size = 0;
        EXPECT_NE(OK, source->getSize(&size));
    }
}

TEST(FileURLTest, MapsToLocalPath) {
    struct Case {
        const char* url;
        bool ok;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"file:///tmp/x.mpd", true, "/tmp/x.mpd"},
        {"FILE:///tmp/x.mpd", true, "/tmp/x.mpd"},
        {"file://localhost/tmp/a%20b%25.mpd", true, "/tmp/a b%.mpd"},
        {"file:///tmp/x.mpd?q=1", true, "/tmp/x.mpd?q=1"},  // nothing else interpreted
        {"file://otherhost/tmp/x.mpd", false, ""},
        {"file://tmp", false, ""},
        {"file:///tmp/%2", false, ""},
        {"file:///tmp/%zz", false, ""},
        {"file:///tmp/a%00b", false, ""},
        {"http:///tmp/x", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string path;
        ASSERT_EQ(c.ok, fileURLToPath(c.url, &path));
        if (c.ok) {
            EXPECT_EQ(c.path, path);
        }
    }
}

TEST_F(FileSourceTest, FactoryOpensFileURLs) {
    status_t err = OK;
    // The escapes %20 and %25 decode to the space and percent sign in the fixture's file name.
    sp<DataSource> source =
            createDataSourceFromURI(nullptr, "file://" + mDir + "/a%20file%25.bin", nullptr, &err);
    ASSERT_EQ(OK, err);
    ASSERT_NE(nullptr, source);
    int64_t size = 0;
    EXPECT_EQ(OK, source->getSize(&size));
    EXPECT_EQ(1000, size);

    // A null result comes with the reason in err: a missing file is told apart from a scheme or
    // host that is not supported.
    EXPECT_EQ(nullptr, createDataSourceFromURI(nullptr, "file://" + mDir + "/none", nullptr, &err));
    EXPECT_EQ(NAME_NOT_FOUND, err);
    EXPECT_EQ(nullptr, createDataSourceFromURI(nullptr, "ftp://host/x", nullptr, &err));
    EXPECT_EQ(ERROR_UNSUPPORTED, err);
    EXPECT_EQ(nullptr, createDataSourceFromURI(nullptr, "file://host/x", nullptr, &err));
    EXPECT_EQ(ERROR_UNSUPPORTED, err);
}

}  // namespace
}  // namespace android
