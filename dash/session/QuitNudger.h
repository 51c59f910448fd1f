#pragma once
// Repeats a nudge on a thread of its own while a blocking request waits for
// the looper. A quit request interrupts the HTTP source once; a connect
// that began just before that interrupt clears it when it starts and would
// then block for its whole time-out. Nudging again until the looper has
// taken the request closes that window.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace android {

class QuitNudger {
public:
    // Calls `nudge` every `periodUs` until it returns false or the object
    // is destroyed.
    explicit QuitNudger(std::function<bool()> nudge, int64_t periodUs = 20000);
    // Stops and joins the thread.
    ~QuitNudger();

    QuitNudger(const QuitNudger&) = delete;
    QuitNudger& operator=(const QuitNudger&) = delete;

private:
    void run();

    const std::function<bool()> mNudge;
    const int64_t mPeriodUs;
    std::mutex mLock;
    std::condition_variable mCondition;
    bool mStop = false;
    std::thread mThread;
};

}  // namespace android
