#pragma once
// A fetcher's owner for the tests of a fetcher of their own: the settings
// and answers a session would give, and what the fetcher told it.
#include <cstdint>
#include <utility>
#include <vector>

#include "dash/download/Downloader.h"
#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "dash/fetcher/FetcherHost.h"
#include "foundation/AMessage.h"
#include "foundation/datasource/MediaHTTP.h"

namespace dashtest {

class FakeHost : public android::FetcherHost {
public:
    using Representation = android::DASHStreamTypes::Representation;

    android::SessionSettings settings() const override { return mSettings; }
    int64_t bufferAheadUs() const override { return mSettings.bufferAheadUs; }
    int64_t durationUs() const override { return mDurationUs; }
    int32_t getBandwidthIndex(const android::AdaptationMeta&) override { return mBandwidthIndex; }
    void noteNotSeekable() override { mNotSeekable = true; }
    void noteWaitingForRoom(bool waiting) override { mWaiting += waiting ? 1 : -1; }
    void noteRepresentation(uint32_t streamMask, const Representation& rep) override {
        mRepresentations.emplace_back(streamMask, rep);
    }

    android::SessionSettings mSettings;
    int64_t mDurationUs = -1;
    int32_t mBandwidthIndex = 0;
    bool mNotSeekable = false;
    int32_t mWaiting = 0;
    std::vector<std::pair<uint32_t, Representation>> mRepresentations;
};

// A downloader with a connection of its own (nothing is connected until a
// download asks).
inline android::sp<android::Downloader> makeDownloader() {
    return new android::Downloader(new android::MediaHTTP(nullptr), android::SessionSettings());
}

// A fetcher of the test's own, never registered on a looper, with `host`.
inline android::sp<android::DASHPlaylistFetcher> makeFetcher(const android::sp<FakeHost>& host,
                                                             const char* masterUrl) {
    return new android::DASHPlaylistFetcher(new android::AMessage, host, makeDownloader(), 0, masterUrl, 0);
}

}  // namespace dashtest
