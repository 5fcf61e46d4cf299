// Start-up: the executable's path, the working-directory line and the
// interrupt flag.
#include <sys/stat.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform.h"
#include "test_support.h"

TEST(ExecutablePath, APathThatFillsTheBufferCountsAsCut) {
    char resolved[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
    std::string expected(resolved);
    std::string path;
    ASSERT_TRUE(executablePath(path));
    EXPECT_EQ(path, expected);
    std::string cut = "unchanged";
    EXPECT_FALSE(executablePath(cut, expected.size()));
    EXPECT_FALSE(executablePath(cut, 1));
    EXPECT_EQ(cut, "unchanged");
    EXPECT_TRUE(executablePath(cut, expected.size() + 1));
    EXPECT_EQ(cut, expected);
}

TEST(Interrupt, HandlerOnlySetsTheFlag) {
    stopRequested.store(false);
    onInterrupt(2);
    EXPECT_TRUE(stopRequested.load());
    stopRequested.store(false);
}

// Runs a copy of veinplot from a directory whose name holds an ampersand
// and a double quote.
TEST(WorkingDirectoryLine, QuotesTheDirectoryWithAmpersandEscapes) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("veinplot & \"e2e\" " + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path copy = dir / "veinplot";
    fs::copy_file(VEINPLOT_EXE, copy, fs::copy_options::overwrite_existing);
    std::string errFile = (dir / "err.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen(errFile.c_str(), "w", stderr);
        execl(copy.c_str(), copy.c_str(), "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    for (int tries = 0; tries < 300 && waitpid(pid, &status, WNOHANG) == 0; tries++) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "no exit within 3 s";
    }
    std::ifstream in(errFile);
    std::string banner, line;
    std::getline(in, banner);
    std::getline(in, line);
    std::string shown = dir.string();
    std::string escaped;
    for (char c : shown) {
        if (c == '&' || c == '"') escaped += '&';
        escaped += c;
    }
    EXPECT_EQ(banner, "veinplot 0.4");
    EXPECT_EQ(line, "setting working directory to \"" + escaped + "\"");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fs::remove_all(dir);
}
