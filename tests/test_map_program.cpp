// veinplot --map through the built program: the map of the placement
// printed, in print and search mode, with every other output unchanged.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>

#include "childrun.h"
#include "svgread.h"
#include "test_support.h"

namespace {

// Reads in binary so that the bytes come back as written, line ends included. A file that cannot
// be opened gives an empty string, not an error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The site id and code of every "105,M5" line of a plain probe
// configuration.
std::map<int, std::string> plainConfiguration(const std::string& out) {
    std::map<int, std::string> probes;
    for (const std::string& line : splitLines(out)) {
        std::string::size_type comma = line.find(',');
        // The empty test comes first because line[0] is read next. "105,M5" splits at index 3 into
        // site 105 and code "M5"; a site listed twice keeps its last code.
        if (line.empty() || line[0] == '#' || comma == std::string::npos) continue;
        probes[std::stoi(line.substr(0, comma))] = line.substr(comma + 1);
    }
    return probes;
}

// The site id and code of every site the map shows with a probe other
// than Basic.
std::map<int, std::string> mappedProbes(const SvgMap& svg) {
    // Sites with "B" or without probe text are left out, so that the result can be compared entry
    // by entry with plainConfiguration.
    std::map<int, std::string> probes;
    for (const auto& entry : svg.sites)
        if (entry.second.probe != "B" && !entry.second.probe.empty())
            probes[entry.first] = entry.second.probe;
    return probes;
}

// The fixed seed lets two runs with the same arguments draw the same numbers; the small counts
// keep a run short.
const std::vector<std::string> smallSearch = {"--seed", "7", "--iterations", "5",
                                              "--population", "4", "--offsprings", "3"};

}  // namespace

class MapOptionTest : public ProgramStateTest {};

TEST_F(MapOptionTest, PrintModeMapsTheSetupAndPrintsTheSameReport) {
    std::string setup = dataFile("mixed-2.csv");
    std::string svgPath = tempFile("", ".svg");
    Outcome plain = run({"--print", setup});
    Outcome mapped = run({"--print", setup, "--map", svgPath});
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_EQ(mapped.out, plain.out);
    EXPECT_EQ(mapped.err, plain.err);
    SvgMap svg = readSvgMap(fileText(svgPath));
    ASSERT_TRUE(svg.parsed);
    EXPECT_EQ(svg.sites.size(), 104u);
    EXPECT_EQ(svg.lines.size(), 103u);
    // Map equality works both ways: a probe missing from the drawing fails, and so does one that
    // the report does not list.
    EXPECT_EQ(mappedProbes(svg), plainConfiguration(plain.out));
    for (const auto& entry : svg.sites) EXPECT_EQ(entry.second.cls, "site");
    // The totals the report printed stand below the map.
    std::string printed;
    for (const std::string& line : splitLines(plain.out)) {
        for (const char* total : {"Miranium", "Revenue", "Storage"}) {
            std::string label = std::string("# ") + total + ":";
            if (line.rfind(label, 0) != 0) continue;
            if (!printed.empty()) printed += "    ";
            // "# Miranium:" has 11 characters, so the number is read from index 12 on, and the
            // shorter labels use the same column. atoi skips blanks in front and stops at the
            // first character that is no digit, so decimals are dropped. The totals are joined in
            // the order of the report's lines.
            printed += std::string(total) + ": " + std::to_string(std::atoi(line.c_str() + 12));
        }
    }
    EXPECT_EQ(svg.summary.at(0), printed);
}

