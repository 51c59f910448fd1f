// Removes from a batch of events those that neither the adaptation set nor the representation
// declares. The constructor looks up both descriptor lists in the parsed MPD once, and filter()
// then asks declares() about each event, which tries the set's list before the representation's.
// The lists are borrowed, not copied, so they must outlive the filter.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/InbandEventFilter.h"

#include <strings.h>

#include <algorithm>

#include "foundation/ALog.h"

namespace android {

namespace {

// A scheme URI is compared ignoring ASCII case (URNs are case-insensitive
// in practice, and MPD writers differ); a value exactly.
bool matches(const DescriptorList* declarations, const PiffEvent& event) {
    if (declarations == nullptr) return false;
    for (const DescriptorType& d : *declarations) {
        if (d.schemeIdUri == nullptr || strcasecmp(d.schemeIdUri, event.schemeIdUri.c_str()) != 0) continue;
        // A declaration without a value accepts any value of its scheme. On a mismatch the loop
        // goes on, since a later entry may declare the same scheme with another value.
        if (d.value == nullptr || d.value[0] == '\0' || event.value == d.value) return true;
    }
    return false;
}

}  // namespace

InbandEventFilter::InbandEventFilter(const Mpd& mpd, size_t periodIndex, size_t setIndex, size_t repIndex) {
    const std::vector<Period>& periods = mpd.info().periods;
    // An index out of range leaves both lists null, and a null list matches nothing, so filter()
    // then drops every event.
    if (periodIndex >= periods.size()) return;
    const std::vector<AdaptationSet>& sets = periods[periodIndex].adaptationSets;
    if (setIndex >= sets.size()) return;
    mSetDeclarations = sets[setIndex].commonAttributes.inbandEventStreams;
    if (repIndex < sets[setIndex].representations.size()) {
        mRepDeclarations = sets[setIndex].representations[repIndex].commonAttributes.inbandEventStreams;
    }
}

bool InbandEventFilter::declares(const PiffEvent& event) const {
    return matches(mSetDeclarations, event) || matches(mRepDeclarations, event);
}

void InbandEventFilter::filter(std::vector<PiffEvent>* events) const {
    // remove_if moves the kept events forward in their order, and erase cuts off what is left
    // behind them.
    events->erase(std::remove_if(events->begin(), events->end(),
                                 [this](const PiffEvent& event) {
                                     if (declares(event)) return false;
                                     ALOGD("emsg %s (%s) id %u: no InbandEventStream declares it, dropped",
                                           event.schemeIdUri.c_str(), event.value.c_str(), event.id);
                                     return true;
                                 }),
                  events->end());
}

}  // namespace android
