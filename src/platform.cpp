// platform.cpp - POSIX and Linux forms of the system services.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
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
