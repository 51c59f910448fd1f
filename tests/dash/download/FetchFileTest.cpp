// fetchFile and fetchPlaylist, called as a fetcher and the session call
// them: chunks of a segment, whole manifests, byte ranges, files, the quit
// flag.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/dash/session/SessionPeer.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

// A new fixture object is built for each test, so server, session and download state start afresh
// and one test's rules or quit flag cannot reach the next.
class FetchFileTest : public ::testing::Test {
protected:
    // The result starts as OK with no buffer, so a null out after a call means that call handed
    // nothing over.
    struct Result {
        status_t err = OK;
        sp<ABuffer> out;
    };

    // Makes a single fetchFile call, which may deliver just one chunk. The progress flag and the
    // offset are members because the next call has to find them as this one left them; a test that
    // wants the whole body repeats the call with the same URL while mInProgress is true.
    Result fetch(const std::string& url, const std::string& range = "") {
        Result r;
        r.err = DASHLiveSessionTestPeer(mSession).fetchFile(url.c_str(), &r.out, AString(range.c_str()),
                                                            &mInProgress, &mOffset);
        return r;
    }

    // The size is passed along, so zero bytes in a segment do not cut the string short. The buffer
    // is dereferenced unchecked: look at the error or at null first.
    static std::string bytesOf(const sp<ABuffer>& buffer) {
        return std::string(reinterpret_cast<const char*>(buffer->data()), buffer->size());
    }

    // Declared first: the session, and the connection it keeps alive, go
    // before the server, which would otherwise wait for that connection.
    FaultServer mServer{fixtureDir()};
    sp<DASHLiveSession> mSession =
            new DASHLiveSession(new AMessage, IMediaHTTPService::createDefault(), 0, false, 0);
    // False and 0 mean that no download is under way. A finished download leaves both at these
    // values again, which lets one test run a second download on the same fixture.
    bool mInProgress = false;
    int64_t mOffset = 0;
};

TEST_F(FetchFileTest, OtherSchemesAreUnsupported) {
    Result r = fetch("ftp://127.0.0.1/seg.ts");
    EXPECT_EQ(r.err, ERROR_UNSUPPORTED);
    EXPECT_EQ(r.out, nullptr);
}

TEST_F(FetchFileTest, SegmentComesInChunksOverOneRequest) {
    FaultServer& server = mServer;
    ASSERT_TRUE(server.ok());
    const std::string file = readFile(fixtureDir() + "/ts/rep0-1.ts");
    // The fixture must be longer than 2 * 65424 = 130848 bytes, or the segment would not need a
    // third chunk and the count of calls below could not hold.
    ASSERT_GT(file.size(), 2u * 65424);
    std::string received;
    size_t calls = 0;
    do {
        Result r = fetch(server.url("/ts/rep0-1.ts"));
        ASSERT_EQ(r.err, OK);
        ASSERT_NE(r.out, nullptr);
        // The first buffer carries the size of the whole segment in its meta data, although it
        // holds just 65424 bytes of it.
        if (calls == 0) {
            EXPECT_EQ(r.out->size(), 65424u);
            int32_t segmentSize = 0;
            EXPECT_TRUE(r.out->meta()->findInt32("SEGMENT_SIZE", &segmentSize));
            EXPECT_EQ(segmentSize, static_cast<int32_t>(file.size()));
        }
        // While the download runs, the offset counts the bytes handed over so far: 0 + 65424 after
        // the first call. This chunk is not yet in received, hence the sum. The last call sets the
        // offset back to 0, so it is left out here and checked after the loop.
        if (mInProgress) {
            EXPECT_EQ(mOffset, static_cast<int64_t>(received.size() + r.out->size()));
        }
        received += bytesOf(r.out);
        // The cap of 10 calls turns a download that does not end into a failed expectation instead
        // of a hanging test.
        ++calls;
    } while (mInProgress && calls < 10);
    EXPECT_FALSE(mInProgress);
    EXPECT_EQ(mOffset, 0);
    EXPECT_EQ(calls, 4u) << "three chunks, then the end";
    EXPECT_EQ(received, file);
    // One request for four calls shows that the response stays open between them; a new request
    // per chunk would still give the right bytes.
    EXPECT_EQ(server.requestCount("rep0-1.ts"), 1u);
}

