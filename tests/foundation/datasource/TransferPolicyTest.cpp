// The transfer engine's retry rules, settings and messages.
#include <gtest/gtest.h>

#include "foundation/Properties.h"
#include "foundation/datasource/RetryPolicy.h"
#include "foundation/datasource/TransferMeter.h"
#include "foundation/datasource/TransferText.h"

namespace android {
namespace {

TEST(TransferPolicyTest, HTTPStatusesSplitIntoTransientAndPermanent) {
    struct Case {
        long code;
        bool retryNotFound;
        status_t status;
        bool transient;
    };
    const Case cases[] = {
        {404, false, 404, false},
        {404, true, 404, true},
        {408, false, ERROR_IO, true},
        {429, false, ERROR_IO, true},
        {500, false, ERROR_IO, true},
        {503, false, ERROR_IO, true},
        {599, false, ERROR_IO, true},
        {400, false, ERROR_IO, false},
        {401, true, ERROR_IO, false},
        {403, true, ERROR_IO, false},
        {410, true, ERROR_IO, false},
        {412, false, ERROR_OUT_OF_RANGE, false},
        {416, false, ERROR_OUT_OF_RANGE, false},
        {304, false, ERROR_IO, false},
    };
    for (const Case& c : cases) {
        AttemptFailure f = classifyHTTPStatus(c.code, c.retryNotFound);
        EXPECT_EQ(c.status, f.status) << c.code;
        EXPECT_EQ(c.transient, f.transient) << c.code;
        EXPECT_EQ(TransferFailure::kHTTPStatus, f.failure) << c.code;
        EXPECT_EQ(c.code, f.httpStatus);
        EXPECT_EQ("HTTP " + std::to_string(c.code), f.detail);
    }
}

TEST(TransferPolicyTest, NetworkFailuresSplitIntoTransientAndPermanent) {
    struct Case {
        CURLcode code;
        TransferFailure failure;
        bool transient;
    };
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, TransferFailure::kNetwork, true},
        {CURLE_RECV_ERROR, TransferFailure::kNetwork, true},
        {CURLE_GOT_NOTHING, TransferFailure::kNetwork, true},
        {CURLE_PARTIAL_FILE, TransferFailure::kShortBody, true},
        {CURLE_OPERATION_TIMEDOUT, TransferFailure::kNetwork, true},
        {CURLE_TOO_MANY_REDIRECTS, TransferFailure::kRedirects, false},
        {CURLE_UNSUPPORTED_PROTOCOL, TransferFailure::kUnsupportedScheme, false},
        {CURLE_PEER_FAILED_VERIFICATION, TransferFailure::kTLS, false},
        {CURLE_SSL_CONNECT_ERROR, TransferFailure::kTLS, false},
        {CURLE_WEIRD_SERVER_REPLY, TransferFailure::kMalformed, false},
    };
    for (const Case& c : cases) {
        AttemptFailure f = classifyCurlResult(c.code, "why");
        EXPECT_EQ(c.failure, f.failure) << c.code;
        EXPECT_EQ(c.transient, f.transient) << c.code;
        EXPECT_NE(std::string::npos, f.detail.find("(why)")) << f.detail;
    }
}

TEST(TransferPolicyTest, BackoffDoublesUpToItsCapAndJitterOnlyShortens) {
    RetryRule rule;
    rule.backoffMs = 100;
    rule.backoffMaxMs = 700;
    EXPECT_EQ(100, backoffMs(rule, 1, 0, 0.9));
    EXPECT_EQ(200, backoffMs(rule, 2, 0, 0.9));
    EXPECT_EQ(400, backoffMs(rule, 3, 0, 0.9));
    EXPECT_EQ(700, backoffMs(rule, 4, 0, 0.9));
    EXPECT_EQ(700, backoffMs(rule, 60, 0, 0.9));
    EXPECT_EQ(400, backoffMs(rule, 3, 50, 0.0));
    EXPECT_EQ(201, backoffMs(rule, 3, 50, 0.999999));  // never below half
    EXPECT_EQ(300, backoffMs(rule, 3, 50, 0.5));
    rule.backoffMs = 0;
    EXPECT_EQ(0, backoffMs(rule, 5, 50, 0.5));
}

