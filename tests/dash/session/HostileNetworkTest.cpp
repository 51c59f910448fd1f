// Networks that fail a segment or the MPD, played through the public API as
// a player plays: every fault of the table on every presentation ends with
// the units of a clean play (same MD5 at the same time), except the span of
// a segment lost for good, which is marked "skipped" and reported; nothing
// takes minutes, and a stuck request of one stream holds up no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "support/FaultServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

using Clock = std::chrono::steady_clock;

// Quick retries and stall detection, so that a case takes seconds; the
// bandwidth capped below the higher video representation, so that a clean
// play and a faulty one fetch the same segments.
class HostileNetworkTest : public ::testing::Test {
protected:
    ScopedSetting mStall{"media.http.retry.media.stall-ms", "400"};
    ScopedSetting mBackoff{"media.http.retry.media.backoff-ms", "50"};
    ScopedSetting mBackoffMax{"media.http.retry.media.backoff-max-ms", "100"};
    ScopedSetting mInitStall{"media.http.retry.init.stall-ms", "400"};
    ScopedSetting mInitBackoff{"media.http.retry.init.backoff-ms", "50"};
    ScopedSetting mCap{"media.httplive.max-bw", "50000"};
};

struct Presentation {
    const char* name;
    const char* root;      // "samples" or "fixtures": the folder served
    const char* mpd;       // path of the MPD under it
    const char* faulted;   // suffix of the path of the video segment broken
    int64_t rangeFirst;    // its byte range in a file of ranges, -1 for none
    int64_t rangeLast;
    int64_t segmentStartUs;  // the span it covers on the timeline
    int64_t segmentEndUs;
};

// The second video segment of each (2 s to 4 s): the lower representation
// of the fMP4 ladder, the one of the TS presentation (audio and video in
// one), the byte range of the SegmentList presentation's lower one.
const Presentation kPresentations[] = {
    {"Fmp4", "samples", "/template-number/manifest.mpd", "/chunk-stream1-00002.m4s", -1, -1, 2000000, 4000000},
    {"TransportStream", "fixtures", "/ts/single.mpd", "/ts/rep0-1.ts", -1, -1, 2000000, 4000000},
    {"ByteRanges", "samples", "/segment-list/manifest.mpd", "/manifest-stream1.mp4", 12657, 25435, 2000000,
     4000000},
};

enum class Outcome {
    kWhole,    // the play equals the clean one
    kSkipped,  // the faulted segment is missing, marked and reported
    // A body shorter than its announced length fails the segment although
    // every byte came: what was parsed of it plays, the rest is marked.
    kAtMostSkipped,
};

struct FaultCase {
    const char* name;
    FaultRule (*rule)(const std::string& suffix);
    Outcome outcome;
    const char* reason;  // in the stream error's message, for kSkipped
};

const FaultCase kFaults[] = {
    {"NotFoundOnce", [](const std::string& s) { return FaultRule::notFound(s).once(); }, Outcome::kWhole, ""},
    {"NotFoundAlways", [](const std::string& s) { return FaultRule::notFound(s); }, Outcome::kSkipped,
     "HTTP 404 after 3 tries, skipped"},
    {"ServerErrorOnce", [](const std::string& s) { return FaultRule::statusCode(s, 500).once(); },
     Outcome::kWhole, ""},
    {"ServerErrorAlways", [](const std::string& s) { return FaultRule::statusCode(s, 500); }, Outcome::kSkipped,
     "HTTP 500 after 3 tries, skipped"},
    {"ForbiddenAlways", [](const std::string& s) { return FaultRule::statusCode(s, 403); }, Outcome::kSkipped,
     "HTTP 403"},
    {"ResetOnce", [](const std::string& s) { return FaultRule::resetAfter(s, 1000).once(); }, Outcome::kWhole,
     ""},
    {"StallOnce", [](const std::string& s) { return FaultRule::stall(s, 1000).once(); }, Outcome::kWhole, ""},
    {"StallAlways", [](const std::string& s) { return FaultRule::stall(s, 1000); }, Outcome::kSkipped,
     ", skipped"},
    {"SlowAlways", [](const std::string& s) { return FaultRule::throttle(s, 1000); }, Outcome::kSkipped,
     ", skipped"},
    {"LongLengthOnce", [](const std::string& s) { return FaultRule::longLength(s, 1000).once(); },
     Outcome::kAtMostSkipped, ", skipped"},
    {"LongLengthAlways", [](const std::string& s) { return FaultRule::longLength(s, 1000); },
     Outcome::kAtMostSkipped, ", skipped"},
    {"RedirectLoop", [](const std::string& s) { return FaultRule::redirect(s, s.substr(s.rfind('/') + 1)); },
     Outcome::kSkipped, ", skipped"},
};

