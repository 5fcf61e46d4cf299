// options.cpp - parsing the command line with Boost.Program_options.
#include "options.h"

#include <boost/program_options.hpp>

#include "randomengine.h"
#include "streams.h"

namespace po = boost::program_options;

// Turns the command line into the global settings and a run mode. parseOptions builds the option
// descriptions, has Boost parse and convert the arguments, copies the results through
// storeSettings and only then chooses the mode, with help ahead of print and print ahead of
// search. The defaults handed to Boost overwrite the initialisers in Settings on each parse, so
// the two sets must be changed together.
Settings settings;

// The options in the order of the help text.
static po::options_description describeOptions() {
    // The type in each po::value must match the as<> call in storeSettings; a mismatch compiles
    // but throws when the setting is read. Options without po::value, such as pipe, are plain
    // flags that take no argument.
    po::options_description desc("Allowed options");
    desc.add_options()
        ("help,h", "Prints help message.")
        ("print", po::value<std::string>(),
         "Just print estimated output for a given setup file (in CSV format.)")
        ("storageweight", po::value<float>()->default_value(1000),
         "How important is Storage (maximum Miranium that can be held at once.)")
        ("revenueweight", po::value<float>()->default_value(10),
         "How important is Revenue (cash output.)")
        ("productionweight", po::value<float>()->default_value(1),
         "How important is Production (Miranium output.)")
        ("iterations", po::value<uint32_t>()->default_value(2000),
         "How many iterations to run.")
        ("offsprings", po::value<uint32_t>()->default_value(100),
         "How many random variations to generate from each solution.")
        ("mutation,m", po::value<float>()->default_value(0.03125f),
         "Mutation rate (probability of any probe swapping places with another.)")
        ("inventory,i", po::value<std::string>()->default_value("inventory.txt"),
         "The inventory file, in CSV format.")
        ("population", po::value<uint32_t>()->default_value(200),
         "Maximum population size.")
        ("age", po::value<int32_t>()->default_value(50),
         "Maximum age for a stuck solution; after this many generations, replace this "
         "solution by a new, random one. Set to zero to disable discarding stuck solutions.")
        ("pipe", "Prints the process ID in the first line, and sends everything to "
                 "standard output.")
        ("seed", po::value<uint32_t>(),
         "Seed for the random engine, for a reproducible search (default: a fresh seed "
         "from the operating system).")
        ("threads", po::value<uint32_t>()->default_value(0),
         "Worker threads for evaluating candidates (default: one per hardware thread); "
         "results do not depend on it.")
        ("polish", po::value<uint32_t>()->default_value(0),
         "rounds of improvement after the search (0: none)")
        ("map", po::value<std::string>(),
         "Also writes the placement printed, as a map of the sites (SVG), to this "
         "file; a relative path is taken from veinplot's own directory, like "
         "--inventory.");
    return desc;
}

// Options with a default are present after parsing and are read directly. print, seed and map have
// none, so they are tested with count first: as<> on an absent option would throw.
static void storeSettings(const po::variables_map& vm) {
    if (vm.count("print")) settings.setupFile = vm["print"].as<std::string>();
    settings.storageWeight = vm["storageweight"].as<float>();
    settings.revenueWeight = vm["revenueweight"].as<float>();
    settings.productionWeight = vm["productionweight"].as<float>();
    settings.iterations = vm["iterations"].as<uint32_t>();
    settings.offsprings = vm["offsprings"].as<uint32_t>();
    settings.mutation = vm["mutation"].as<float>();
    settings.inventoryFile = vm["inventory"].as<std::string>();
    settings.population = vm["population"].as<uint32_t>();
    settings.age = vm["age"].as<int32_t>();
    // Keeps an explicit --seed 0 apart from no seed at all, since settings.seed is 0 in both
    // cases.
    settings.seedGiven = vm.count("seed") > 0;
    if (settings.seedGiven) settings.seed = vm["seed"].as<uint32_t>();
    settings.threads = vm["threads"].as<uint32_t>();
    settings.polish = vm["polish"].as<uint32_t>();
    if (vm.count("map")) settings.mapFile = vm["map"].as<std::string>();
}

RunMode parseOptions(int argc, const char* const argv[]) {
    po::options_description desc = describeOptions();
    po::variables_map vm;
    // No positional arguments are declared: a bare word is an error, not
    // something to ignore.
    po::positional_options_description noPositionals;
    // Unknown options, missing arguments and values that do not convert throw from here, before
    // settings or the engine are touched.
    po::store(po::command_line_parser(argc, argv).options(desc).positional(noPositionals).run(),
              vm);
    po::notify(vm);
    storeSettings(vm);
    // Without --seed the engine keeps the state it had.
    if (settings.seedGiven) randomEngine.seed(settings.seed);
    // Tested after parsing, so --help beside a malformed option still ends in the exception.
    if (vm.count("help")) {
        errorStream() << desc << std::endl;
        return Stop;
    }
    // Returns before pipe is stored: --print together with --pipe leaves settings.pipe as it was.
    if (vm.count("print")) return Print;
    settings.pipe = vm.count("pipe") > 0;
    return Search;
}
