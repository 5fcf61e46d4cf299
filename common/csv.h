// csv.h - the line-oriented CSV reader shared by veinplot and veinplot-gui.
//
// A row is the list of raw byte fields of one non-blank line: comments
// ("#" to end of line) and surrounding white space are removed, then the
// line is cut at every comma. Fields are neither trimmed nor unquoted;
// the callers convert them.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef std::vector<std::string> CsvRow;

// The longest line the reader takes, far above any real row: a longer
// one is a failure, found without holding more of it than this.
const size_t maxLineBytes = 1 << 20;

// Reads every row of the file. Throws std::runtime_error with
// "could not open file <path>" when it cannot be opened,
// "could not read file <path>: <reason>" on a read error or when the file
// changed while it was read, and "line <n> of <path> is longer than
// 1048576 bytes" for a line past maxLineBytes.
std::vector<CsvRow> loadCSV(const std::string& path);

// The same rows, handed to visit one at a time as they are read, so that
// a reader can stop at its first failure (by throwing) without holding a
// large file in memory. Throws like loadCSV, after visiting the rows
// before the failure.
void forEachCSVRow(const std::string& path, const std::function<void(const CsvRow&)>& visit);

// Turns one line into its row; returns false for a line that is blank
// once the comment and the surrounding white space are gone.
bool splitCSVLine(const std::string& line, CsvRow& row);

// Decimal conversion of an integer field: leading white space, optional
// sign, digits up to the first other character. No digits, or a value
// outside the signed 32-bit range, throws an exception whose message is
// "stoi" (std::invalid_argument or std::out_of_range).
int parseDecimal(const std::string& field);

// Inventory rows, read alike by both programs: a row whose first field
// starts with "+" or "-" is a site update, every other row a probe row.
bool isSiteUpdate(const CsvRow& row);

// The site id after a site update's operation character ("-105",
// "+ 214"); false when no integer follows it.
bool siteUpdateId(const std::string& field, int& id);

// A field as messages show it: bytes outside printable ASCII written as
// \xNN, and anything past the first 40 bytes cut to "...", so that a
// hostile file cannot fill a terminal or a log with raw bytes.
std::string fieldForMessage(const std::string& field);
