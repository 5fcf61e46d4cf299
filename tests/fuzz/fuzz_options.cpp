// Fuzzes the command line: the input, cut at NUL bytes, is the argument
// list. Any list either parses or fails with the option library's error.
#include <stdexcept>
#include <vector>

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (silenceStreams(), true);
    (void)once;
    std::vector<std::string> words{"veinplot"};
    std::string current;
    for (size_t i = 0; i < size && words.size() < 64; i++) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) words.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    settings = Settings();
    try {
        RunMode mode = parseOptions(static_cast<int>(argv.size()), argv.data());
        require(mode == Stop || mode == Print || mode == Search);
        require(mode != Print || !settings.pipe);
    } catch (const std::exception&) {
    }
    return 0;
}