TEST_F(MapOptionTest, SearchModeMapsThePlacementPrinted) {
    std::string inventory = tempFile("M5,6\nR4,4\nS,3\nB2,2\nD,1\n-105\n+214,1\n", ".txt");
    for (bool pipe : {false, true}) {
        std::vector<std::string> args = with({"-i", inventory}, smallSearch);
        if (pipe) args.push_back("--pipe");
        std::string svgPath = tempFile("", ".svg");
        Outcome plain = run(args);
        Outcome mapped = run(with(args, {"--map", svgPath}));
        EXPECT_EQ(mapped.status, 0) << mapped.err;
        // Byte for byte the same output; under --pipe after the process id.
        auto afterFirstLine = [pipe](const std::string& text) {
            // Without a line end find gives npos, npos + 1 wraps to 0 and the whole text is
            // compared.
            return pipe ? text.substr(text.find('\n') + 1) : text;
        };
        EXPECT_EQ(afterFirstLine(mapped.out), afterFirstLine(plain.out));
        EXPECT_EQ(mapped.err, plain.err);
        SvgMap svg = readSvgMap(fileText(svgPath));
        ASSERT_TRUE(svg.parsed);
        // Has to stand before the next check and stop on a wrong count, because sites[105] would
        // add an entry for a missing site.
        ASSERT_EQ(svg.sites.size(), 104u);
        EXPECT_EQ(svg.sites[105].cls, "site removed");
        EXPECT_EQ(svg.lines.size(), 100u) << "the three links of 105 are gone";
        // The score is compared as text, so the map must format the number exactly as the output's
        // last line does.
        std::string score = lastLine(plain.out).substr(std::string("# Best score: ").size());
        EXPECT_EQ(svg.summary.at(1), "Score: " + score);
        if (!pipe) {
            EXPECT_EQ(mappedProbes(svg), plainConfiguration(plain.out));
        } else {
            // "FN 204 : Research G4" lines
            std::map<int, std::string> labelled;
            for (const std::string& line : splitLines(plain.out))
                if (line.rfind("FN ", 0) == 0) labelled[std::stoi(line.substr(3))] = line;
            // Equal sizes, together with every mapped id being labelled, mean that both sides hold
            // the same sites. Only ids are compared under --pipe, not the probes on them.
            EXPECT_EQ(labelled.size(), mappedProbes(svg).size());
            for (const auto& entry : mappedProbes(svg)) EXPECT_EQ(labelled.count(entry.first), 1u);
        }
    }
}

TEST_F(MapOptionTest, RelativePathIsTakenFromTheExecutableDirectory) {
    // The process id keeps test processes that run side by side from sharing one file name.
    std::string name = "map-relative-" + std::to_string(getpid()) + ".svg";
    std::string beside = executableDirectory() + "/" + name;
    tempFiles.push_back(beside);
    Outcome r = run({"--print", dataFile("mixed-1.csv"), "--map", name}, ::testing::TempDir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readSvgMap(fileText(beside)).parsed);
    // The help says so, in lines wrapped at 80 columns.
    std::string help;
    // Folds each run of white space into one blank and drops it at the start, so a phrase broken
    // over two indented lines is still found. The cast is needed because isspace is undefined for
    // negative char values.
    for (char c : run({"--help"}).err)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!help.empty() && help.back() != ' '))
            help += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    EXPECT_NE(help.find("--map arg"), std::string::npos);
    EXPECT_NE(help.find("a relative path is taken from veinplot's own directory"),
              std::string::npos) << help;
}

TEST_F(MapOptionTest, UnwritableMapFilesEndTheRunWithAClearMessage) {
    std::string nowhere = ::testing::TempDir() + "no-such-dir/map.svg";
    Outcome print = run({"--print", dataFile("mixed-1.csv"), "--map", nowhere});
    EXPECT_NE(print.status, 0);
    EXPECT_EQ(print.out, "") << "nothing printed before the map file is open";
    EXPECT_EQ(lastLine(print.err),
              "could not open map file " + nowhere + ": No such file or directory");

    // The map never replaces the inventory it was asked to read.
    std::string inventory = tempFile("M1,3\n-105\n", ".txt");
    Outcome search = run(with({"-i", inventory, "--map", inventory}, smallSearch));
    EXPECT_NE(search.status, 0);
    EXPECT_EQ(search.out, "");
    EXPECT_NE(lastLine(search.err).find("it is the input file"), std::string::npos) << search.err;
    // Opening the file for writing would already have emptied it, so the refusal has to come
    // before the map is opened.
    EXPECT_EQ(fileText(inventory), "M1,3\n-105\n");

    Outcome noValue = run({"--print", dataFile("mixed-1.csv"), "--map"});
    EXPECT_NE(noValue.status, 0);
    EXPECT_EQ(noValue.out, "");
}
