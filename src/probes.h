// probes.h - the 21 probe kinds, their names, codes and factors.
#pragma once

#include <cstdint>
#include <string>

typedef int32_t ProbeKind;

enum : ProbeKind {
    Basic = 0,
    MiningG1 = 1, MiningG2, MiningG3, MiningG4, MiningG5,
    MiningG6, MiningG7, MiningG8, MiningG9, MiningG10,
    ResearchG1 = 11, ResearchG2, ResearchG3, ResearchG4, ResearchG5, ResearchG6,
    BoosterG1 = 17,
    BoosterG2 = 18,
    Duplicator = 19,
    Storage = 20,
};

const int probeKindCount = 21;

struct ProbeFactors {
    ProbeKind kind;
    double production;
    double revenue;
    double multiplier;  // applied to the boosted output of linked sites
};

extern const ProbeFactors probeFactors[probeKindCount];

inline bool isValidKind(ProbeKind k) { return k >= 0 && k < probeKindCount; }
inline bool isMining(ProbeKind k) { return k >= MiningG1 && k <= MiningG10; }
inline bool isResearch(ProbeKind k) { return k >= ResearchG1 && k <= ResearchG6; }
inline bool isBooster(ProbeKind k) { return k == BoosterG1 || k == BoosterG2; }

// Display name ("Mining G5"), or "invalid" outside 0..20.
std::string probeName(ProbeKind kind);

// Short code ("M5"), or "invalid" outside 0..20.
std::string probeCode(ProbeKind kind);

// Reads a code as written in setup and inventory files. Throws
// std::runtime_error naming the code when it is not recognised (a number
// after M or R that gives a kind outside 0..20 included), or the "stoi"
// conversion error when M or R is not followed by a number.
ProbeKind parseProbeCode(const std::string& code);