TEST(TransferPolicyTest, SettingsComeFromProperties) {
    property_set("media.http.retry.media.attempts", "7");
    property_set("media.http.retry.mpd.deadline-ms", "1234");
    property_set("media.http.retry.clock.stall-ms", "0");  // refused: would never stall
    property_set("media.http.retry.init.backoff-ms", "900");
    property_set("media.http.retry.init.backoff-max-ms", "100");  // raised to the pause
    property_set("media.http.retry.jitter-percent", "101");       // out of range
    property_set("media.http.max-redirects", "3");
    TransferSettings s = TransferSettings::fromProperties();
    EXPECT_EQ(7, s.rule(TransferKind::kMedia).attempts);
    EXPECT_EQ(1234, s.rule(TransferKind::kMPD).deadlineMs);
    EXPECT_EQ(TransferSettings().rule(TransferKind::kClock).stallMs, s.rule(TransferKind::kClock).stallMs);
    EXPECT_EQ(900, s.rule(TransferKind::kInit).backoffMs);
    EXPECT_EQ(900, s.rule(TransferKind::kInit).backoffMaxMs);
    EXPECT_EQ(TransferSettings().jitterPercent, s.jitterPercent);
    EXPECT_EQ(3, s.maxRedirects);
    EXPECT_EQ(TransferSettings().rule(TransferKind::kIndex).attempts, s.rule(TransferKind::kIndex).attempts);
    for (const char* key : {"media.http.retry.media.attempts", "media.http.retry.mpd.deadline-ms",
                            "media.http.retry.clock.stall-ms", "media.http.retry.init.backoff-ms",
                            "media.http.retry.init.backoff-max-ms", "media.http.retry.jitter-percent",
                            "media.http.max-redirects"}) {
        property_set(key, nullptr);
    }
}

TEST(TransferPolicyTest, TheMPDGivesUpWithinAMinuteByDefault) {
    TransferSettings s;
    EXPECT_GT(s.rule(TransferKind::kMPD).deadlineMs, 0);
    EXPECT_LE(s.rule(TransferKind::kMPD).deadlineMs, 60000);
    for (const RetryRule& r : s.rules) {
        EXPECT_GE(r.attempts, 1);
        EXPECT_GT(r.stallMs, 0);
    }
}

TEST(TransferPolicyTest, MessagesNameTheResourceWithoutCredentials) {
    EXPECT_EQ("http://host/a/b.m4s", urlWithoutCredentials("http://user:secret@host/a/b.m4s"));
    EXPECT_EQ("http://host/a@b", urlWithoutCredentials("http://host/a@b"));
    EXPECT_EQ("http://host", urlWithoutCredentials("http://u:p@host"));
    EXPECT_EQ(".../chunk-stream0-00005.m4s", shortURLName("https://u:p@cdn/live/chunk-stream0-00005.m4s?token=x"));
    EXPECT_EQ("http://host/", shortURLName("http://u:p@host/"));
    EXPECT_EQ("http://host", shortURLName("http://host"));
    EXPECT_EQ("segment .../chunk-stream0-00005.m4s: HTTP 404 after 3 tries",
              transferFailureMessage(TransferKind::kMedia, "http://h/live/chunk-stream0-00005.m4s", "HTTP 404", 3));
    EXPECT_EQ("MPD .../live.mpd: HTTP 403 after 1 try",
              transferFailureMessage(TransferKind::kMPD, "http://u:pw@h/live.mpd", "HTTP 403", 1));
}

TEST(TransferPolicyTest, MeterLeavesOutTheOriginsPausesOnAGrowingBody) {
    // 1000 bytes every 10 ms in bursts, with 500 ms pauses between bursts.
    TransferMeter growing(50 * 1000);
    TransferMeter fixed(50 * 1000);
    growing.startInterval(0, /*lengthKnown=*/false);
    fixed.startInterval(0, /*lengthKnown=*/true);
    int64_t t = 0;
    for (int burst = 0; burst < 3; ++burst) {
        t += 500 * 1000;
        for (int i = 0; i < 5; ++i) {
            t += 10 * 1000;
            growing.addBytes(t, 1000);
            fixed.addBytes(t, 1000);
        }
    }
    // Each burst: the first arrival ends a pause and is left out.
    EXPECT_EQ(3 * 4 * 10 * 1000, growing.activeUs());
    EXPECT_EQ(3 * 4 * 1000, growing.activeBytes());
    EXPECT_DOUBLE_EQ(100000.0, growing.bytesPerSecond(1));
    EXPECT_EQ(t, fixed.activeUs());
    EXPECT_EQ(15000, fixed.activeBytes());
    EXPECT_EQ(-1, growing.bytesPerSecond(10 * 1000 * 1000));
}

}  // namespace
}  // namespace android