TEST_F(FetchFileTest, ManifestComesWholeAlsoWithoutALength) {
    FaultServer& server = mServer;
    ASSERT_TRUE(server.ok());
    // The rule leaves the body as it is and takes away just the declared length, so the end of the
    // body has to be found without knowing its size beforehand.
    server.addRule(FaultRule::none("manifest.mpd").withoutLength());
    Result r = fetch(server.url("/ts/manifest.mpd"));
    ASSERT_EQ(r.err, OK);
    EXPECT_FALSE(mInProgress);
    EXPECT_EQ(bytesOf(r.out), readFile(fixtureDir() + "/ts/manifest.mpd"));
}

// A manifest is held whole, so its size is bounded: a server that declares
// or streams more than the limit is refused before the memory is taken,
// with or without a length.
TEST(FetchFileLimitTest, ManifestLargerThanTheLimitIsRefused) {
    constexpr size_t kLimit = 65536;
    // Set before the session is made, so the limit is in place whether it is read at construction
    // or at the fetch.
    ScopedSetting limit("media.dash.max-manifest-bytes", std::to_string(kLimit));
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    struct Case {
        size_t bodySize;
        bool withLength;
        status_t expected;
    };
    // The limit itself is still allowed: 65536 bytes pass and 65537 are refused. Without a length
    // the excess shows only as the bytes arrive; the last row streams 50 * 65536 = 3276800 of
    // them.
    const Case cases[] = {
            {kLimit, true, OK},
            {kLimit, false, OK},
            {kLimit + 1, true, ERROR_MALFORMED},
            {kLimit + 1, false, ERROR_MALFORMED},
            {50 * kLimit, false, ERROR_MALFORMED},
    };
    sp<DASHLiveSession> session =
            new DASHLiveSession(new AMessage, IMediaHTTPService::createDefault(), 0, false, 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bodySize << (c.withLength ? " with" : " without") << " a length");
        // Rules pile up on the one server, so every case gets a name of its own, /big0.mpd to
        // /big4.mpd, and meets no rule of an earlier case.
        const std::string name = "/big" + std::to_string(n++) + ".mpd";
        FaultRule rule = FaultRule::replace(name, std::string(c.bodySize, 'x'));
        server.addRule(c.withLength ? rule : rule.withoutLength());
        sp<ABuffer> out;
        bool inProgress = false;
        int64_t offset = 0;
        status_t err = DASHLiveSessionTestPeer(session).fetchFile(server.url(name).c_str(), &out, AString(),
                                                                  &inProgress, &offset);
        EXPECT_EQ(err, c.expected);
        if (c.expected == OK) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->size(), c.bodySize);
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
}

TEST_F(FetchFileTest, RangeBecomesTheRangeHeader) {
    FaultServer& server = mServer;
    ASSERT_TRUE(server.ok());
    const std::string file = readFile(fixtureDir() + "/ts/rep1-0.ts");
    std::string received;
    do {
        // Both ends of a byte range are inclusive, so 100-199 is 100 bytes; substr below takes a
        // start and a count, hence 100, 100.
        Result r = fetch(server.url("/ts/rep1-0.ts"), "100-199");
        ASSERT_EQ(r.err, OK);
        received += bytesOf(r.out);
    } while (mInProgress);
    EXPECT_EQ(received, file.substr(100, 100));
    // The second download runs on the same session without a range, to show that the range of the
    // first does not stick to it.
    do {
        ASSERT_EQ(fetch(server.url("/ts/rep1-1.ts")).err, OK);
    } while (mInProgress);
    std::vector<SeenRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "bytes=100-199");
    EXPECT_EQ(requests[1].range, "") << "no range, no header";
}

