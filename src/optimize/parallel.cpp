// parallel.cpp - the worker pool.
#include "optimize/parallel.h"

// Claims and runs one published job; false when none is waiting.
static bool runOneJob(WorkPool& pool, unsigned worker) {
    // A stale value does no harm here: the compare-exchange below fails on it and loads the
    // current count into c.
    uint64_t c = pool.claimed.load(std::memory_order_relaxed);
    for (;;) {
        if (c >= pool.published.load(std::memory_order_acquire)) return false;
        // On failure c holds the newer count and is checked against published again, so claimed
        // never passes published.
        if (pool.claimed.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) break;
    }
    pool.job(c, worker);
    // Counted only after the job returns; the release pairs with the acquire in finishJobs, which
    // makes the job's writes visible there.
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

void startPool(WorkPool& pool, unsigned workers, std::function<void(uint64_t, unsigned)> job) {
    pool.job = std::move(job);
    // Numbering starts at 1 because helpUntil runs jobs as worker 0.
    for (unsigned w = 1; w < workers; w++) pool.threads.emplace_back(workerLoop, std::ref(pool), w);
}

void stopPool(WorkPool& pool) {
    pool.quit.store(true);
    gateNotify(pool.idle);
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
}

// count is a running total, not an increment: after 100 jobs, 50 more are published as 150.
void publishJobs(WorkPool& pool, uint64_t count) { pool.published.store(count); }

void wakeWorkers(WorkPool& pool) { gateNotifyOne(pool.idle); }

void helpUntil(WorkPool& pool, const std::function<bool()>& done) {
    while (!done()) {
        if (!runOneJob(pool, 0)) VEINPLOT_PAUSE();
    }
}

void finishJobs(WorkPool& pool) {
    // Relaxed is enough when the publishing thread calls this, as it reads its own store.
    uint64_t target = pool.published.load(std::memory_order_relaxed);
    helpUntil(pool, [&] { return pool.finished.load(std::memory_order_acquire) >= target; });
}

unsigned workerCount(uint32_t requested) {
    if (requested != 0) return requested;
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}
