// startup.cpp - seeding and the working directory.
#include "startup.h"

#include <boost/filesystem.hpp>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "platform.h"
#include "randomengine.h"
#include "stopflag.h"
#include "streams.h"

void onInterrupt(int) { stopRequested.store(true); }

// The seeding half of startUp: 256 byte values fed to std::seed_seq,
// which is the standard mt19937 seeding.
static void seedFromBytes(const unsigned char* bytes, size_t count) {
    // One seed value per byte; the bytes are not packed into words.
    std::vector<unsigned> values(bytes, bytes + count);
    std::seed_seq sequence(values.begin(), values.end());
    randomEngine.seed(sequence);
}

static void seedRandomEngine() {
    RandomSource source;
    if (!openRandomSource(source)) throw std::runtime_error("could not acquire crypto context");
    unsigned char bytes[256];
    if (!drawRandomBytes(source, bytes, sizeof bytes)) {
        closeRandomSource(source);
        throw std::runtime_error("could not generate random numbers!");
    }
    seedFromBytes(bytes, sizeof bytes);
    if (!closeRandomSource(source)) throw std::runtime_error("could not release crypto context");
}

// The working-directory half of startUp.
static void enterExecutableDirectory() {
    std::string exe;
    if (!executablePath(exe)) return;
    boost::filesystem::path directory = boost::filesystem::path(exe).parent_path();
    // Boost writes a path quoted, with & before every " and &.
    logStream() << "setting working directory to " << directory << std::endl;
    boost::filesystem::current_path(directory);
}

void startUp() {
    seedRandomEngine();
    enterExecutableDirectory();
}
