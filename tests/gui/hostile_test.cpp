// Inventory files the GUI cannot use: unreadable, a directory, in a
// read-only directory, or huge. Load must report and keep the widgets;
// Save must never damage the old file.
#include "guitest.h"

#include "inventoryfile.h"
#include "mainwindow.h"
#include "runner.h"
#include "siteeditor.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Text_Buffer.H>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs action in a child process without root's right to ignore file
// modes (as user nobody when the tests run as root) and returns what it
// wrote to standard error. The widgets are the child's copies; its output
// area is a buffer of its own that no display shows, so that the child
// never talks to the X server over the connection it shares with this
// process.
std::string runUnprivileged(const std::function<void()>& action) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::ostringstream errors;
        std::cerr.rdbuf(errors.rdbuf());
        outputBuffer = new Fl_Text_Buffer();
        action();
        std::string text = errors.str();
        ssize_t written = write(fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    close(fds[1]);
    std::string text;
    pollfd wait = {fds[0], POLLIN, 0};
    char buffer[4096];
    while (poll(&wait, 1, 10000) > 0) {
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return text;
}

// Lets the unprivileged child into the test directory.
void openDirectoryToAll(const std::string& directory) {
    chmod(directory.c_str(), 0777);
}

using GuiHostileInput = GuiTest;

TEST_F(GuiHostileInput, LoadOfAnUnreadableFileOrADirectoryChangesNothing) {
    openDirectoryToAll(directory);
    writeFile("inventory.txt", "M1,3\n-105\n");
    chmod("inventory.txt", 0);
    inventoryCounters[0]->value(7);
    siteRows.at(301).keepButton->value(0);
    std::string unreadable = runUnprivileged([] {
        loadInventory();
        // The child reports the widgets it was left with.
        std::cerr << inventoryCounters[0]->value() << " "
                  << int(siteRows.at(301).keepButton->value()) << " "
                  << int(siteRows.at(105).keepButton->value()) << "\n";
    });
    EXPECT_EQ(unreadable, "error loading inventory\n7 0 1\n");

    std::filesystem::remove("inventory.txt");
    std::filesystem::create_directory("inventory.txt");
    testing::internal::CaptureStderr();
    loadInventory();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error loading inventory\n");
    EXPECT_EQ(inventoryCounters[0]->value(), 7);
    EXPECT_EQ(siteRows.at(301).keepButton->value(), 0);
}

TEST_F(GuiHostileInput, SaveNeverDamagesTheOldFile) {
    const std::string old = "M1,3\n-105\n";
    inventoryCounters[0]->value(9);
    // A read-only directory: the new file cannot be made beside the old.
    writeFile("inventory.txt", old);
    chmod("inventory.txt", 0666);
    chmod(directory.c_str(), 0555);
    EXPECT_EQ(runUnprivileged([] { saveInventory(); }), "error opening output file\n");
    chmod(directory.c_str(), 0777);
    EXPECT_EQ(readFile("inventory.txt"), old);
    // A read-only file in a writable directory is not replaced either.
    chmod("inventory.txt", 0444);
    EXPECT_EQ(runUnprivileged([] { saveInventory(); }), "error opening output file\n");
    EXPECT_EQ(readFile("inventory.txt"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

// A file this user may write but not read: the Load says so, and the
// Save that follows refuses to replace rows it never read.
TEST_F(GuiHostileInput, SaveAfterALoadThatCouldNotReadTheFileKeepsIt) {
    openDirectoryToAll(directory);
    const std::string old = "M1,3\n-105\n";
    writeFile("inventory.txt", old);
    chmod("inventory.txt", 0222);
    std::string shown = runUnprivileged([] {
        loadInventory();
        saveInventory();
        std::cerr << outputText() << "\n";
    });
    const std::string file = std::filesystem::canonical(directory).string() + "/inventory.txt";
    EXPECT_EQ(shown, "error loading inventory\nerror writing inventory.txt\n"
                     "error loading inventory from " + file + ": could not open file inventory.txt\n"
                     "Not every row of " + file + " was loaded: the next Save keeps that file as "
                     "inventory.txt.bak.\n"
                     "error writing inventory.txt.bak: Permission denied; Save did not replace " +
                     file + "\n");
    chmod("inventory.txt", 0644);
    EXPECT_EQ(readFile("inventory.txt"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(GuiHostileInput, HugeFileIsLoadedRowByRow) {
    std::string text;
    while (text.size() < (50u << 20)) text += "M1,0 # nothing here\n";
    text += "R6,4\n" + std::string(1000000, 'x') + ",1\n-105\n";
    writeFile("inventory.txt", text);
    testing::internal::CaptureStderr();
    loadInventory();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid probe code\n");
    EXPECT_EQ(inventoryCounters[15]->value(), 4);
    EXPECT_EQ(siteRows.at(105).keepButton->value(), 0);
}

}  // namespace
