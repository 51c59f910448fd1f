/*
 * Keeps measured download rates in one table keyed by representation and answers what rate to
 * expect for one of them. note() adds a sample, noteAbandoned() first wipes the stream's entries,
 * and estimate() tries the representation itself, then the latest entry of its set, then of its
 * stream. Each key starts with its stream, so the stream can be read back from the key alone.
 */
#include "dash/download/BandwidthEstimates.h"

#include <algorithm>

namespace android {

namespace {

// Between the stream and the representation's identity in a key.
constexpr char kStreamEnd = '#';

}  // namespace

// Stream type 2, video/mp4, index 3, avc1 at 1920x1080 gives "2:video/mp4#3|avc1|1920x1080".
std::string BandwidthEstimates::keyOf(const RepParams& rep) {
    std::string mime = rep.mimeType;
    // streamOf() cuts at the first '#', so one inside the MIME type would shorten the stream's
    // name.
    std::replace(mime.begin(), mime.end(), kStreamEnd, '_');
    return std::to_string(rep.streamType) + ":" + mime + kStreamEnd + std::to_string(rep.repIndex) + "|" +
           rep.codecs + "|" + std::to_string(rep.width) + "x" + std::to_string(rep.height);
}

std::string BandwidthEstimates::streamOf(const std::string& key) {
    return key.substr(0, key.find(kStreamEnd));
}

void BandwidthEstimates::note(const std::string& key, int64_t bytes, int64_t us, int64_t nowUs) {
    if (key.empty() || bytes <= 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    std::unique_ptr<History>& history = mHistory[key];
    if (history == nullptr) history = std::make_unique<History>();
    // At least 1 µs, so a transfer timed as zero does not reach the estimator with a zero
    // duration.
    history->rate.addSample(bytes, std::max<int64_t>(us, 1));
    history->lastUs = nowUs;
    history->order = ++mOrder;
}

void BandwidthEstimates::noteAbandoned(const std::string& key, int64_t bytes, int64_t us, int64_t nowUs) {
    if (key.empty()) return;
    {
        // Scoped, because note() below locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mLock);
        const std::string stream = streamOf(key);
        for (auto it = mHistory.begin(); it != mHistory.end();) {
            it = streamOf(it->first) == stream ? mHistory.erase(it) : std::next(it);
        }
    }
    // Even a transfer that brought nothing says the rate is low, not unknown.
    note(key, std::max<int64_t>(bytes, 1), us, nowUs);
}

bool BandwidthEstimates::freshLocked(const std::string& key, int64_t nowUs, int32_t* bps) const {
    const auto it = mHistory.find(key);
    // A sample exactly kFreshUs (30 s) old still counts.
    if (it == mHistory.end() || nowUs - it->second->lastUs > kFreshUs) return false;
    return it->second->rate.estimate(bps);
}

BandwidthEstimates::Basis BandwidthEstimates::estimate(const AdaptationMeta& set, size_t index, int64_t nowUs,
                                                       int32_t* bps) const {
    if (index >= set.repParams.size()) return Basis::kNone;
    const std::string key = keyOf(set.repParams[index]);
    std::lock_guard<std::mutex> lock(mLock);
    if (freshLocked(key, nowUs, bps)) return Basis::kRepresentation;
    // The stream's path: its representation fetched last, of this set
    // first (the same BaseURLs), else of any set of the stream.
    const History* latest = nullptr;
    for (const RepParams& rep : set.repParams) {
        const auto it = mHistory.find(keyOf(rep));
        if (it == mHistory.end() || nowUs - it->second->lastUs > kFreshUs) continue;
        // The order rises with every sample, so it ranks entries even when their times are equal.
        if (latest == nullptr || it->second->order > latest->order) latest = it->second.get();
    }
    if (latest == nullptr) {
        const std::string stream = streamOf(key);
        for (const auto& [other, history] : mHistory) {
            if (streamOf(other) != stream || nowUs - history->lastUs > kFreshUs) continue;
            if (latest == nullptr || history->order > latest->order) latest = history.get();
        }
    }
    if (latest != nullptr && latest->rate.estimate(bps)) return Basis::kStream;
    return Basis::kNone;
}

}  // namespace android
