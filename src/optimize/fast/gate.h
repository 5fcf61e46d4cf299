// gate.h - waiting for a condition that another thread makes true: a
// short spin, then naps on a condition variable, each ending after 50
// microseconds or at a notification.
//
// Workers that only spun made 14 threads slower than 8 for the default
// search; sleeping until notified made the drawing thread pay a system
// call for each job it published (twice as slow). With naps nobody needs
// to notify for new work: a waiter sees it at the end of its nap. The
// notification is kept for the start of a generation and for shutting
// down, and costs an atomic load while nobody sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEINPLOT_PAUSE() _mm_pause()
#else
#define VEINPLOT_PAUSE() ((void)0)
#endif

struct Gate {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<int> sleepers{0};
};

// Returns once ready() holds. ready must read atomics that the notifying
// thread stores before calling gateNotify.
template <class Ready>
void gateWait(Gate& gate, Ready ready) {
    // Looking less often: every look fetches the line the publishing
    // thread writes next, and with 14 lookers each of its stores waited
    // for all their copies to be invalidated.
    for (int spin = 0; spin < 250; spin++) {
        if (ready()) return;
        for (int k = 0; k < 8; k++) VEINPLOT_PAUSE();
    }
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.sleepers.fetch_add(1);
    while (!ready()) gate.wake.wait_for(lock, std::chrono::microseconds(50));
    gate.sleepers.fetch_sub(1);
}

inline void gateNotify(Gate& gate) {
    if (gate.sleepers.load() == 0) return;
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.wake.notify_all();
}

// Wakes one sleeper, which wakes the others (see workerLoop): waking all
// 14 sleepers of a 15-thread search cost the waking thread 80
// microseconds, at the start of every generation.
inline void gateNotifyOne(Gate& gate) {
    if (gate.sleepers.load() == 0) return;
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.wake.notify_one();
}
