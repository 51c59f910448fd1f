#pragma once
// Which inband events of a representation's segments reach the player:
// those of a scheme that the representation or its adaptation set
// declares with an InbandEventStream (and of its value, when the
// declaration gives one). Others are not meant for players; they are
// dropped with a debug line. No state.
#include <cstddef>
#include <vector>

#include "mpd/Mpd.h"
#include "piffss/PiffEvent.h"

namespace android {

class InbandEventFilter {
public:
    // The representation `repIndex` of set `setIndex` of period
    // `periodIndex` of `mpd` (indices of the model); without such a
    // representation nothing is declared.
    InbandEventFilter(const Mpd& mpd, size_t periodIndex, size_t setIndex, size_t repIndex);

    bool declares(const PiffEvent& event) const;
    // Keeps in `events` the declared ones, in order.
    void filter(std::vector<PiffEvent>* events) const;

private:
    const DescriptorList* mSetDeclarations = nullptr;
    const DescriptorList* mRepDeclarations = nullptr;
};

}  // namespace android
