// streams.h - the three output streams of veinplot.
//
// Results go to standard output. The error stream (std::cerr, flushed
// after every write) and the log stream (std::clog) both write to
// standard error until search mode with --pipe sends them into standard
// output's buffer.
#pragma once

#include <iostream>

inline std::ostream& logStream() { return std::clog; }
inline std::ostream& errorStream() { return std::cerr; }

// From now on the log and error streams write into standard output's
// buffer, so that everything arrives there in the order written.
inline void redirectDiagnosticsToStdout() {
    std::clog.rdbuf(std::cout.rdbuf());
    std::cerr.rdbuf(std::cout.rdbuf());
}
