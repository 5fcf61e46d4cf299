// Fuzzes whole searches from fuzzed option values and inventories: the
// first 28 bytes are the options (raw floats for the weights and the
// mutation rate, so NaN, infinities and negatives come up; a raw age and
// seed; small counts), the rest is the inventory file. Every search is
// tiny, and the fast search must write the plain one's bytes and leave the
// engine where the plain one leaves it.
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include "fuzzsupport.h"
#include "inventory.h"
#include "links.h"
#include "optimize/hillclimb.h"
#include "randomengine.h"

namespace {

// The input read front to back; bytes past its end read as zero.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <class T>
    T take() {
        T value{};
        size_t n = at < size ? std::min(sizeof(T), size - at) : 0;
        std::memcpy(&value, data + at, n);
        at += sizeof(T);
        return value;
    }
};

// Searches stay within a few thousand evaluations: a handful of members
// and generations, offspring counts either tiny or just around the 128
// that one job holds (ties across jobs of a parent), up to three threads.
void takeSettings(Cursor& in, uint32_t& seed) {
    settings.storageWeight = in.take<float>();
    settings.revenueWeight = in.take<float>();
    settings.productionWeight = in.take<float>();
    settings.mutation = in.take<float>();
    settings.age = in.take<int32_t>();
    seed = in.take<uint32_t>();
    settings.iterations = in.take<uint8_t>() % 4;
    uint8_t offsprings = in.take<uint8_t>();
    settings.offsprings = (offsprings & 0x80) ? 124 + (offsprings & 7) : offsprings & 7;
    settings.population = in.take<uint8_t>() % 5;  // 0 is refused by both searches
    settings.threads = 1 + in.take<uint8_t>() % 3;
}

// One search's output on all three streams, or its failure's message.
std::string outputOf(Solution (*search)(), uint32_t seed, std::mt19937& after) {
    std::ostringstream text;
    std::cout.rdbuf(text.rdbuf());
    std::clog.rdbuf(text.rdbuf());
    std::cerr.rdbuf(text.rdbuf());
    randomEngine.seed(seed);
    try {
        search();
    } catch (const std::exception& e) {
        text << "failure: " << e.what();
    }
    after = randomEngine;
    silenceStreams();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (silenceStreams(), true);
    (void)once;
    resetProgramState();
    Cursor in{data, size};
    uint32_t seed = 0;
    takeSettings(in, seed);
    size_t header = std::min(in.at, size);
    try {
        readInventory(inputAsFile(data + header, size - header));
    } catch (const std::exception&) {
        return 0;
    }
    if (inventory.size() > 600) return 0;  // long setups make slow inputs
    buildLinks();
    std::mt19937 afterFast, afterPlain;
    std::string fast = outputOf(hillClimb, seed, afterFast);
    std::string plain = outputOf(hillClimbPlain, seed, afterPlain);
    require(fast == plain);
    require(afterFast == afterPlain);
    return 0;
}
