// childprocess.h - starting the optimizer as a child process with a pipe
// from its standard output, reading that pipe line by line, and ending or
// interrupting the child. This is the only place that knows how the
// operating system starts and signals processes.
#pragma once

#include <cstdio>
#include <string>

#include <sys/types.h>

// One child started through the command interpreter. `shellPid` is the
// interpreter's process (the leader of the child's own process group);
// `output` is the read end of the pipe from its standard output.
struct ChildProcess {
    pid_t shellPid = -1;
    FILE* output = nullptr;
};

// Starts the command line through /bin/sh with its standard output on a
// pipe; its standard error stays the caller's. Returns 0, or the system
// error number when the child could not be started.
int startChild(const std::string& commandLine, ChildProcess& child);

// The file descriptor of the pipe, readable while output is waiting to
// be read; -1 when there is no pipe.
int childOutputFd(const ChildProcess& child);

// Reads one line of at most size - 1 characters into buffer, the newline
// kept when it fits. Returns false at the end of the output or on a read
// error.
bool readChildLine(ChildProcess& child, char* buffer, int size);

// Closes the pipe and waits for the interpreter to end, as a normal end
// of a run does.
void closeChild(ChildProcess& child);

// Closes the pipe and ends the whole child process group: a polite
// SIGTERM first, SIGKILL if it is still there after a short while. Used
// when the run is abandoned, so that no child is left behind.
void endChild(ChildProcess& child);

// True when pid is the interpreter this child was started with or a
// direct child of it: only such a process may be signalled for the run.
bool belongsToChild(const ChildProcess& child, long pid);

// Sends SIGINT to pid. Returns 0, or the system error number.
int interruptProcess(long pid);

// True when path names a regular file that this process may execute.
bool isExecutableFile(const std::string& path);
