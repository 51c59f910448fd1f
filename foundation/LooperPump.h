#pragma once
// Drives loopers on a stepped clock from a test, without sleeping: "one
// second passes" becomes advanceAndSettle(1000000), after which every
// message due within that second has been handled, at its due time, and
// nothing due is left.
//
//   auto clock = std::make_shared<SteppedClock>();
//   LooperPump pump(clock, {looper});        // the looper now counts on clock
//   (new AMessage('tick', id))->post(250000);
//   ASSERT_TRUE(pump.advanceAndSettle(249999));   // not yet
//   ASSERT_TRUE(pump.advanceAndSettle(1));        // handled, exactly now
//
// A looper that was started delivers on its own thread and the pump waits
// for it; one that was never started is run on the pump's thread. Settling
// covers the messages the handlers post to each other's loopers. It cannot
// cover work on threads the pump does not know (a download, a parser
// thread): a handler waiting for such work makes a call return false once
// the patience (real time) is spent, never hang.
//
// One test thread drives a pump; the loopers' handlers may read and post
// freely meanwhile.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ALooper.h"
#include "foundation/LooperClock.h"
#include "foundation/RefBase.h"

namespace android {

class LooperPump {
public:
    static constexpr int64_t kDefaultPatienceUs = 5000000;

    // Sets every looper in `loopers` on `clock` (ALooper::setClock).
    LooperPump(std::shared_ptr<SteppedClock> clock, std::vector<sp<ALooper>> loopers,
               int64_t patienceUs = kDefaultPatienceUs);

    // Handles every message due now, and those that fall due through the
    // handling, until no looper handles or has a due message. False when a
    // looper stayed busy past the patience.
    bool pumpUntilIdle();

    // Lets `us` pass: steps the clock to each due time within it in turn,
    // settling at each (a timer that re-arms itself every 100 ms fires ten
    // times in a second), then to the end, and settles there. False for a
    // negative `us` (nothing done) or, as pumpUntilIdle, a busy looper.
    bool advanceAndSettle(int64_t us);

    SteppedClock& clock() { return *mClock; }

private:
    // One pass over the loopers; false when one stayed busy.
    bool settleOnce();
    uint64_t handledSoFar() const;
    // The earliest due time queued on any looper; false when none.
    bool earliestDueUs(int64_t* whenUs) const;

    const std::shared_ptr<SteppedClock> mClock;
    const std::vector<sp<ALooper>> mLoopers;
    const int64_t mPatienceUs;
};

}  // namespace android
