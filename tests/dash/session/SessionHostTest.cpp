// What a fetcher asks of its session goes through the session's host, which
// holds the session weakly: a fetcher that outlives its session (one still
// handling a message when the player lets the session go) gets the answers
// for no session, never a freed one.
#include <gtest/gtest.h>

#include "foundation/datasource/IMediaHTTPService.h"
#include "tests/dash/session/SessionPeer.h"

using namespace android;

TEST(SessionHostTest, AnswersForTheSessionWhileItLives) {
    sp<DASHLiveSession> session = new DASHLiveSession(new AMessage, IMediaHTTPService::createDefault(), 0, false, 0);
    DASHLiveSessionTestPeer peer(session);
    peer.setDurationUs(30000000);
    sp<FetcherHost> host = peer.host();
    EXPECT_EQ(host->durationUs(), 30000000);
    EXPECT_EQ(host->bufferAheadUs(), peer.bufferAheadUs());
    EXPECT_EQ(host->settings().connectAttempts, peer.settings().connectAttempts);
    DASHStreamTypes::Representation rep;
    rep.bandwidth = 1000;
    host->noteRepresentation(DASHLiveSession::STREAMTYPE_VIDEO, rep);
    DASHLiveSession::Stats stats;
    session->getStats(&stats);
    EXPECT_EQ(stats.current[DASHLiveSession::STREAMTYPE_VIDEO], rep);
}

TEST(SessionHostTest, AFetcherThatOutlivesTheSessionReachesNothing) {
    sp<FetcherHost> host;
    {
        sp<DASHLiveSession> session =
                new DASHLiveSession(new AMessage, IMediaHTTPService::createDefault(), 0, false, 0);
        host = DASHLiveSessionTestPeer(session).host();
    }
    // Nothing more is downloaded, and the notes go nowhere.
    EXPECT_EQ(host->bufferAheadUs(), 0);
    EXPECT_EQ(host->durationUs(), -1);
    AdaptationMeta set;
    set.bandwidths = {1000, 2000};
    EXPECT_EQ(host->getBandwidthIndex(set), 0);
    host->noteWaitingForRoom(true);
    host->noteNotSeekable();
    host->noteRepresentation(DASHLiveSession::STREAMTYPE_AUDIO, DASHStreamTypes::Representation());
}
