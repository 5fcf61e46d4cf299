// childrun.h - the built veinplot as a child process for end-to-end
// tests: both streams read through pipes, every wait bounded, a child
// still running at the end killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A running veinplot (the built one, or the copy at exe) with its
// standard output and standard error read through pipes. Every wait is
// bounded; a child still running at the end is killed.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& cwd = "",
          const std::string& exe = VEINPLOT_EXE) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(exe.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
    }
    ~Child() {
        if (!reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (outFd >= 0) close(outFd);
        if (errFd >= 0) close(errFd);
    }

    // Reads until the condition holds or both pipes are closed; false if
    // the time ran out first.
    bool readUntil(const std::function<bool()>& condition, int seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (outFd < 0 && errFd < 0) return condition();
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
            drain(fds[0], outFd, out);
            drain(fds[1], errFd, err);
        }
        return true;
    }

    // Waits for the end of both streams and the exit; -1 on a timeout,
    // else the exit status (128 + n after signal n).
    int finish(int seconds = 30) {
        if (!readUntil([] { return false; }, seconds) && (outFd >= 0 || errFd >= 0)) {
            ADD_FAILURE() << "veinplot did not finish within " << seconds << " s";
            return -1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid;
    std::string out, err;

private:
    static void drain(const pollfd& p, int& fd, std::string& into) {
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[4096];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    }
    int outFd = -1, errFd = -1;
    bool reaped = false;
};

struct Outcome { int status; std::string out, err; };

inline Outcome run(const std::vector<std::string>& args, const std::string& cwd = "") {
    Child child(args, cwd);
    int status = child.finish();
    return {status, child.out, child.err};
}

// The folder of the built veinplot, links followed: its working directory
// once it has started.
inline std::string executableDirectory() {
    char resolved[PATH_MAX];
    if (!realpath(VEINPLOT_EXE, resolved)) return "";
    std::string path(resolved);
    return path.substr(0, path.rfind('/'));
}
