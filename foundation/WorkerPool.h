#pragma once
// A fixed set of threads that run short tasks, shared by many users, so that
// a process holding a thousand sessions has as many threads as it has cores
// rather than a few per session.
//
// Tasks run in the order they were posted (a task posted for a time runs
// once that time has come, then in the order it became due), each on one of
// the pool's threads; tasks run concurrently with one another, so a user
// that needs its work done one item at a time runs it as a serial queue on
// the pool (ALooper::setWorkerPool does this for a looper).
//
// Tasks must not block waiting for another task of the same pool: with
// every thread waiting, the task waited for would never run. Waiting for a
// lock held briefly, or for outside work with a bound, is fine.
//
// Times are the machine's steady clock (nowUs(), the same time as
// LooperClock::monotonic()).
//
// The process-wide pool (shared()) is made at its first use with
// "media.foundation.worker-threads" threads (1 ... 256) or, when that is not
// set, one per hardware thread (std::thread::hardware_concurrency, at least
// 2); setSharedThreadCount() sizes it from code before that first use. It
// lives until the process ends; from exit() on (once the statics begin to
// be destroyed) it starts no task.
//
// Destroying a pool of one's own: the tasks not yet started are dropped
// (their closures released), the running ones are waited for, the threads
// joined. Destroyed on one of its own threads (the last reference to it
// dropped by one of its tasks, as a looper released by its own handler
// drops its pool), that thread is not waited for: it ends when its task
// returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"

namespace android {

class WorkerPool {
public:
    // `threads` is clamped to 1 ... kMaxThreads; threads are named
    // "NAME-INDEX" (first 15 characters).
    explicit WorkerPool(size_t threads, const std::string& name = "worker");
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    static constexpr size_t kMaxThreads = 256;

    // The steady clock of postAt, microseconds.
    static int64_t nowUs();

    // Queues `task` to run as soon as a thread is free. Any thread, tasks
    // of this pool included. False (the task dropped) once the pool is
    // being destroyed or for an empty task.
    bool post(std::function<void()> task);
    // Queues `task` to run no earlier than `whenUs` on the steady clock.
    bool postAt(int64_t whenUs, std::function<void()> task);

    size_t threadCount() const { return mThreads.size(); }
    // True on one of this pool's threads.
    bool isPoolThread() const;
    // True on a thread of any pool: a wait there may hold the thread that
    // the awaited work needs (see ALooper::helpDeliverOne).
    static bool onAnyPoolThread();

    // The process-wide pool (see above).
    static std::shared_ptr<WorkerPool> shared();
    // Sizes the process-wide pool; OK before its first use,
    // INVALID_OPERATION (nothing changed) after it. 0 means one per
    // hardware thread.
    static status_t setSharedThreadCount(size_t threads);
    // The size the process-wide pool has or will have.
    static size_t sharedThreadCount();

private:
    // The queues, shared with the threads, so that a thread may outlive
    // the pool object when the pool is released on it.
    struct State;
    static void run(const std::shared_ptr<State>& state);
    static void endSharedAtExit();

    const std::shared_ptr<State> mState;
    std::vector<std::thread> mThreads;
};

}  // namespace android
