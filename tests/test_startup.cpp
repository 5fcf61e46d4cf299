// Start-up: the executable's path, the working-directory line and the
// interrupt flag.
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "childrun.h"
#include "platform.h"
#include "test_support.h"

// Checks the start-up code against the running system: the executable's path against
// /proc/self/exe, the interrupt handler against the stop flag, and the working-directory line
// against the output of a copied program.
TEST(ExecutablePath, APathThatFillsTheBufferCountsAsCut) {
    char resolved[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
    std::string expected(resolved);
    std::string path;
    ASSERT_TRUE(executablePath(path));
    EXPECT_EQ(path, expected);
    std::string cut = "unchanged";
    // A path as long as the buffer cannot be told from a longer one cut short, so one spare byte
    // is needed: 20 characters take a size of 21. On failure the string stays as it was.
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
    // No fixture resets the flag here, so the test clears it itself.
    stopRequested.store(false);
}

// Runs a copy of veinplot from a directory whose name holds an ampersand
// and a double quote.
TEST(WorkingDirectoryLine, QuotesTheDirectoryWithAmpersandEscapes) {
    namespace fs = std::filesystem;
    TempFolder dir("veinplot & \"e2e\" ");
    fs::path copy = fs::path(dir.path) / "veinplot";
    fs::copy_file(VEINPLOT_EXE, copy, fs::copy_options::overwrite_existing);
    Child child({"--help"}, "", copy.string());
    EXPECT_EQ(child.finish(), 0);
    std::string escaped;
    for (char c : dir.path) {
        // An ampersand goes before each & and each double quote: a&"b becomes a&&&"b.
        if (c == '&' || c == '"') escaped += '&';
        escaped += c;
    }
    std::vector<std::string> lines = splitLines(child.err);
    ASSERT_GE(lines.size(), 2u) << child.err;
    EXPECT_EQ(lines[0], "veinplot 0.4");
    EXPECT_EQ(lines[1], "setting working directory to \"" + escaped + "\"");
}
