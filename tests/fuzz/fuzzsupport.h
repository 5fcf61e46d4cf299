// fuzzsupport.h - what the fuzz targets share: the input as a file, and
// the program's streams sent nowhere.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

#include "options.h"
#include "sites.h"

// A stream buffer that drops everything, so a target's messages cost
// nothing and do not flood the fuzzer's log.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

inline void silenceStreams() {
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
    std::clog.rdbuf(&sink);
}

// A new file of this process's own in the temporary directory (TMPDIR,
// else /tmp), its name starting with prefix; "" when none can be made.
inline std::string uniqueTempName(const std::string& prefix, bool directory) {
    const char* dir = getenv("TMPDIR");
    std::string pattern = std::string(dir ? dir : "/tmp") + "/" + prefix + "XXXXXX";
    if (directory) return mkdtemp(&pattern[0]) ? pattern : "";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) return "";
    close(fd);
    return pattern;
}

// Writes the input to this process's scratch file and returns its path.
inline const std::string& inputAsFile(const uint8_t* data, size_t size) {
    static const std::string path = uniqueTempName("veinplot-fuzz-", false);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// The program-wide tables as they are at start-up.
inline void resetProgramState() {
    sites = builtinSites();
    settings = Settings();
}

// Stops the fuzzer with a crash report when a property does not hold.
inline void require(bool condition) {
    if (!condition) abort();
}
