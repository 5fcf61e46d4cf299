// test_support.h - shared helpers of the unit tests: a fixture that puts
// the program-wide state back, stream capture and temporary files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "inventory.h"
#include "options.h"
#include "sites.h"
#include "startup.h"

// Every test that touches sites, inventory, settings, randomEngine or
// stopRequested derives from this, so that no test sees another's state.
class ProgramStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedEngine = randomEngine;
        sites = builtinSites();
        inventory.clear();
        settings = Settings();
        stopRequested.store(false);
    }
    void TearDown() override {
        sites = builtinSites();
        inventory.clear();
        settings = Settings();
        randomEngine = savedEngine;
        stopRequested.store(false);
        for (const std::string& path : tempFiles) std::remove(path.c_str());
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

inline std::string dataFile(const std::string& name) {
    return std::string(VEINPLOT_SOURCE_DIR) + "/tests/data/" + name;
}

// A site of a hand-made table: rates given directly, no ores, no links.
inline Site makeSite(int32_t id, int32_t production, int32_t revenue, int32_t sightseeing = 0,
                     std::vector<uint16_t> ores = {}) {
    return Site{id, production, revenue, sightseeing, std::move(ores), {}};
}