std::string rootOf(const Presentation& p) {
    return std::string(p.root) == "samples" ? samplesDir() : fixtureDir();
}

struct Played {
    PlayedTrack audio, video;
    std::vector<Notification> notifications;
    int64_t wallUs = 0;
};

Played play(const Presentation& p, const std::vector<FaultRule>& rules, FaultServer* server) {
    for (const FaultRule& rule : rules) server->addRule(rule);
    Played out;
    TestPlayer player;
    auto start = Clock::now();
    EXPECT_EQ(player.connect(server->url(p.mpd)), OK) << p.name;
    player.start();
    EXPECT_TRUE(player.waitForEnd()) << p.name;
    out.wallUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    // A stream error travels through the session's looper and may come
    // after the last unit: one for each marked loss is waited for.
    auto lossMarkers = [](const PlayedTrack& track) {
        return std::count_if(track.markers.begin(), track.markers.end(),
                             [](const auto& m) { return !m.loss.empty(); });
    };
    const size_t losses = std::max(lossMarkers(player.audio()), lossMarkers(player.video()));
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
        const std::vector<Notification> seen = player.notifications();
        const size_t errors = std::count_if(seen.begin(), seen.end(), [](const Notification& n) {
            return n.what == DASHLiveSession::kWhatStreamError;
        });
        if (errors >= losses) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player.disconnect();
    out.audio = player.audio();
    out.video = player.video();
    out.notifications = player.notifications();
    return out;
}

// One clean play per presentation, made once.
const Played& cleanPlay(const Presentation& p) {
    static std::map<std::string, Played> plays;
    auto found = plays.find(p.name);
    if (found != plays.end()) return found->second;
    FaultServer server(rootOf(p));
    EXPECT_TRUE(server.ok());
    return plays[p.name] = play(p, {}, &server);
}

// Every unit of `track` is the clean play's unit at its time (same bytes),
// none twice; the clean units it lacks lie in [fromUs, toUs) and are
// announced by a "skipped" marker right where they are missing. Returns
// how many are missing.
size_t expectCleanExceptSkipped(const PlayedTrack& track, const PlayedTrack& clean, int64_t fromUs, int64_t toUs,
                                const std::string& what) {
    // Spans count from the first unit (transport streams do not start at
    // 0); a transport segment's audio frames do not end exactly at its end.
    constexpr int64_t kSlackUs = 100000;
    if (!clean.units.empty()) {
        fromUs += clean.units.front().timeUs - kSlackUs;
        toUs += clean.units.front().timeUs + kSlackUs;
    }
    std::map<int64_t, const PlayedUnit*> byTime;
    for (const PlayedUnit& unit : clean.units) byTime[unit.timeUs] = &unit;
    size_t next = 0;  // in clean.units
    size_t missing = 0;
    for (size_t i = 0; i < track.units.size(); ++i) {
        const PlayedUnit& unit = track.units[i];
        auto it = byTime.find(unit.timeUs);
        if (it == byTime.end()) {
            ADD_FAILURE() << what << ": unit at " << unit.timeUs << " us is not in the clean play";
            return missing;
        }
        EXPECT_TRUE(it->second->data == unit.data) << what << ": unit at " << unit.timeUs << " us differs";
        size_t at = static_cast<size_t>(it->second - clean.units.data());
        if (at < next) {
            ADD_FAILURE() << what << ": unit at " << unit.timeUs << " us came twice or out of order";
            return missing;
        }
        if (at > next) {
            missing += at - next;
            EXPECT_GE(clean.units[next].timeUs, fromUs) << what << ": lost before the faulted segment";
            EXPECT_LE(clean.units[at - 1].timeUs, toUs) << what << ": lost after the faulted segment";
            bool marked = std::any_of(track.markers.begin(), track.markers.end(), [&](const auto& m) {
                return m.loss == "skipped" && m.beforeUnit == i;
            });
            EXPECT_TRUE(marked) << what << ": no \"skipped\" marker before the unit at " << unit.timeUs << " us";
        }
        next = at + 1;
    }
    EXPECT_EQ(next, clean.units.size()) << what << ": the end is missing";
    return missing;
}

