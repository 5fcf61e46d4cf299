// Fuzzes probe codes: a code either fails with an exception or names a
// kind of the table, whose own code reads back as the same kind.
#include <stdexcept>

#include "fuzzsupport.h"
#include "probes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string code(reinterpret_cast<const char*>(data), size);
    try {
        ProbeKind kind = parseProbeCode(code);
        require(isValidKind(kind));
        require(parseProbeCode(probeCode(kind)) == kind);
        require(probeName(kind) != "invalid");
    } catch (const std::exception&) {
    }
    return 0;
}