TEST_F(FetchFileTest, QuitFlagEndsEveryCallAtOnce) {
    DASHLiveSessionTestPeer peer(mSession);
    peer.requestQuit();
    // WOULD_BLOCK rather than a connection error shows that the flag decides the outcome before
    // the address matters. The fetch goes through another peer object than the one that set the
    // flag, so the flag belongs to the session.
    EXPECT_EQ(fetch("http://127.0.0.1:1/seg.ts").err, WOULD_BLOCK);
    EXPECT_EQ(fetch("file://" + fixtureDir() + "/ts/rep0-0.ts").err, WOULD_BLOCK);
    peer.clearQuit();
    EXPECT_EQ(fetch("file://" + fixtureDir() + "/ts/rep0-0.ts").err, OK);
}

struct FileCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* url;    // "DIR" stands for the temporary folder
    const char* range;
    // Not just negative codes: a missing file gives the positive 404, so failure has to be tested
    // as different from OK, not as below zero.
    status_t err;
    const char* bytes;  // expected content
};

// Local files as file URLs: percent escapes and "localhost" are decoded,
// byte ranges are honoured, another host is refused.
const FileCase kFileCases[] = {
    {"Plain", "file://DIR/plain.bin", "", OK, "0123456789"},
    {"Escaped", "file://DIR/a%20b.bin", "", OK, "spaced"},
    {"Localhost", "file://localhostDIR/plain.bin", "", OK, "0123456789"},
    {"Range", "file://DIR/plain.bin", "2-5", OK, "2345"},
    {"OpenRange", "file://DIR/plain.bin", "7-", OK, "789"},
    {"Missing", "file://DIR/none.bin", "", 404, ""},
    {"OtherHost", "file://elsewhere/plain.bin", "", ERROR_UNSUPPORTED, ""},
};

class FileURLTest : public FetchFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileURLTest, Reads) {
    const FileCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.path() + "/plain.bin", "0123456789"));
    ASSERT_TRUE(writeFile(dir.path() + "/a b.bin", "spaced"));
    std::string url = c.url;
    size_t at = url.find("DIR");
    if (at != std::string::npos) url.replace(at, 3, dir.path());
    std::string received;
    Result r;
    do {
        r = fetch(url, c.range);
        // Leaves before bytesOf, which would dereference a null buffer after a failure. The result
        // lives outside the loop so that its error can be compared afterwards.
        if (r.err != OK) break;
        received += bytesOf(r.out);
    } while (mInProgress);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(received, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, FileURLTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FetchPlaylistTest, TheSameManifestAgainIsNotNew) {
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.connect(nginx.url("/ts/manifest.mpd")), OK);
    DASHLiveSessionTestPeer peer(player.session());
    // Starts as true, so the false expected below must have been written by the call. The connect
    // above has already loaded this manifest once.
    bool isNew = true;
    sp<MpdParser> again = DASHLiveSessionTestPeer(player.session()).fetchPlaylist(nginx.url("/ts/manifest.mpd").c_str(), &isNew);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(again, peer.parser());
    player.disconnect();
}

// Bytes that did not parse are not remembered as the last manifest: the
// same bytes again fail again instead of passing for the previous one.
TEST(FetchPlaylistTest, BrokenManifestAgainIsNotTheOldOne) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    // The first rule serves the connect with the intact manifest and is then used up; later
    // requests fall to the second rule and get 100 bytes.
    server.addRule(FaultRule::none("/ts/single.mpd").once());
    server.addRule(FaultRule::truncate("/ts/single.mpd", 100));
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url("/ts/single.mpd")), OK);
    // The second round is the one that matters: had the first failure stored its bytes, the
    // identical reply would count as unchanged and yield the old parser.
    for (int i = 0; i < 2; ++i) {
        bool isNew = false;
        status_t err = OK;
        EXPECT_EQ(DASHLiveSessionTestPeer(player.session()).fetchPlaylist(server.url("/ts/single.mpd").c_str(), &isNew, &err),
                  nullptr);
        EXPECT_EQ(err, ERROR_MALFORMED);
    }
    player.disconnect();
}

}  // namespace
