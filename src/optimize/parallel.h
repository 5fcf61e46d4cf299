// parallel.h - a pool of worker threads that runs numbered jobs in the
// order they are published; the publishing thread helps while it waits.
//
// Job numbers grow over the whole life of the pool, so nothing is reset
// between rounds while a worker may still be looking at the counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "optimize/gate.h"

struct WorkPool {
    // job(number, worker): worker 0 is the publishing thread.
    std::function<void(uint64_t, unsigned)> job;
    std::vector<std::thread> threads;
    std::atomic<uint64_t> published{0}, claimed{0}, finished{0};
    std::atomic<bool> quit{false};
    Gate idle;  // workers without a job wait here
};

// Starts workers - 1 threads (none for 1).
void startPool(WorkPool& pool, unsigned workers, std::function<void(uint64_t, unsigned)> job);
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
