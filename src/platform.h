// platform.h - the few operating-system services veinplot needs, from
// POSIX and Linux calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system's random source: open it, draw bytes, close it. Each returns
// false on failure.
struct RandomSource {
    int fd = -1;
};
bool openRandomSource(RandomSource& source);
bool drawRandomBytes(RandomSource& source, unsigned char* buffer, size_t count);
bool closeRandomSource(RandomSource& source);

// Full path of the running executable. Returns false when it could not
// be read or did not fit in bufferSize bytes (it would have been cut).
bool executablePath(std::string& path, size_t bufferSize = 1024);

// Numeric id of this process.
long processId();

// Runs handler on SIGINT. The handler is installed with SA_RESETHAND, so
// a second interrupt takes the default action and ends the process.
void installInterruptHandler(void (*handler)(int));

// Bytes this process can still take: the least of the memory the system
// has available (MemAvailable) and what the address-space and data limits
// (ulimit -v, -d) leave; UINT64_MAX when none of them can be read.
uint64_t memoryAvailable();
