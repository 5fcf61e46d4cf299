// Probe kinds: names, codes and the reading of codes from files.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "probes.h"

TEST(ProbeCodes, EveryKindHasItsNameAndCodeAndReadsBack) {
    struct Row { ProbeKind kind; const char* name; const char* code; };
    const Row rows[] = {
        {0, "Basic", "B"},          {1, "Mining G1", "M1"},     {2, "Mining G2", "M2"},
        {3, "Mining G3", "M3"},     {4, "Mining G4", "M4"},     {5, "Mining G5", "M5"},
        {6, "Mining G6", "M6"},     {7, "Mining G7", "M7"},     {8, "Mining G8", "M8"},
        {9, "Mining G9", "M9"},     {10, "Mining G10", "M10"},  {11, "Research G1", "R1"},
        {12, "Research G2", "R2"},  {13, "Research G3", "R3"},  {14, "Research G4", "R4"},
        {15, "Research G5", "R5"},  {16, "Research G6", "R6"},  {17, "Booster G1", "B1"},
        {18, "Booster G2", "B2"},   {19, "Duplicator", "D"},    {20, "Storage", "S"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(probeName(row.kind), row.name) << row.kind;
        EXPECT_EQ(probeCode(row.kind), row.code) << row.kind;
        // Closes the circle: the code printed for a kind must be read back as that same kind.
        EXPECT_EQ(parseProbeCode(row.code), row.kind) << row.code;
    }
}

TEST(ProbeCodes, ValuesOutsideTheTableAreInvalid) {
    // -1 and 21 are the nearest values on either side of the valid kinds 0 to 20.
    for (ProbeKind kind : {-1, 21, 1000, INT32_MIN}) {
        EXPECT_EQ(probeName(kind), "invalid") << kind;
        EXPECT_EQ(probeCode(kind), "invalid") << kind;
    }
}

TEST(ProbeCodes, TheNumberAfterMOrRDecidesTheKind) {
    struct Case { const char* code; ProbeKind kind; };
    // The number after M is the kind itself, and the number after R is the kind less 10: R6 gives
    // 16, ResearchG6, and R-10 gives 0, Basic. Blanks before the number, a sign, leading zeros and
    // trailing text are accepted as stoi accepts them, so "M011" is decimal 11.
    const Case cases[] = {
        {"M3x", MiningG3}, {"M 3", MiningG3}, {"M+3", MiningG3}, {"M011", ResearchG1},
        {"M11", ResearchG1}, {"M0", Basic}, {"R0", MiningG10}, {"R6", ResearchG6},
        {"R7", BoosterG1}, {"R9", Duplicator}, {"R10", Storage}, {"M20", Storage}, {"R-10", Basic},
    };
    for (const Case& c : cases) EXPECT_EQ(parseProbeCode(c.code), c.kind) << c.code;
}

TEST(ProbeCodes, MissingNumberIsTheConversionError) {
    for (const char* code : {"M", "R", "Mx", "R x", "M-", "M99999999999"}) {
        try {
            parseProbeCode(code);
            ADD_FAILURE() << "accepted " << code;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "stoi") << code;
        }
    }
}

// Kinds outside 0..20 must never come back from the parser: they would
// index the factor table.
TEST(ProbeCodes, UnrecognisedCodesNameTheCode) {
    // M25 is above 20, R11 gives 21, and M-1 and R-11 both give -1. For R2147483647 adding 10
    // would overflow an int, so the range has to be checked without relying on that sum. Codes
    // without a number must match exactly, in case and blanks.
    for (const char* code : {"b", " B", "B3", "Basic", "", "XYZ", "M25", "M-1", "R11", "R-11",
                             "d", "S ", "B1 ", "M2147483647", "R2147483647"}) {
        try {
            ProbeKind kind = parseProbeCode(code);
            ADD_FAILURE() << "'" << code << "' gave kind " << kind;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "unknown probe code '" + std::string(code) + "'");
        }
    }
}

TEST(ProbeFactorTable, RecordsDescribeTheirOwnKindAndBoostersMultiply) {
    for (int k = 0; k < probeKindCount; k++) {
        // The table is indexed by kind, so a record out of its place would give a probe another
        // kind's factors.
        EXPECT_EQ(probeFactors[k].kind, k);
        double expected = k == BoosterG1 ? 1.5 : k == BoosterG2 ? 2.0 : 1.0;
        EXPECT_EQ(probeFactors[k].multiplier, expected) << k;
    }
    // Exact comparison works only while the factors are stored as double; 2.7 held as a float
    // would differ.
    EXPECT_EQ(probeFactors[MiningG9].production, 2.7);
    EXPECT_EQ(probeFactors[ResearchG6].revenue, 4.5);
    EXPECT_EQ(probeFactors[Duplicator].production, 0.0);
    EXPECT_EQ(probeFactors[Duplicator].revenue, 0.0);
    EXPECT_EQ(probeFactors[Storage].production, 0.1);
}
