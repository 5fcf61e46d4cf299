// csv.cpp - see csv.h.
#include "csv.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <filesystem>
#include <fstream>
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

void forEachCSVRow(const std::string& path, const std::function<void(const CsvRow&)>& visit) {
    // A directory opens as a stream on Linux and then reads nothing; it is
    // no more a readable file here than it is on other systems.
    std::error_code ec;
    bool isDirectory = std::filesystem::is_directory(path, ec);
    std::ifstream in;
    if (!isDirectory) in.open(path);
    if (!in.is_open()) throw std::runtime_error("could not open file " + path);
    std::string line;
    CsvRow row;
    // A read error ends the loop like the end of the file: the rows read
    // so far are what the caller gets.
    while (std::getline(in, line)) {
        if (splitCSVLine(line, row)) visit(row);
    }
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
