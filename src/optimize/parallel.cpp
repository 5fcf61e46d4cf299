// parallel.cpp - the worker pool.
//
// Workers spin on the counters instead of sleeping: a generation of the
// default search lasts well under a millisecond, and waking sleeping
// threads every generation cost more than the jobs. They yield while
// spinning, so more workers than cores only share them.
#include "optimize/parallel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEINPLOT_PAUSE() _mm_pause()
#else
#define VEINPLOT_PAUSE() ((void)0)
#endif

// Claims and runs one published job; false when none is waiting.
static bool runOneJob(WorkPool& pool, unsigned worker) {
    uint64_t c = pool.claimed.load(std::memory_order_relaxed);
    for (;;) {
        if (c >= pool.published.load(std::memory_order_acquire)) return false;
        if (pool.claimed.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) break;
    }
    pool.job(c, worker);
    pool.finished.fetch_add(1, std::memory_order_release);
    return true;
}

static void workerLoop(WorkPool& pool, unsigned worker) {
    unsigned idle = 0;
    while (!pool.quit.load(std::memory_order_acquire)) {
        if (runOneJob(pool, worker)) {
            idle = 0;
            continue;
        }
        VEINPLOT_PAUSE();
        if (++idle >= 64) {
            std::this_thread::yield();
            idle = 0;
        }
    }
}

void startPool(WorkPool& pool, unsigned workers, std::function<void(uint64_t, unsigned)> job) {
    pool.job = std::move(job);
    for (unsigned w = 1; w < workers; w++) pool.threads.emplace_back(workerLoop, std::ref(pool), w);
}

void stopPool(WorkPool& pool) {
    pool.quit.store(true, std::memory_order_release);
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
}

void publishJobs(WorkPool& pool, uint64_t count) {
    pool.published.store(count, std::memory_order_release);
}

void helpUntil(WorkPool& pool, const std::function<bool()>& done) {
    while (!done()) {
        if (!runOneJob(pool, 0)) VEINPLOT_PAUSE();
    }
}

void finishJobs(WorkPool& pool) {
    uint64_t target = pool.published.load(std::memory_order_relaxed);
    helpUntil(pool, [&] { return pool.finished.load(std::memory_order_acquire) >= target; });
}

unsigned workerCount(uint32_t requested) {
    if (requested != 0) return requested;
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}
