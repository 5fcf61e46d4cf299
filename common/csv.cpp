// csv.cpp - see csv.h.
#include "csv.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <locale>
#include <stdexcept>

bool splitCSVLine(const std::string& line, CsvRow& row) {
    std::string text = line.substr(0, line.find('#'));
    // The classic locale's space class: space, \t, \n, \v, \f, \r.
    boost::algorithm::trim(text, std::locale::classic());
    if (text.empty()) return false;
    row.clear();
    boost::algorithm::split(row, text, boost::algorithm::is_any_of(","),
                            boost::algorithm::token_compress_off);
    return true;
}

// [SECTION] Reading lines
//
// The file is read through a fixed buffer and a line is only gathered up
// to maxLineBytes, so no input (not even /dev/zero) makes the reader hold
// more than about a megabyte. Every way the reading can go wrong is a
// failure naming the file: a read error, a line past the bound, and a
// file that changed while it was read, which would otherwise hand over
// the rows of no version of the file (a file cut short loses its last
// rows silently).

namespace {

// An open file descriptor, closed however the reading ends.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

std::string readFailure(const std::string& path, const std::string& reason) {
    return "could not read file " + path + ": " + reason;
}

// Opens path for reading and takes its state at open. A directory opens
// on Linux and then fails to read; it is no more a readable file here
// than it is on other systems.
void openForReading(const std::string& path, OpenFile& file, struct stat& atOpen) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0 || ::fstat(file.fd, &atOpen) != 0 || S_ISDIR(atOpen.st_mode))
        throw std::runtime_error("could not open file " + path);
}

// The next bytes of the file into buffer; 0 at its end.
size_t readSome(int fd, char* buffer, size_t size, const std::string& path) {
    for (;;) {
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) throw std::runtime_error(readFailure(path, std::strerror(errno)));
    }
}

// A line is too long once it holds more than maxLineBytes; the CR of a
// CR LF line end is not counted, so both line ends take the same lines.
void checkLineLength(const std::string& line, bool complete, size_t number,
                     const std::string& path) {
    size_t length = line.size();
    if (complete && length > 0 && line.back() == '\r') length--;
    if (length > maxLineBytes + (complete ? 0 : 1))
        throw std::runtime_error("line " + std::to_string(number) + " of " + path +
                                 " is longer than " + std::to_string(maxLineBytes) + " bytes");
}

// A regular file whose size or modification time moved since it was
// opened was cut, rewritten or grown while it was read. Other files
// (devices, pipes, /proc) have no size to compare.
void checkUnchanged(int fd, const struct stat& atOpen, const std::string& path) {
    struct stat now;
    if (!S_ISREG(atOpen.st_mode)) return;
    if (::fstat(fd, &now) != 0) throw std::runtime_error(readFailure(path, std::strerror(errno)));
    if (now.st_size != atOpen.st_size || now.st_mtim.tv_sec != atOpen.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != atOpen.st_mtim.tv_nsec)
        throw std::runtime_error(readFailure(path, "it changed while it was read"));
}

}  // namespace

void forEachCSVRow(const std::string& path, const std::function<void(const CsvRow&)>& visit) {
    OpenFile file;
    struct stat atOpen;
    openForReading(path, file, atOpen);
    std::vector<char> buffer(64 * 1024);
    std::string line;
    CsvRow row;
    size_t number = 1;
    while (size_t got = readSome(file.fd, buffer.data(), buffer.size(), path)) {
        const char* at = buffer.data();
        const char* end = at + got;
        while (at < end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', end - at));
            line.append(at, lineEnd ? lineEnd : end);
            checkLineLength(line, lineEnd != nullptr, number, path);
            if (!lineEnd) break;
            if (splitCSVLine(line, row)) visit(row);
            line.clear();
            number++;
            at = lineEnd + 1;
        }
    }
    checkUnchanged(file.fd, atOpen, path);
    // A last line without a newline is read like any other.
    checkLineLength(line, true, number, path);
    if (splitCSVLine(line, row)) visit(row);
}

std::vector<CsvRow> loadCSV(const std::string& path) {
    std::vector<CsvRow> rows;
    forEachCSVRow(path, [&rows](const CsvRow& row) { rows.push_back(row); });
    return rows;
}

int parseDecimal(const std::string& field) {
    // std::stoi is exactly this conversion: strtol in base 10, with
    // invalid_argument("stoi") for no digits and out_of_range("stoi")
    // beyond the int range.
    return std::stoi(field);
}

bool isSiteUpdate(const CsvRow& row) {
    return !row[0].empty() && (row[0][0] == '+' || row[0][0] == '-');
}

bool siteUpdateId(const std::string& field, int& id) {
    try {
        id = parseDecimal(field.substr(1));
        return true;
    } catch (const std::logic_error&) {  // "stoi": no digits, or out of range
        return false;
    }
}

std::string fieldForMessage(const std::string& field) {
    const size_t shown = 40;
    std::string text;
    for (size_t i = 0; i < field.size() && i < shown; i++) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            const char* hex = "0123456789abcdef";
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    if (field.size() > shown) text += "...";
    return text;
}
