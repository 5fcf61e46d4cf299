// Fuzzes the setup reader and print mode: any file either fails with an
// exception or gives one valid probe per site, which the reports print.
#include <stdexcept>

#include "fuzzsupport.h"
#include "links.h"
#include "report.h"
#include "setupfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (silenceStreams(), resetProgramState(), buildLinks(), true);
    (void)once;
    try {
        ::Setup setup = readSetup(inputAsFile(data, size));
        require(setup.size() == sites.size());
        for (ProbeKind kind : setup) require(isValidKind(kind));
        printProbeConfiguration(setup);
        printEstimatedOutput(setup);
    } catch (const std::exception&) {
    }
    return 0;
}
