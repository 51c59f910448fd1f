// Downloader::fetchManifestAsync, as the live refresh uses it: the MPD
// comes whole over the transfer engine and its end is posted to the
// caller's looper exactly once: the bytes and the URL after redirects, a
// body over the size limit refused, a quit request ending a stalled load at
// once, a cancelled load never answering.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "dash/download/Downloader.h"
#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "foundation/datasource/MediaHTTP.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"

using namespace android;
using namespace dashtest;

namespace {

// Takes the answers on a looper of its own, as the session's does.
class Answers : public AHandler {
public:
    // The answers so far once `count` came or `timeoutMs` passed.
    std::vector<sp<AMessage>> waitFor(size_t count, int64_t timeoutMs) {
        // Running out of time is no error: the caller gets what has come and checks the size
        // itself. The list is copied under the lock because the looper thread may append to it at
        // that moment.
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mAnswers.size() >= count; });
        return mAnswers;
    }

protected:
    // Runs on the looper's thread while the test waits on its own. Messages are kept without a
    // look at their code, so an unexpected one would show up in the counts too.
    void onMessageReceived(const sp<AMessage>& msg) override {
        std::lock_guard<std::mutex> lock(mLock);
        mAnswers.push_back(msg);
        mChanged.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<sp<AMessage>> mAnswers;
};

class ManifestAsyncTest : public ::testing::Test {
protected:
    // The handler is registered before a test asks for a reply(), since a message reaches its
    // looper through the handler it is addressed to.
    void SetUp() override {
        ASSERT_TRUE(mServer.ok());
        mLooper->setName("answers");
        mLooper->start();
        mLooper->registerHandler(mAnswers);
    }
    // Ends the looper's thread before the members are destroyed, so no answer is delivered to a
    // handler on its way out.
    void TearDown() override { mLooper->stop(); }

    // 0 keeps the limit that SessionSettings comes with; a positive number of bytes replaces it.
    sp<Downloader> makeDownloader(int64_t maxManifestBytes = 0) {
        SessionSettings settings;
        if (maxManifestBytes > 0) settings.maxManifestBytes = maxManifestBytes;
        return new Downloader(new MediaHTTP(IMediaHTTPService::createDefault()->makeHTTPConnection()), settings);
    }
    // A new message for each load.
    sp<AMessage> reply() const { return new AMessage('mpdf', mAnswers); }

    FaultServer mServer{fixtureDir()};
    sp<ALooper> mLooper = new ALooper;
    sp<Answers> mAnswers = new Answers;
};

TEST_F(ManifestAsyncTest, TheMpdComesWithTheAddressAfterRedirects) {
    mServer.addRule(FaultRule::redirect("/moved/single.mpd", "/ts/single.mpd"));
    sp<Downloader> downloader = makeDownloader();
    TransferId id = kInvalidTransferId;
    ASSERT_EQ(downloader->fetchManifestAsync(mServer.url("/moved/single.mpd").c_str(), reply(), &id), OK);
    EXPECT_NE(id, kInvalidTransferId);
    std::vector<sp<AMessage>> answers = mAnswers->waitFor(1, 5000);
    ASSERT_EQ(answers.size(), 1u);
    sp<ABuffer> bytes;
    std::string documentUrl, message;
    // The answer is opaque to the test: takeManifest unpacks it and returns the outcome of the
    // load, which is separate from the OK that merely said the load had started.
    ASSERT_EQ(downloader->takeManifest(answers[0], &bytes, &documentUrl, &message), OK) << message;
    const std::string file = readFile(fixtureDir() + "/ts/single.mpd");
    ASSERT_EQ(bytes->size(), file.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), file);
    EXPECT_EQ(documentUrl, mServer.url("/ts/single.mpd")) << "relative URLs count from here";
    EXPECT_EQ(downloader->stats().bytes, static_cast<int64_t>(file.size())) << "counted in the statistics";
    // Asks for two answers in order to see just one: the wait is meant to run out, which costs 200
    // ms on success.
    EXPECT_EQ(mAnswers->waitFor(2, 200).size(), 1u) << "answered once";
}

TEST_F(ManifestAsyncTest, AnMpdOverTheLimitIsRefused) {
    // The limit is 100 bytes and the fixture is longer. The load still starts with OK; the refusal
    // arrives in the answer, with no bytes.
    sp<Downloader> downloader = makeDownloader(100);
    TransferId id = kInvalidTransferId;
    ASSERT_EQ(downloader->fetchManifestAsync(mServer.url("/ts/single.mpd").c_str(), reply(), &id), OK);
    std::vector<sp<AMessage>> answers = mAnswers->waitFor(1, 5000);
    ASSERT_EQ(answers.size(), 1u);
    sp<ABuffer> bytes;
    std::string documentUrl, message;
    EXPECT_EQ(downloader->takeManifest(answers[0], &bytes, &documentUrl, &message), ERROR_MALFORMED);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(mAnswers->waitFor(2, 200).size(), 1u) << "answered once";
}

TEST_F(ManifestAsyncTest, AQuitRequestEndsAStalledLoadAtOnce) {
    mServer.addRule(FaultRule::stall("single.mpd", 10));
    sp<Downloader> downloader = makeDownloader();
    TransferId id = kInvalidTransferId;
    ASSERT_EQ(downloader->fetchManifestAsync(mServer.url("/ts/single.mpd").c_str(), reply(), &id), OK);
    while (mServer.requestCount("single.mpd") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The clock starts once the server has seen the request, so the quit meets a load that is
    // under way and not one still waiting to begin.
    const auto start = std::chrono::steady_clock::now();
    downloader->requestQuit();
    std::vector<sp<AMessage>> answers = mAnswers->waitFor(1, 5000);
    // The wait above would allow 5 seconds; the bound of one second tells an answer caused by the
    // quit from one that came by some slower way.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_EQ(answers.size(), 1u);
    sp<ABuffer> bytes;
    std::string documentUrl, message;
    EXPECT_EQ(downloader->takeManifest(answers[0], &bytes, &documentUrl, &message), WOULD_BLOCK);
    // Until the quit is cleared no load starts.
    TransferId again = kInvalidTransferId;
    // This refusal is the return value itself. A caller that also waited for a message would wait
    // in vain, as the count below confirms.
    EXPECT_EQ(downloader->fetchManifestAsync(mServer.url("/ts/single.mpd").c_str(), reply(), &again), WOULD_BLOCK);
    EXPECT_EQ(mAnswers->waitFor(2, 300).size(), 1u) << "answered once, the refused call not at all";
    downloader->clearQuit();
}

TEST_F(ManifestAsyncTest, ACancelledLoadNeverAnswers) {
    mServer.addRule(FaultRule::stall("single.mpd", 10));
    sp<Downloader> downloader = makeDownloader();
    TransferId id = kInvalidTransferId;
    ASSERT_EQ(downloader->fetchManifestAsync(mServer.url("/ts/single.mpd").c_str(), reply(), &id), OK);
    while (mServer.requestCount("single.mpd") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Cancelling comes before the quit on purpose. In the test above a quit makes a pending load
    // answer with WOULD_BLOCK, so a load still on the books would give itself away here.
    downloader->cancelManifest(id);
    // A quit request afterwards has nothing to end either.
    downloader->requestQuit();
    // One wait covers both the cancel and the quit. Silence can be shown only by letting the time
    // pass, here half a second.
    EXPECT_TRUE(mAnswers->waitFor(1, 500).empty());
    downloader->clearQuit();
}

}  // namespace
