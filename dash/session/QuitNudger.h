#pragma once
// Repeats a nudge while a blocking request waits for the looper: a timed
// task on the process's worker pool every period, not a thread per
// request (a thousand sessions disconnected at once would start a
// thousand). A quit request interrupts the HTTP source once; a connect
// that began just before that interrupt clears it when it starts and would
// then block for its whole time-out. Nudging again until the looper has
// taken the request closes that window.
#include <cstdint>
#include <functional>
#include <memory>

namespace android {

class QuitNudger {
public:
    // Calls `nudge` every `periodUs` until it returns false or the object
    // is destroyed.
    explicit QuitNudger(std::function<bool()> nudge, int64_t periodUs = 20000);
    // Stops the nudging, waiting for a nudge in progress; none runs after.
    ~QuitNudger();

    QuitNudger(const QuitNudger&) = delete;
    QuitNudger& operator=(const QuitNudger&) = delete;

private:
    // Shared with the pool's tasks, which may run (and find it stopped)
    // after the object is gone.
    struct State;
    static void tick(const std::shared_ptr<State>& state);

    const std::shared_ptr<State> mState;
};

}  // namespace android
