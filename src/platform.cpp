// platform.cpp - POSIX and Linux forms of the system services.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

bool openRandomSource(RandomSource& source) {
    source.fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    return source.fd >= 0;
}

bool drawRandomBytes(RandomSource& source, unsigned char* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(source.fd, buffer + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool closeRandomSource(RandomSource& source) {
    int fd = source.fd;
    source.fd = -1;
    return ::close(fd) == 0;
}

bool executablePath(std::string& path, size_t bufferSize) {
    std::vector<char> buffer(bufferSize, 0);
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A path that fills the whole buffer may have been cut.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return false;
    path.assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

long processId() { return static_cast<long>(::getpid()); }

void installInterruptHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

// The system's estimate of the memory it can give without swapping, from
// /proc/meminfo; UINT64_MAX when it cannot be read.
static uint64_t systemMemoryAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    uint64_t kilobytes = 0;
    while (meminfo >> name >> kilobytes) {
        if (name == "MemAvailable:") return kilobytes * 1024;
        meminfo.ignore(256, '\n');
    }
    return UINT64_MAX;
}

// What a resource limit leaves above the bytes already in use.
static uint64_t limitLeft(int resource, uint64_t used) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

uint64_t memoryAvailable() {
    // statm: total program size and data + stack, in pages.
    uint64_t pages = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident >> shared >> text >> library >> data;
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return std::min({systemMemoryAvailable(), limitLeft(RLIMIT_AS, pages * page),
                     limitLeft(RLIMIT_DATA, data * page)});
}
