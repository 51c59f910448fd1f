#pragma once
// Where the message loop reads the time.
//
// A looper counts its delays on a LooperClock: by default the process-wide
// clock, which is the machine's steady clock unless a test installed
// another one (ScopedProcessClock); a looper may also be given a clock of
// its own (ALooper::setClock). ALooper::GetNowUs() reads the process-wide
// clock, so code that schedules by GetNowUs and the loopers it posts to
// agree on the time. Production pays a call, an atomic load and a virtual
// call per reading (bench/looper_clock_bench.cpp: no measurable cost).
//
// Not installed: a player needs none of this (ALooper.h only declares the
// class), so that a player's own "Clock" never meets ours.
//
// SteppedClock is time a test moves by hand: a looper on it delivers a
// delayed message only once the clock has been stepped to its due time, and
// every step wakes the loopers waiting on it. With LooperPump a test says
// "one second passes" and then checks exactly what happened, without
// sleeping and without slack.
//
// Real waits for the outside world (a socket, a server) keep real time:
// code that bounds such a wait reads LooperClock::monotonic(), because a
// stepped clock would never let its deadline pass.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace android {

// Woken by a stepped clock each time it moves. Called on the stepping
// thread, with no lock of the clock held.
class ClockWatcher {
public:
    virtual void onClockStepped() = 0;

protected:
    ~ClockWatcher() = default;
};

class LooperClock {
public:
    constexpr LooperClock() = default;
    virtual ~LooperClock() = default;
    LooperClock(const LooperClock&) = delete;
    LooperClock& operator=(const LooperClock&) = delete;

    // Microseconds that never go back; the origin is the clock's own.
    // Any thread.
    virtual int64_t nowUs() const = 0;

    // True when the time moves only when it is stepped: a waiter must then
    // wait for a step (watch()), not for the time to pass by itself.
    virtual bool isStepped() const { return false; }

    // Stepped clocks: wakes `watcher` after every step for as long as it
    // lives (the clock holds it weakly). Watching twice is watching once.
    virtual void watch(const std::shared_ptr<ClockWatcher>& watcher) const { (void)watcher; }

    // The machine's steady clock; lives for the whole process.
    static const LooperClock& monotonic();

    // The process-wide clock: monotonic() unless a ScopedProcessClock is in
    // force.
    static const LooperClock& process() { return *sProcess.load(std::memory_order_acquire); }

private:
    friend class ScopedProcessClock;
    static std::atomic<const LooperClock*> sProcess;
};

// Time that moves only when it is told to. Thread-safe: any thread may read
// it and step it.
class SteppedClock : public LooperClock {
public:
    explicit SteppedClock(int64_t startUs = 0) : mNowUs(startUs) {}

    int64_t nowUs() const override { return mNowUs.load(std::memory_order_acquire); }
    bool isStepped() const override { return true; }
    void watch(const std::shared_ptr<ClockWatcher>& watcher) const override;

    // Moves the time on by `us` and wakes every watcher. False, the time
    // unchanged, for a negative step or one past the end of the clock.
    bool advance(int64_t us);
    // Moves the time to `whenUs`; false, the time unchanged, for a time
    // before now. Moving to now only wakes the watchers.
    bool advanceTo(int64_t whenUs);

private:
    void wakeWatchers() const;

    std::atomic<int64_t> mNowUs;
    mutable std::mutex mLock;  // guards mWatchers; never held while waking
    mutable std::vector<std::weak_ptr<ClockWatcher>> mWatchers;
};

// Installs `clock` as the process-wide clock for the scope's lifetime and
// restores the previous one after. For tests: install it before starting
// the loopers and handlers that read it, and end the scope after they have
// stopped (a reader may hold the clock during one reading). Scopes nest;
// end them in reverse order.
class ScopedProcessClock {
public:
    explicit ScopedProcessClock(std::shared_ptr<const LooperClock> clock);
    ~ScopedProcessClock();
    ScopedProcessClock(const ScopedProcessClock&) = delete;
    ScopedProcessClock& operator=(const ScopedProcessClock&) = delete;

private:
    std::shared_ptr<const LooperClock> mClock;
    const LooperClock* mPrevious;
};

}  // namespace android
