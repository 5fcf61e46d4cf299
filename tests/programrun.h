// programrun.h - runs the built veinplot for end-to-end tests: captures
// both streams and the exit status, and kills the program if it outlives
// its time limit, so no test can hang on it.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;        // exit status, or 128 + signal
    bool timedOut = false;
    std::string out;        // standard output
    std::string err;        // standard error
};

// Runs veinplot with args (program name not included). When interruptOn
// is not empty, SIGINT is sent once either stream has shown that text
// (a progress line, say, so the handler is surely installed).
ProgramRun runProgram(const std::vector<std::string>& args, double timeoutSeconds = 60,
                      const std::string& interruptOn = "");
