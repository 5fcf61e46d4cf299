// The CSV reader shared by both programs, and the decimal conversion of
// integer fields.
#include <stdexcept>

#include "csv.h"
#include "test_support.h"

// Feeds small files to the reader and compares the resulting rows, or the exact failure message,
// with what is expected. Most cases go through read, which writes a temporary file and loads it
// whole; the visitor form is used where a test has to act in the middle of reading. The integer
// conversion is tested apart from the files, on plain strings.
class CsvReaderTest : public ProgramStateTest {
protected:
    std::vector<CsvRow> read(const std::string& content) { return loadCSV(tempFile(content)); }
};

TEST_F(CsvReaderTest, LinesToRows) {
    struct Case { const char* line; std::vector<CsvRow> rows; };
    // A comment is cut first, then white space goes from the two ends of the line but stays around
    // inner commas: "  M1 , 3  # three probes" gives "M1 " and " 3". Quotes have no special
    // meaning, and a line left empty gives no row, while a lone comma gives two empty fields.
    const Case cases[] = {
        {"  M1 , 3  # three probes", {{"M1 ", " 3"}}},
        {"a,,b", {{"a", "", "b"}}},
        {"a,", {{"a", ""}}},
        {",", {{"", ""}}},
        {"abc", {{"abc"}}},
        {"\"x,y\"", {{"\"x", "y\""}}},
        {"M1#note,5", {{"M1"}}},
        {"\t\v\f 101,M5 \r", {{"101", "M5"}}},
        {"# only a comment", {}},
        {"   \t ", {}},
        {"", {}},
        {"#", {}},
        {"  # indented comment, with commas", {}},
        {"a , b,\tc ", {{"a ", " b", "\tc"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(std::string(c.line) + "\n"), c.rows) << "line: " << c.line;
        EXPECT_EQ(read(c.line), c.rows) << "without final newline: " << c.line;
    }
}

TEST_F(CsvReaderTest, RowsInFileOrderAndLineEndsDoNotMatter) {
    const std::vector<CsvRow> expected = {{"M1", "3"}, {"-105"}, {"+214", "1"}, {"x"}};
    EXPECT_EQ(read("M1,3\n\n# c\n-105\n+214,1\nx"), expected);
    EXPECT_EQ(read("M1,3\r\n\r\n# c\r\n-105\r\n+214,1\r\nx\r\n"), expected);
    EXPECT_TRUE(read("").empty());
}

TEST_F(CsvReaderTest, UnopenableFileNamesThePathAsGiven) {
    TempFolder folder;
    // The second path is a folder, which must fail with the same message as a missing file.
    for (std::string path : {std::string("no/such/dir/inventory.txt"), folder.path}) {
        try {
            loadCSV(path);
            ADD_FAILURE() << "read " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "could not open file " + path);
        }
    }
}

TEST_F(CsvReaderTest, ForEachRowStopsAtTheVisitorsFailure) {
    std::string path = tempFile("a\nb\nc\n");
    std::vector<std::string> seen;
    EXPECT_THROW(forEachCSVRow(path,
                               [&seen](const CsvRow& row) {
                                   seen.push_back(row[0]);
                                   if (row[0] == "b") throw std::runtime_error("stop");
                               }),
                 std::runtime_error);
    // The row that caused the failure has been seen, but "c" is never delivered.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST_F(CsvReaderTest, ReadErrorsAndEndlessLinesFailNamingTheFile) {
    struct Case { const char* path; const char* message; };
    const Case cases[] = {
        // Reading this process's memory at address 0 fails with EIO.
        {"/proc/self/mem", "could not read file /proc/self/mem: Input/output error"},
        {"/dev/zero", "line 1 of /dev/zero is longer than 1048576 bytes"},
    };
    // Neither path has a normal end of file to stop at, so the reader has to give up by itself.
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { loadCSV(c.path); }), c.message) << c.path;
}

TEST_F(CsvReaderTest, LinesUpToTheBoundAreRead) {
    // Exactly the bound is accepted and one byte more is refused. The line end does not count, so
    // "\r\n" must not push the longest line over.
    std::string longest(maxLineBytes, 'x');
    for (const char* end : {"\n", "\r\n", ""}) {
        std::vector<CsvRow> rows = read("a\n\n" + longest + end);
        ASSERT_EQ(rows.size(), 2u) << "line end '" << end << "'";
        EXPECT_EQ(rows[1][0].size(), maxLineBytes);
        std::string path = tempFile("a\n\n" + longest + "y" + end + "b\n");
        EXPECT_EQ(failureOf([&] { loadCSV(path); }),
                  "line 3 of " + path + " is longer than 1048576 bytes")
            << "line end '" << end << "'";
    }
}

TEST_F(CsvReaderTest, AFileCutWhileItIsReadFails) {
    // Well past the reader's buffer, so the rows after the cut are not yet
    // read when the visitor cuts the file.
    std::string text;
    for (int k = 0; text.size() < 300000; k++) text += "M1," + std::to_string(k) + "\n";
    std::string path = tempFile(text);
    size_t seen = 0;
    std::string message = failureOf([&] {
        forEachCSVRow(path, [&](const CsvRow&) {
            // The cut is made once, on the first row, while the reader still has most of the file
            // ahead of it.
            if (seen++ == 0) {
                EXPECT_EQ(truncate(path.c_str(), 100), 0);
            }
        });
    });
    EXPECT_EQ(message, "could not read file " + path + ": it changed while it was read");
    EXPECT_LT(seen, 300000u / 6);
}

// Leading white space and one sign are accepted, and conversion stops at the first character that
// is not a digit, so "1e99999" is 1 and not an overflow.
TEST(DecimalFields, ConvertLikeStoi) {
    struct Case { const char* text; int value; };
    const Case cases[] = {
        {"101", 101}, {" 101", 101}, {"101x", 101}, {"\t-5", -5}, {"+7", 7}, {"3 4", 3},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"007", 7}, {"1e99999", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

TEST(DecimalFields, FailuresSayStoi) {
    for (const char* text : {"", "x1", " ", "-", "+ 1", "2147483648", "-2147483649"}) {
        // This text stays in place if nothing is thrown, so a value accepted by mistake fails the
        // comparison.
        std::string what = "(no failure)";
        try {
            // Both kinds of failure, no digits and out of range, derive from logic_error.
            // 2147483648 is one above the largest 32-bit int.
            parseDecimal(text);
        } catch (const std::logic_error& e) {
            what = e.what();
        }
        EXPECT_EQ(what, "stoi") << "'" << text << "'";
    }
}
