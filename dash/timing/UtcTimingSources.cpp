/*
 * Collects the time sources an MPD names into one list, in the order they are to be tried. The
 * parser's own timings go in first, then addProducerTimings appends those of each adaptation set
 * followed by its representations.
 */
#include "dash/timing/UtcTimingSources.h"

#include <algorithm>

#include "mpd/MpdTypes.h"

namespace android {

namespace {

void addProducerTimings(const CommonAttributes& attributes, ServerClock::UTCTimingList* out) {
    if (attributes.producerReferenceTimes == nullptr) return;
    for (const ProducerReferenceTime& prt : *attributes.producerReferenceTimes) {
        const DescriptorType* timing = prt.utcTiming;
        // A null scheme has to be skipped here, since a std::string cannot be built from a null
        // pointer; a missing value becomes an empty text instead.
        if (timing == nullptr || timing->schemeIdUri == nullptr) continue;
        std::pair<std::string, std::string> entry(timing->schemeIdUri, timing->value != nullptr ? timing->value : "");
        // The same source named twice is asked once.
        if (std::find(out->begin(), out->end(), entry) == out->end()) out->push_back(std::move(entry));
    }
}

}  // namespace

ServerClock::UTCTimingList utcTimingSourcesOf(const sp<MpdParser>& parser) {
    ServerClock::UTCTimingList timings;
    if (parser == nullptr) return timings;
    timings = parser->getUTCTimings();
    // Without an MPD the list still holds what getUTCTimings gave.
    if (parser->mpd() == nullptr) return timings;
    for (const Period& period : parser->mpd()->info().periods) {
        for (const AdaptationSet& set : period.adaptationSets) {
            addProducerTimings(set.commonAttributes, &timings);
            for (const Representation& rep : set.representations) addProducerTimings(rep.commonAttributes, &timings);
        }
    }
    return timings;
}

}  // namespace android
