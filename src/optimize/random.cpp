// random.cpp - the draws of the search. They are written out instead of
// using the standard distributions, whose algorithms differ between
// libraries: the order and number of engine values consumed is part of
// the program's reproducible behaviour.
#include "optimize/random.h"

#include <cassert>
#include <utility>

#include "inventory.h"
#include "sites.h"
#include "randomengine.h"

uint32_t uniformIntFrom(std::mt19937& engine, uint32_t low, uint32_t high) {
    uint32_t range = high - low + 1;  // 0 only for the full 32-bit range
    uint32_t scaling = range == 0 ? 1 : 4294967295u / range;
    uint64_t limit = range == 0 ? 4294967296ull : static_cast<uint64_t>(range) * scaling;
    uint32_t x;
    do {
        x = static_cast<uint32_t>(engine());
    } while (x >= limit);
    return low + x / scaling;
}

uint32_t uniformInt(uint32_t low, uint32_t high) {
    return uniformIntFrom(randomEngine, low, high);
}

double uniformReal() {
    for (;;) {
        double x1 = static_cast<double>(static_cast<uint32_t>(randomEngine()));
        double x2 = static_cast<double>(static_cast<uint32_t>(randomEngine()));
        double r = (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
        if (r < 1.0) return r;
    }
}

Setup randomSetup() {
    Setup setup = inventory;
    for (size_t i = 1; i < setup.size(); i++) {
        size_t j = uniformInt(0, static_cast<uint32_t>(i));
        std::swap(setup[i], setup[j]);
    }
    return setup;
}

void mutateSetup(Setup& setup, double rate) {
    assert(!setup.empty());
    assert(setup.size() >= sites.size());
    size_t n = sites.size();
    if (n < 2) return;
    uint32_t last = static_cast<uint32_t>(setup.size() - 1);
    for (size_t i = 0; i + 1 < n; i++) {
        if (uniformReal() < rate) {
            size_t j = uniformInt(static_cast<uint32_t>(i), last);
            std::swap(setup[i], setup[j]);
        }
    }
}
