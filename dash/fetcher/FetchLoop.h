#pragma once
// FetchLoop: what the parts of a fetcher ask of its download loop: the
// reports it sends, the next look it schedules, the period it enters and
// the metadata it reloads. DASHPlaylistFetcher implements it privately; a
// part holds it by reference and never outlives the fetcher.
//
// Threads: the fetcher's looper.
#include <cstdint>
#include <string>

#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "mpd/MpdParser.h"

namespace android {

class FetchLoop {
public:
    // The stream ends with `err` (kWhatError).
    virtual void notifyError(status_t err) = 0;
    // kWhatStreamFault with `err` and `message`, alone.
    virtual void postStreamFault(status_t err, const std::string& message) = 0;
    // Media was lost and the stream goes on: what the demuxer holds reaches
    // the sources, then a time discontinuity whose extra carries int32
    // `markerKey` 1 and int64 "resumeUs", then kWhatStreamFault.
    virtual void reportMediaLoss(const char* markerKey, int64_t resumeUs, status_t err,
                                 const std::string& message) = 0;
    // The next download step looks in `delayUs`.
    virtual void postMonitorQueue(int64_t delayUs) = 0;
    // The stored position lies in another period than the one fed last: the
    // boundary is crossed as at a period's end. False when the step ends.
    virtual bool crossToStoredPeriod() = 0;
    // Reloads the period metadata from `parser`; nonzero on success.
    virtual int getMpdMeta(const sp<MpdParser>& parser) = 0;

protected:
    ~FetchLoop() = default;
};

}  // namespace android
