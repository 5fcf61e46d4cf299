// childprocess.cpp - see childprocess.h.
#include "childprocess.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// How long a child that is being ended may take to go after SIGTERM.
const int terminateWaitMs = 2000;

// Sets up the spawn attributes: a process group of its own (so that the
// whole child can be ended at once), SIGINT and SIGQUIT at their default
// action (a program started in the background inherits them ignored, and
// the optimizer must react to SIGINT), no blocked signals.
void prepareAttributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP |
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Waits for the interpreter without blocking for more than limitMs.
// Returns true once it has been reaped.
bool reapWithin(pid_t pid, int limitMs) {
    const timespec pause = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited <= limitMs; waited += 10) {
        pid_t result = waitpid(pid, nullptr, WNOHANG);
        if (result == pid || (result < 0 && errno != EINTR)) return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Waits for the interpreter to end, however long it takes.
void reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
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

}  // namespace

int startChild(const std::string& commandLine, ChildProcess& child) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    prepareAttributes(attributes);
    // The interpreter replaces itself with the program, so that the
    // program is the only writer of the pipe: its output ends when it
    // closes it, not when some shell around it ends.
    std::string script = "exec " + commandLine;
    const char* arguments[] = {"sh", "-c", script.c_str(), nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                            const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        return error;
    }
    child.shellPid = pid;
    child.output = fdopen(ends[0], "r");
    if (child.output == nullptr) {
        error = errno;
        close(ends[0]);
        endChild(child);
        return error;
    }
    // Unbuffered, so that every line not yet read is still in the pipe
    // and the pipe's readiness tells whether more output is waiting (a
    // stdio buffer would hide it). A line costs a few dozen reads, which
    // is nothing next to showing it.
    std::setvbuf(child.output, nullptr, _IONBF, 0);
    return 0;
}

int childOutputFd(const ChildProcess& child) {
    return child.output == nullptr ? -1 : fileno(child.output);
}

bool readChildLine(ChildProcess& child, char* buffer, int size) {
    if (child.output == nullptr) return false;
    for (;;) {
        if (std::fgets(buffer, size, child.output) != nullptr) return true;
        if (!std::ferror(child.output) || errno != EINTR) return false;
        std::clearerr(child.output);
    }
}

void closeChild(ChildProcess& child) {
    if (child.output != nullptr) std::fclose(child.output);
    child.output = nullptr;
    if (child.shellPid > 0) reap(child.shellPid);
    child.shellPid = -1;
}

void endChild(ChildProcess& child) {
    if (child.output != nullptr) std::fclose(child.output);
    child.output = nullptr;
    if (child.shellPid <= 0) return;
    kill(-child.shellPid, SIGTERM);
    if (!reapWithin(child.shellPid, terminateWaitMs)) {
        kill(-child.shellPid, SIGKILL);
        reap(child.shellPid);
    }
    child.shellPid = -1;
}

bool belongsToChild(const ChildProcess& child, long pid) {
    if (child.shellPid <= 0 || pid <= 0) return false;
    if (pid == child.shellPid) return true;
    return parentOf(pid) == child.shellPid;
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
