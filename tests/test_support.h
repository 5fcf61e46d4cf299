// test_support.h - shared helpers of the unit tests, the plain ones in
// tests/ and those of the fast path in tests/fast/: a fixture that puts
// the program-wide state back, stream capture, temporary files, and the
// site tables, inventories and captured runs the searches are compared on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "inventory.h"
#include "links.h"
#include "options.h"
#include "probes.h"
#include "randomengine.h"
#include "sites.h"
#include "startup.h"
#include "stopflag.h"

// Puts the site table, inventory, settings and stop flag back as the
// program starts.
inline void resetProgramState() {
    sites = builtinSites();
    inventory.clear();
    settings = Settings();
    stopRequested.store(false);
}

// A folder of its own in the temporary directory, removed with all it
// holds when the object goes, so that test runs at the same time on one
// machine never share a file. The name starts with prefix.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "veinplot-") {
        std::string pattern = ::testing::TempDir() + prefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot create " << pattern;
        else path = name.data();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path;
};

// Every test that touches sites, inventory, settings, randomEngine or
// stopRequested derives from this, so that no test sees another's state.
class ProgramStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedEngine = randomEngine;
        resetProgramState();
    }
    void TearDown() override {
        resetProgramState();
        randomEngine = savedEngine;
        for (const std::string& path : tempFiles) std::remove(path.c_str());
        folder.reset();
    }

    // A path in this test's own temporary folder; nothing is created there.
    std::string tempPath(const std::string& name) {
        if (!folder) folder = std::make_unique<TempFolder>();
        return folder->path + "/" + name;
    }

    // A file with this content in the temporary directory; removed after
    // the test.
    std::string tempFile(const std::string& content, const std::string& suffix = ".csv") {
        std::string pattern = ::testing::TempDir() + "veinplot-XXXXXX" + suffix;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
        if (fd < 0) ADD_FAILURE() << "cannot create " << pattern;
        else close(fd);
        std::string path(name.data());
        std::ofstream(path, std::ios::binary) << content;
        tempFiles.push_back(path);
        return path;
    }

    std::mt19937 savedEngine;
    std::vector<std::string> tempFiles;
    std::unique_ptr<TempFolder> folder;
};

// Captures what is written to std::cout, std::clog and std::cerr while it
// lives.
class CapturedStreams {
public:
    CapturedStreams()
        : oldOut(std::cout.rdbuf(out.rdbuf())),
          oldLog(std::clog.rdbuf(log.rdbuf())),
          oldErr(std::cerr.rdbuf(err.rdbuf())) {}
    ~CapturedStreams() {
        std::cout.rdbuf(oldOut);
        std::clog.rdbuf(oldLog);
        std::cerr.rdbuf(oldErr);
    }
    std::string stdout_() const { return out.str(); }
    std::string log_() const { return log.str(); }
    std::string err_() const { return err.str(); }

private:
    std::ostringstream out, log, err;
    std::streambuf* oldOut;
    std::streambuf* oldLog;
    std::streambuf* oldErr;
};

// The message of the exception that action throws, or "(no failure)".
template <class Action>
std::string failureOf(Action&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::string lastLine(const std::string& text) {
    std::vector<std::string> lines = splitLines(text);
    return lines.empty() ? "" : lines.back();
}

// A command line followed by more arguments.
inline std::vector<std::string> with(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

inline std::string dataFile(const std::string& name) {
    return std::string(VEINPLOT_SOURCE_DIR) + "/tests/data/" + name;
}

// A site of a hand-made table: rates given directly, no ores, no links.
inline Site makeSite(int32_t id, int32_t production, int32_t revenue, int32_t sightseeing = 0,
                     std::vector<uint16_t> ores = {}) {
    return Site{id, production, revenue, sightseeing, std::move(ores), {}};
}

// [SECTION] Searches compared on one set-up

// The built-in sites without the removed ids, with changed sightseeing
// counts, then linked.
inline void useSites(const std::vector<int>& removed = {},
                     const std::vector<std::pair<int, int>>& sightseeing = {}) {
    sites = builtinSites();
    for (int id : removed) {
        int position = siteIndex(id);
        if (position >= 0) sites.erase(sites.begin() + position);
    }
    for (const auto& update : sightseeing) sites[siteIndex(update.first)].sightseeing = update.second;
    buildLinks();
}

// Owned probes by kind and count, padded with Basic as readInventory does.
inline void useInventory(const std::vector<std::pair<ProbeKind, int>>& probes) {
    inventory.clear();
    for (const auto& p : probes) inventory.insert(inventory.end(), p.second, p.first);
    if (inventory.size() < sites.size()) inventory.resize(sites.size(), Basic);
}

// What a run wrote to standard output, the log stream and the error
// stream, and where it left the engine.
struct RunOutput {
    std::string out, log, err;
    std::mt19937 engineAfter;
};

// The streams are put back even when run throws.
inline RunOutput captureRun(const std::function<void()>& run) {
    std::ostringstream out, log, err;
    struct Swap {
        std::ostream& stream;
        std::streambuf* old;
        Swap(std::ostream& s, std::ostringstream& to) : stream(s), old(s.rdbuf(to.rdbuf())) {}
        ~Swap() { stream.rdbuf(old); }
    } swapOut(std::cout, out), swapLog(std::clog, log), swapErr(std::cerr, err);
    run();
    return RunOutput{out.str(), log.str(), err.str(), randomEngine};
}

// Puts the program-wide state back as the program starts, the engine's
// default seed included.
inline void resetGlobals() {
    resetProgramState();
    randomEngine.seed(5489u);
}
