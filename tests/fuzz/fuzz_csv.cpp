// Fuzzes the CSV reader: any bytes give rows whose fields, joined again by
// commas, are a trimmed line without comment or line end.
#include <locale>

#include "csv.h"
#include "fuzzsupport.h"

static bool isClassicSpace(char c) { return std::isspace(c, std::locale::classic()); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const CsvRow& row : loadCSV(inputAsFile(data, size))) {
        require(!row.empty());
        std::string line = row[0];
        for (size_t i = 1; i < row.size(); i++) line += "," + row[i];
        require(!line.empty());
        require(line.find('#') == std::string::npos);
        require(line.find('\n') == std::string::npos);
        require(!isClassicSpace(line.front()) && !isClassicSpace(line.back()));
    }
    return 0;
}
