// parallel.h - a pool of worker threads that runs numbered jobs in the
// order they are published; the publishing thread helps while it waits.
//
// Job numbers grow over the whole life of the pool, so nothing is reset
// between rounds while a worker may still be looking at the counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "optimize/fast/gate.h"

struct WorkPool {
    // job(number, worker): worker 0 is the publishing thread.
    std::function<void(uint64_t, unsigned)> job;
    std::vector<std::thread> threads;
    std::atomic<uint64_t> published{0}, claimed{0}, finished{0};
    std::atomic<bool> quit{false};
    Gate idle;  // workers without a job wait here
    ~WorkPool();  // stops the threads, should the search end early
};

// Starts workers - 1 threads (none for 1) and returns the number of
// workers, the calling thread included: fewer than asked when the system
// refuses threads (see startThread).
unsigned startPool(WorkPool& pool, unsigned workers, std::function<void(uint64_t, unsigned)> job);
void stopPool(WorkPool& pool);

// Makes jobs below count available; their data must be written before.
// Napping workers notice them within a nap; wakeWorkers wakes them now.
void publishJobs(WorkPool& pool, uint64_t count);
void wakeWorkers(WorkPool& pool);

// Runs published jobs on the calling thread until done() holds.
void helpUntil(WorkPool& pool, const std::function<bool()>& done);

// Runs published jobs until every published job has finished.
void finishJobs(WorkPool& pool);

// Worker threads for a --threads value: 0 means one per hardware thread.
unsigned workerCount(uint32_t requested);

// A thread the system refuses (at its limit of processes for the user,
// or out of memory for a stack) is not an error: the results do not
// depend on the number of threads, so the search goes on with those that
// started. startThread starts one running f(args...), appended to
// threads, or keeps the system's reason and returns false.
void noteRefusedThread(const std::system_error& refusal);
bool threadStartRefused();  // the test hook below, if set
template <class... Args>
bool startThread(std::vector<std::thread>& threads, Args&&... args) {
    try {
        if (threadStartRefused())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        threads.emplace_back(std::forward<Args>(args)...);
        return true;
    } catch (const std::system_error& refusal) {
        noteRefusedThread(refusal);
        return false;
    }
}

// Writes one line to the error stream if only `running` of the `asked`
// threads (the calling one counted) could be started, giving the reason;
// once per run.
void warnThreadShortfall(unsigned asked, unsigned running);

// [SECTION] Test hooks

// Asked before every thread is started, if set: true refuses the thread
// as the system does at its process limit.
extern std::function<bool()> refuseThreadStart;
// Forgets refusals and the warning, for the next run in the same process.
void resetThreadShortfall();
