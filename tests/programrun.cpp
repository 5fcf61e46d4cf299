// programrun.cpp - see programrun.h.
#include "programrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starts the program with each output stream on its own pipe, then alternates between collecting
// output and checking the clock until both pipes have ended, and only then reaps the child for its
// status. Both pipes are read together, so a program that fills one of them cannot block while the
// other is being waited on. The monotonic clock keeps the time limit unaffected by changes to the
// system time.
static double secondsNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static pid_t startProgram(const std::vector<std::string>& args, int outFd, int errFd) {
    pid_t pid = fork();
    // The parent leaves here with the child's id, or -1 when the fork failed; the rest runs in the
    // child.
    if (pid != 0) return pid;
    dup2(outFd, 1);
    dup2(errFd, 2);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VEINPLOT_EXE));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VEINPLOT_EXE, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
}

// Reads whatever is ready on the two pipes into out and err; false once
// both have ended.
static bool drain(int fds[2], std::string* texts[2], int waitMs) {
    pollfd polls[2];
    int count = 0;
    for (int k = 0; k < 2; k++)
        if (fds[k] >= 0) polls[count++] = {fds[k], POLLIN, 0};
    if (count == 0) return false;
    poll(polls, count, waitMs);
    for (int p = 0; p < count; p++) {
        if (!polls[p].revents) continue;
        // Once a pipe has ended, the other one moves to index 0 of polls, so the stream is found
        // by its descriptor.
        int k = polls[p].fd == fds[0] ? 0 : 1;
        char buffer[65536];
        ssize_t got = read(fds[k], buffer, sizeof buffer);
        if (got > 0) texts[k]->append(buffer, static_cast<size_t>(got));
        else { close(fds[k]); fds[k] = -1; }
    }
    return true;
}

ProgramRun runProgram(const std::vector<std::string>& args, double timeoutSeconds,
                      const std::string& interruptOn) {
    ProgramRun run;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return run;
    pid_t pid = startProgram(args, outPipe[1], errPipe[1]);
    // The parent's write ends must be closed, or the reads would never see the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* texts[2] = {&run.out, &run.err};
    double start = secondsNow();
    bool interrupted = false;
    // The 20 ms wait lets the time limit be checked even while the program prints nothing.
    while (drain(fds, texts, 20)) {
        double elapsed = secondsNow() - start;
        if (!interruptOn.empty() && !interrupted &&
            (run.err.find(interruptOn) != std::string::npos ||
             run.out.find(interruptOn) != std::string::npos)) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        if (elapsed > timeoutSeconds) {
            run.timedOut = true;
            kill(pid, SIGKILL);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}
