// probes.cpp - probe kinds: names, codes and the factor table.
#include "probes.h"

#include <stdexcept>

#include "csv.h"

// Holds the factor table of the probe kinds and converts kinds to display names and short codes,
// and codes back to kinds. The conversions rest on the numeric values of the enum: a Mining kind
// equals its grade, a Research kind is its grade plus 10. Rows stand in enum order, so row i
// describes kind i; a new kind has to keep that order and extend the name, code and parse
// functions together.
const ProbeFactors probeFactors[probeKindCount] = {
    {Basic, 0.5, 0.5, 1.0},
    {MiningG1, 1.0, 0.3, 1.0},
    {MiningG2, 1.2, 0.3, 1.0},
    {MiningG3, 1.4, 0.3, 1.0},
    {MiningG4, 1.6, 0.3, 1.0},
    {MiningG5, 1.8, 0.3, 1.0},
    {MiningG6, 2.0, 0.3, 1.0},
    {MiningG7, 2.2, 0.3, 1.0},
    {MiningG8, 2.4, 0.3, 1.0},
    {MiningG9, 2.7, 0.3, 1.0},
    {MiningG10, 3.0, 0.3, 1.0},
    {ResearchG1, 0.3, 2.0, 1.0},
    {ResearchG2, 0.3, 2.5, 1.0},
    {ResearchG3, 0.3, 3.0, 1.0},
    {ResearchG4, 0.3, 3.5, 1.0},
    {ResearchG5, 0.3, 4.0, 1.0},
    {ResearchG6, 0.3, 4.5, 1.0},
    {BoosterG1, 0.1, 0.1, 1.5},
    {BoosterG2, 0.1, 0.1, 2.0},
    {Duplicator, 0.0, 0.0, 1.0},
    {Storage, 0.1, 0.1, 1.0},
};

std::string probeName(ProbeKind kind) {
    if (!isValidKind(kind)) return "invalid";
    if (kind == Basic) return "Basic";
    if (isMining(kind)) return "Mining G" + std::to_string(kind);
    // Research G1 is kind 11, so kind 14 gives "Research G4".
    if (isResearch(kind)) return "Research G" + std::to_string(kind - 10);
    if (kind == BoosterG1) return "Booster G1";
    if (kind == BoosterG2) return "Booster G2";
    if (kind == Duplicator) return "Duplicator";
    return "Storage";
}

std::string probeCode(ProbeKind kind) {
    if (!isValidKind(kind)) return "invalid";
    if (kind == Basic) return "B";
    if (isMining(kind)) return "M" + std::to_string(kind);
    if (isResearch(kind)) return "R" + std::to_string(kind - 10);
    if (kind == BoosterG1) return "B1";
    if (kind == BoosterG2) return "B2";
    if (kind == Duplicator) return "D";
    // Only Storage is left here, because invalid kinds returned at the top.
    return "S";
}

static std::runtime_error unknownCode(const std::string& code) {
    return std::runtime_error("unknown probe code '" + fieldForMessage(code) + "'");
}

ProbeKind parseProbeCode(const std::string& code) {
    if (code == "B") return Basic;
    // After M or R the number itself decides the kind (M11 is Research
    // G1, R0 is Mining G10); only a kind outside the table is refused.
    if (!code.empty() && (code[0] == 'M' || code[0] == 'R')) {
        // Held in 64 bits so that adding 10 to the largest int stoi can return does not overflow
        // before the range check.
        long long kind = std::stoi(code.substr(1));
        // R3 becomes 13, which is ResearchG3.
        if (code[0] == 'R') kind += 10;
        if (kind < 0 || kind >= probeKindCount) throw unknownCode(code);
        return static_cast<ProbeKind>(kind);
    }
    if (code == "B1") return BoosterG1;
    if (code == "B2") return BoosterG2;
    if (code == "D") return Duplicator;
    if (code == "S") return Storage;
    throw unknownCode(code);
}
