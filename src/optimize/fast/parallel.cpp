// parallel.cpp - the worker pool.
#include "optimize/fast/parallel.h"

#include <mutex>
#include <string>

#include "streams.h"

// Claims and runs one published job; false when none is waiting.
static bool runOneJob(WorkPool& pool, unsigned worker) {
    uint64_t c = pool.claimed.load(std::memory_order_relaxed);
    for (;;) {
        // The acquire pairs with the store in publishJobs, so the data written before publishing
        // is visible to whoever claims the job.
        if (c >= pool.published.load(std::memory_order_acquire)) return false;
        // A failed exchange reloads c, so the bound is checked again: with claimed 5 and published
        // 6, two workers may both read 5, but one gets job 5 and the other sees 6 and returns
        // false.
        if (pool.claimed.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) break;
    }
    pool.job(c, worker);
    // Release, so that finishJobs, on reading the count, also sees what the job wrote.
    pool.finished.fetch_add(1, std::memory_order_release);
    return true;
}

static void workerLoop(WorkPool& pool, unsigned worker) {
    while (!pool.quit.load()) {
        if (runOneJob(pool, worker)) continue;
        gateWait(pool.idle, [&] {
            return pool.quit.load() || pool.claimed.load() < pool.published.load();
        });
        // Woken for new work: the other sleepers are woken from here,
        // not by the drawing thread.
        gateNotify(pool.idle);
    }
}

unsigned startPool(WorkPool& pool, unsigned workers, std::function<void(uint64_t, unsigned)> job) {
    // Stored before any thread starts, since the workers read it without a lock.
    pool.job = std::move(job);
    // Workers are numbered without gaps, so the first refusal ends it.
    for (unsigned w = 1; w < workers; w++)
        if (!startThread(pool.threads, workerLoop, std::ref(pool), w)) break;
    return static_cast<unsigned>(pool.threads.size()) + 1;
}

WorkPool::~WorkPool() { stopPool(*this); }

// A job under way is completed before its thread joins, but published jobs nobody claimed may stay
// undone. A second call, as from the destructor, finds no threads to join. quit stays set, so the
// pool cannot be started again.
void stopPool(WorkPool& pool) {
    pool.quit.store(true);
    gateNotify(pool.idle);
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
}

// count is a total over the pool's life, not an increment: with 8 jobs a round, round 3 passes 24
// and opens jobs 16 to 23.
void publishJobs(WorkPool& pool, uint64_t count) { pool.published.store(count); }

void wakeWorkers(WorkPool& pool) { gateNotifyOne(pool.idle); }

void helpUntil(WorkPool& pool, const std::function<bool()>& done) {
    while (!done()) {
        if (!runOneJob(pool, 0)) VEINPLOT_PAUSE();
    }
}

void finishJobs(WorkPool& pool) {
    // Relaxed is enough where the calling thread did the publishing itself.
    uint64_t target = pool.published.load(std::memory_order_relaxed);
    helpUntil(pool, [&] { return pool.finished.load(std::memory_order_acquire) >= target; });
}

unsigned workerCount(uint32_t requested) {
    if (requested != 0) return requested;
    unsigned hardware = std::thread::hardware_concurrency();
    // The standard library returns 0 when it cannot tell the number.
    return hardware == 0 ? 1 : hardware;
}

// [SECTION] Threads the system refuses

std::function<bool()> refuseThreadStart;

bool threadStartRefused() { return refuseThreadStart && refuseThreadStart(); }

// The reason of the first refusal, and whether the warning was written.
static std::mutex refusalLock;
static std::string refusalReason;
static bool shortfallWarned = false;

void noteRefusedThread(const std::system_error& refusal) {
    std::lock_guard<std::mutex> hold(refusalLock);
    if (refusalReason.empty()) refusalReason = refusal.code().message();
}

void warnThreadShortfall(unsigned asked, unsigned running) {
    if (running >= asked) return;
    std::lock_guard<std::mutex> hold(refusalLock);
    if (shortfallWarned) return;
    shortfallWarned = true;
    errorStream() << "could not start " << asked - running << " of " << asked << " threads ("
                  << refusalReason << "): the search goes on with the " << running
                  << " that started" << std::endl;
}

void resetThreadShortfall() {
    std::lock_guard<std::mutex> hold(refusalLock);
    refusalReason.clear();
    shortfallWarned = false;
}
