// childprocess.cpp - see childprocess.h.
#include "childprocess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long a child that is being ended may take to go after SIGTERM.
const int terminateWaitMs = 2000;

// The most read from the pipe in one readChildLines call, so that a
// child writing without pause cannot keep the event loop from running.
const size_t readLimit = 1 << 20;

// In the child, between fork and exec (async-signal-safe calls only):
// a process group of its own, so that it can be ended as a whole and a
// Ctrl-C meant for the GUI's terminal does not reach it; SIGTERM when
// the GUI dies, so that it never outlives it; default signal actions (a
// program started in the background inherits SIGINT ignored, and the
// optimizer must react to it) and no blocked signals.
void prepareChild(pid_t parent, int outputFd) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the GUI died before prctl
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (outputFd == STDOUT_FILENO) {
        fcntl(outputFd, F_SETFD, 0);
    } else {
        dup2(outputFd, STDOUT_FILENO);
    }
}

// Waits for pid without blocking for more than limitMs. Returns true once
// it has been reaped, with its status.
bool reapWithin(pid_t pid, int limitMs, int& status) {
    const timespec pause = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited <= limitMs; waited += 10) {
        pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid || (result < 0 && errno != EINTR)) return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Waits for pid to end, however long it takes.
int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The directory part of an absolute path ("/" for a file at the root).
std::string directoryPart(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads the parent process id from /proc/<pid>/stat, or -1. The command
// name in parentheses may itself hold spaces and parentheses, so the
// fields are read after its last closing parenthesis.
long parentOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return -1;
    std::string::size_type close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long parent = -1;
    if (!(fields >> state >> parent)) return -1;
    return parent;
}

// Reads everything waiting in the pipe into pending. False at its end
// (or on a read error, which ends the output the same way).
bool readWaiting(ChildProcess& child) {
    char buffer[65536];
    size_t taken = 0;
    while (taken < readLimit) {
        ssize_t got = read(child.fd, buffer, sizeof buffer);
        if (got > 0) {
            child.pending.append(buffer, static_cast<size_t>(got));
            taken += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

// One piece of pending as fgets would return it, text cut at a zero.
std::string takePiece(std::string& pending, size_t length) {
    std::string piece = pending.substr(0, length);
    pending.erase(0, length);
    std::string::size_type zero = piece.find('\0');
    if (zero != std::string::npos) piece.erase(zero);
    return piece;
}

}  // namespace

int startChild(const std::vector<std::string>& arguments, ChildProcess& child) {
    // Everything the child needs is made before fork: it may only make
    // async-signal-safe calls until exec.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return errno;
    // The child writes its exec failure here; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        int error = errno;
        close(output[0]);
        close(output[1]);
        return error;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prepareChild(parent, output[1]);
        execv(argv[0], argv.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    int error = pid < 0 ? errno : 0;
    close(output[1]);
    close(report[1]);
    if (pid > 0) {
        ssize_t got;
        while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (got != sizeof error) error = 0;
        if (error != 0) reap(pid);
    }
    close(report[0]);
    if (error != 0) {
        close(output[0]);
        return error;
    }
    fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    child.pid = pid;
    child.fd = output[0];
    child.pending.clear();
    return 0;
}

bool readChildLines(ChildProcess& child, std::vector<std::string>& lines, int pieceSize) {
    if (child.fd < 0) return false;
    bool open = readWaiting(child);
    size_t longest = static_cast<size_t>(pieceSize - 1);
    for (;;) {
        std::string::size_type newline = child.pending.find('\n');
        if (newline != std::string::npos && newline < longest) {
            lines.push_back(takePiece(child.pending, newline + 1));
        } else if (child.pending.size() >= longest) {
            lines.push_back(takePiece(child.pending, longest));
        } else {
            break;
        }
    }
    if (!open && !child.pending.empty()) lines.push_back(takePiece(child.pending, longest));
    return open;
}

ChildEnd closeChild(ChildProcess& child) {
    ChildEnd end;
    if (child.fd >= 0) close(child.fd);
    child.fd = -1;
    if (child.pid > 0) end.status = reap(child.pid);
    child.pid = -1;
    return end;
}

ChildEnd endChild(ChildProcess& child, int first, int graceMs) {
    ChildEnd end;
    if (child.fd >= 0) close(child.fd);
    child.fd = -1;
    if (child.pid <= 0) return end;
    if (first != 0) kill(child.pid, first);
    if (!reapWithin(child.pid, graceMs, end.status)) {
        end.byItself = false;
        kill(-child.pid, SIGTERM);
        if (!reapWithin(child.pid, terminateWaitMs, end.status)) {
            kill(-child.pid, SIGKILL);
            end.status = reap(child.pid);
        }
    }
    child.pid = -1;
    return end;
}

std::string describeEnd(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "wait status " + std::to_string(status);
}

bool belongsToChild(const ChildProcess& child, long pid) {
    if (child.pid <= 0 || pid <= 0) return false;
    if (pid == child.pid) return true;
    return parentOf(pid) == child.pid;
}

int interruptProcess(long pid) {
    if (pid <= 0) return ESRCH;
    if (kill(static_cast<pid_t>(pid), SIGINT) != 0) return errno;
    return 0;
}

bool isExecutableFile(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return access(path.c_str(), X_OK) == 0;
}

std::string ownExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return std::string();
    return directoryPart(std::string(path, static_cast<size_t>(length)));
}

std::string currentDirectory() {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return std::string();
    return path;
}

std::string resolvedDirectoryOf(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string text(resolved);
    std::free(resolved);
    return directoryPart(text);
}
