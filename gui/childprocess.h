// childprocess.h - starting the optimizer as a child process with a pipe
// from its standard output, reading that pipe in lines without blocking,
// and ending or interrupting the child; the paths the runner needs to find
// the program. This is the only place that knows how the operating system
// starts and signals processes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// One child started by startChild. `pid` is the program itself (no
// command interpreter in between), the leader of a process group of its
// own; `fd` is the read end of the pipe from its standard output.
// `pending` holds output read but not yet cut into lines.
struct ChildProcess {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
};

// Starts arguments[0] (a path to the program) with the given argument
// list, standard output on a pipe, standard error the caller's, SIGINT
// and SIGPIPE at their default action; the child is sent SIGTERM when
// this process dies. Nothing passes through a command interpreter.
// Returns 0, or the system error number when it could not be started
// (including a program that cannot be executed).
int startChild(const std::vector<std::string>& arguments, ChildProcess& child);

// Reads what the child has written so far, without waiting, and appends
// its complete lines to lines: each piece as fgets would give it with a
// buffer of pieceSize bytes (a line longer than pieceSize - 1 comes in
// pieces), the newline kept, the text cut at a zero byte. Returns false
// once the output has ended; the last line then arrives even without
// its newline.
bool readChildLines(ChildProcess& child, std::vector<std::string>& lines, int pieceSize);

// How a child ended: its wait status, and whether it went by itself or
// had to be terminated.
struct ChildEnd {
    int status = 0;
    bool byItself = true;
};

// Closes the pipe and waits for the child to end, however long it takes,
// as a normal end of a run does.
ChildEnd closeChild(ChildProcess& child);

// Closes the pipe and ends the child: first sends `first` (0: nothing) to
// it and gives it graceMs to end by itself; then SIGTERM to its process
// group and, if it is still there after a while, SIGKILL. Used when a run
// is given up, so that no child is left behind.
ChildEnd endChild(ChildProcess& child, int first, int graceMs);

// A wait status in words: "exit status 3", "signal 11 (Segmentation
// fault)".
std::string describeEnd(int status);

// True when pid is the child or a direct child of it: only such a
// process may be signalled for the run.
bool belongsToChild(const ChildProcess& child, long pid);

// Sends SIGINT to pid. Returns 0, or the system error number.
int interruptProcess(long pid);

// True when path names a regular file that this process may execute.
bool isExecutableFile(const std::string& path);

// The directory of this program's own executable; empty when unknown.
std::string ownExecutableDirectory();

// The current directory, as an absolute path without links.
std::string currentDirectory();

// The directory holding the file that path names once every link is
// followed (where a program started from path finds itself); empty when
// path cannot be resolved.
std::string resolvedDirectoryOf(const std::string& path);