size_t lossMarkers(const PlayedTrack& track) {
    return std::count_if(track.markers.begin(), track.markers.end(), [](const auto& m) { return !m.loss.empty(); });
}

void PrintTo(const Presentation& p, std::ostream* os) {
    *os << p.name;
}
void PrintTo(const FaultCase& f, std::ostream* os) {
    *os << f.name;
}

class FaultTableTest : public HostileNetworkTest,
                       public ::testing::WithParamInterface<std::tuple<Presentation, FaultCase>> {};

TEST_P(FaultTableTest, PlaysLikeACleanPlayExceptAMarkedSkippedSegment) {
    const Presentation& p = std::get<0>(GetParam());
    const FaultCase& f = std::get<1>(GetParam());
    const Played& clean = cleanPlay(p);
    ASSERT_FALSE(clean.video.units.empty());
    FaultServer server(rootOf(p));
    ASSERT_TRUE(server.ok());
    FaultRule rule = f.rule(p.faulted);
    if (p.rangeFirst >= 0) rule = rule.inRange(p.rangeFirst, p.rangeLast);
    const Played faulty = play(p, {rule}, &server);

    EXPECT_LT(faulty.wallUs, 30000000) << "a fault costs seconds, not minutes";
    EXPECT_EQ(faulty.video.finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(faulty.audio.finalStatus, ERROR_END_OF_STREAM);
    const size_t videoMissing =
            expectCleanExceptSkipped(faulty.video, clean.video, p.segmentStartUs, p.segmentEndUs, "video");
    const size_t audioMissing =
            expectCleanExceptSkipped(faulty.audio, clean.audio, p.segmentStartUs, p.segmentEndUs, "audio");
    std::vector<Notification> errors;
    for (const Notification& n : faulty.notifications) {
        if (n.what == DASHLiveSession::kWhatStreamError) errors.push_back(n);
        EXPECT_NE(n.what, DASHLiveSession::kWhatError) << "no fatal error: " << n.err;
    }
    if (f.outcome == Outcome::kWhole) {
        EXPECT_EQ(videoMissing, 0u);
        EXPECT_EQ(lossMarkers(faulty.video), 0u);
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().message);
        return;
    }
    if (f.outcome == Outcome::kAtMostSkipped && errors.empty()) {
        EXPECT_EQ(videoMissing + audioMissing, 0u);
        return;
    }
    if (f.outcome == Outcome::kSkipped) {
        EXPECT_GT(videoMissing, 0u) << "the faulted segment is skipped";
    }
    // Audio shares the segments only in the transport stream.
    if (std::string(p.name) != "TransportStream") {
        EXPECT_EQ(audioMissing, 0u);
    }
    ASSERT_EQ(errors.size(), 1u);
    // The stream of the faulted segment: in a transport stream both.
    const int32_t mask = std::string(p.name) == "TransportStream"
                                 ? DASHLiveSession::STREAMTYPE_VIDEO | DASHLiveSession::STREAMTYPE_AUDIO
                                 : DASHLiveSession::STREAMTYPE_VIDEO;
    EXPECT_EQ(errors[0].stream, mask);
    const std::string file = std::string(p.faulted).substr(std::string(p.faulted).rfind('/') + 1);
    EXPECT_NE(errors[0].message.find(file), std::string::npos) << errors[0].message;
    EXPECT_NE(errors[0].message.find(f.reason), std::string::npos) << errors[0].message;
    EXPECT_EQ(errors[0].message.find("127.0.0.1"), std::string::npos) << "the URL shortened: " << errors[0].message;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTableTest,
                         ::testing::Combine(::testing::ValuesIn(kPresentations), ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// While the video request hangs, the audio stream's segments are still
// fetched: downloads do not wait for each other.
TEST_F(HostileNetworkTest, StuckVideoRequestDoesNotHoldUpAudio) {
    ScopedSetting stall("media.http.retry.media.stall-ms", "1500");
    ScopedSetting attempts("media.http.retry.media.attempts", "2");
    const Presentation& p = kPresentations[0];
    FaultServer server(rootOf(p));
    ASSERT_TRUE(server.ok());
    const Played faulty = play(p, {FaultRule::stall(p.faulted, 1000)}, &server);
    int64_t stuckFromUs = -1, stuckToUs = -1;
    std::vector<int64_t> audioAtUs;
    const std::string faulted = p.faulted;
    for (const SeenRequest& seen : server.requests()) {
        const bool stuck = seen.path.size() >= faulted.size() &&
                           seen.path.compare(seen.path.size() - faulted.size(), faulted.size(), faulted) == 0;
        if (seen.path.find("chunk-stream1-") != std::string::npos) {
            if (stuck && stuckFromUs < 0) stuckFromUs = seen.atUs;
            if (!stuck && stuckFromUs >= 0 && stuckToUs < 0) stuckToUs = seen.atUs;
        }
        if (seen.path.find("chunk-stream2-") != std::string::npos) audioAtUs.push_back(seen.atUs);
    }
    ASSERT_GT(stuckFromUs, 0);
    ASSERT_GT(stuckToUs, stuckFromUs);
    EXPECT_GE(stuckToUs - stuckFromUs, 2000000) << "the video request was stuck for two stall times";
    const size_t duringStall = std::count_if(audioAtUs.begin(), audioAtUs.end(),
                                             [&](int64_t at) { return at > stuckFromUs && at < stuckToUs; });
    EXPECT_GE(duringStall, 1u) << "audio segments were fetched while video was stuck";
    EXPECT_EQ(faulty.audio.finalStatus, ERROR_END_OF_STREAM);
}


// ---- Two representations ------------------------------------------------------

// Every time of the clean play is played, and a time comes again only after
// a marker of lost media (the segment fetched anew from another
// representation after part of it played).
void expectEveryTimeInOrder(const PlayedTrack& track, const PlayedTrack& clean, const std::string& what) {
    std::vector<int64_t> wanted;
    for (const PlayedUnit& unit : clean.units) wanted.push_back(unit.timeUs);
    std::vector<int64_t> got;
    int64_t newest = INT64_MIN;
    for (size_t i = 0; i < track.units.size(); ++i) {
        const int64_t t = track.units[i].timeUs;
        const bool afterLossMarker = std::any_of(track.markers.begin(), track.markers.end(), [&](const auto& m) {
            return !m.loss.empty() && m.beforeUnit == i;
        });
        if (t <= newest && !afterLossMarker) {
            ADD_FAILURE() << what << ": time " << t << " us again without a marker";
        }
        if (t > newest || afterLossMarker) newest = t;
        got.push_back(t);
    }
    std::sort(got.begin(), got.end());
    got.erase(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(got, wanted) << what << ": every time of the clean play, once the repeats are removed";
}

class RepresentationFallbackTest : public ::testing::Test {
protected:
    ScopedSetting mStall{"media.http.retry.media.stall-ms", "400"};
    ScopedSetting mBackoff{"media.http.retry.media.backoff-ms", "50"};
    ScopedSetting mInitBackoff{"media.http.retry.init.backoff-ms", "50"};
};

// The higher representation's third segment comes at 2 KB/s: it cannot
// arrive before the buffer runs dry, so it is abandoned and the same
// segment comes from the lower representation, at once.
TEST_F(RepresentationFallbackTest, TooSlowSegmentComesFromTheLowerRepresentation) {
    ScopedSetting stall("media.http.retry.media.stall-ms", "3000");  // it is slow, not stalled
    const Presentation& p = kPresentations[0];
    FaultServer server(rootOf(p));
    ASSERT_TRUE(server.ok());
    const Played faulty = play(p, {FaultRule::throttle("/chunk-stream0-00003.m4s", 2000)}, &server);
    ASSERT_GE(server.requestCount("/chunk-stream0-00003.m4s"), 1u) << "the higher one was chosen";
    EXPECT_LT(faulty.wallUs, 10000000) << "not the 18 s the slow answer would take";
    EXPECT_EQ(server.requestCount("/chunk-stream1-00003.m4s"), 1u) << "the segment from the lower one";
    EXPECT_EQ(faulty.video.finalStatus, ERROR_END_OF_STREAM);
    for (const Notification& n : faulty.notifications) EXPECT_NE(n.what, DASHLiveSession::kWhatError);
    ScopedSetting cap("media.httplive.max-bw", "50000");
    FaultServer cleanServer(rootOf(p));
    const Played clean = play(p, {}, &cleanServer);
    expectEveryTimeInOrder(faulty.video, clean.video, "video");
    EXPECT_EQ(faulty.audio.units.size(), clean.audio.units.size());
}

// The lower representation's initialization segment is missing: the
// higher one plays instead, whole.
TEST_F(RepresentationFallbackTest, MissingInitializationTriesTheOtherRepresentation) {
    const Presentation& p = kPresentations[0];
    ScopedSetting cap("media.httplive.max-bw", "50000");  // the lower one by bandwidth
    FaultServer server(rootOf(p));
    ASSERT_TRUE(server.ok());
    const Played faulty = play(p, {FaultRule::notFound("/init-stream1.m4s")}, &server);
    EXPECT_EQ(faulty.video.finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(server.requestCount("/init-stream1.m4s"), 3u) << "its tries, once";
    EXPECT_EQ(server.requestCount("/chunk-stream1-00001.m4s"), 0u);
    RefTables high = loadTables("template-number", "0");
    ASSERT_FALSE(high.video.empty());
    ASSERT_EQ(faulty.video.units.size(), high.video.size());
    PlayedTrack video = faulty.video;
    video.units[0] = withoutLeadingParameterSets(video.units[0]);
    EXPECT_EQ(compareUnits(video.units, 0, video.units.size(), high.video, 0, true, "video"), 0u);
}

// Both initialization segments are missing: the stream ends with the
// error, naming the URL; the audio stream plays on to its end.
TEST_F(RepresentationFallbackTest, NoInitializationAtAllEndsTheStream) {
    const Presentation& p = kPresentations[0];
    FaultServer server(rootOf(p));
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::notFound("/init-stream0.m4s"));
    const Played faulty = play(p, {FaultRule::notFound("/init-stream1.m4s")}, &server);
    EXPECT_EQ(faulty.video.finalStatus, 404);
    EXPECT_EQ(faulty.audio.finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(server.requestCount("/init-stream0.m4s"), 3u);
    EXPECT_EQ(server.requestCount("/init-stream1.m4s"), 3u);
    bool named = false;
    for (const Notification& n : faulty.notifications) {
        // The last one tried.
        named |= n.what == DASHLiveSession::kWhatStreamError &&
                 n.message.find("init segment .../init-stream") != std::string::npos &&
                 n.message.find(".m4s: HTTP 404 after 3 tries") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

// ---- Control while a transfer is in flight ----------------------------------

// A pause cancels the transfer in flight; the resume fetches the rest from
// the byte reached: nothing lost, nothing fed twice.
TEST_F(HostileNetworkTest, PauseMidSegmentResumesFromTheByteReached) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::throttle("/ts/rep0-1.ts", 100000).once());
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url("/ts/single.mpd")), OK);
    player.start();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (server.requestCount("rep0-1.ts") == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    player.session()->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.session()->start();
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    RefTables tables = loadTables("ts", "0");
    expectSameUnits(player.video(), tables.video, false, "video");
    expectSameUnits(player.audio(), tables.audio, false, "audio");
    std::vector<std::string> ranges;
    for (const SeenRequest& seen : server.requests()) {
        if (seen.path == "/ts/rep0-1.ts") ranges.push_back(seen.range);
    }
    ASSERT_EQ(ranges.size(), 2u) << "cut by the pause, then the rest";
    EXPECT_TRUE(ranges[0].empty());
    ASSERT_EQ(ranges[1].rfind("bytes=", 0), 0u);
    EXPECT_GT(std::stoll(ranges[1].substr(6)), 0) << ranges[1];
}

// ---- The MPD at the connection ------------------------------------------------

struct MpdFault {
    const char* name;
    FaultRule rule;
    bool connects;        // the load succeeds in the end
    size_t minRequests;   // MPD requests made, at least and at most
    size_t maxRequests;
    const char* reason;   // in the preparation failure's message
};

const MpdFault kMpdFaults[] = {
    {"Unauthorized401", FaultRule::statusCode(".mpd", 401), false, 1, 1, "HTTP 401"},
    {"Forbidden403", FaultRule::statusCode(".mpd", 403), false, 1, 1, "HTTP 403"},
    {"Gone410", FaultRule::statusCode(".mpd", 410), false, 1, 1, "HTTP 410"},
    {"ServerErrorAlways", FaultRule::statusCode(".mpd", 500), false, 2, 5, "HTTP 500"},
    {"ServerErrorOnce", FaultRule::statusCode(".mpd", 500).once(), true, 2, 2, ""},
    {"StallOnce", FaultRule::stall(".mpd", 100).once(), true, 2, 2, ""},
    {"RedirectLoop", FaultRule::redirect(".mpd", "single.mpd"), false, 1, 8, "single.mpd"},
};

void PrintTo(const MpdFault& f, std::ostream* os) {
    *os << f.name;
}

class MpdFaultTest : public ::testing::TestWithParam<MpdFault> {
protected:
    // The whole load gives up after 1.5 s here (60 s by default).
    ScopedSetting mDeadline{"media.http.retry.mpd.deadline-ms", "1500"};
    ScopedSetting mStall{"media.http.retry.mpd.stall-ms", "300"};
    ScopedSetting mBackoff{"media.http.retry.mpd.backoff-ms", "100"};
    ScopedSetting mBackoffMax{"media.http.retry.mpd.backoff-max-ms", "400"};
};

TEST_P(MpdFaultTest, FailsAtOnceOrByTheDeadlineNamingTheURLAndStatus) {
    const MpdFault& f = GetParam();
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(f.rule);
    TestPlayer player;
    const auto start = Clock::now();
    const status_t err = player.connect(server.url("/ts/single.mpd"));
    const auto took = Clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5)) << "within the deadline, with room for a slow machine";
    const size_t requests = server.requestCount(".mpd");
    EXPECT_GE(requests, f.minRequests);
    EXPECT_LE(requests, f.maxRequests);
    if (f.connects) {
        EXPECT_EQ(err, OK);
        return;
    }
    EXPECT_EQ(err, ERROR_IO);
    if (f.maxRequests == 1) {
        EXPECT_LT(took, std::chrono::milliseconds(1000)) << "a permanent answer is not retried";
    }
    std::vector<Notification> seen = player.notifications();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].what, DASHLiveSession::kWhatPreparationFailed);
    EXPECT_NE(seen[0].message.find("MPD"), std::string::npos) << seen[0].message;
    EXPECT_NE(seen[0].message.find("single.mpd"), std::string::npos) << seen[0].message;
    EXPECT_NE(seen[0].message.find(f.reason), std::string::npos) << seen[0].message;
}

INSTANTIATE_TEST_SUITE_P(Mpd, MpdFaultTest, ::testing::ValuesIn(kMpdFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
