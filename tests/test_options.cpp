// The command line: modes, values, prefixes, errors and help.
#include <functional>

#include <boost/program_options/errors.hpp>

#include "options.h"
#include "test_support.h"

class OptionsTest : public ProgramStateTest {
protected:
    // Takes the arguments by value because it puts the program name in front, as argv[0]. No null
    // pointer follows the last argument, so parseOptions has to go by the count. If it throws,
    // help keeps its former text and the check of the other streams is not reached.
    RunMode parse(std::vector<const char*> args) {
        args.insert(args.begin(), "veinplot");
        CapturedStreams captured;
        RunMode mode = parseOptions(static_cast<int>(args.size()), args.data());
        help = captured.err_();
        // Whatever the arguments, parsing may write to the error stream only; that text is left in
        // help for the caller to check.
        EXPECT_EQ(captured.stdout_() + captured.log_(), "");
        return mode;
    }
    // Error stream text of the latest parse that returned; empty unless help was printed.
    std::string help;
};

TEST_F(OptionsTest, DefaultsWithNoArguments) {
    std::mt19937 before = randomEngine;
    EXPECT_EQ(parse({}), Search);
    EXPECT_EQ(settings.setupFile, "");
    EXPECT_EQ(settings.storageWeight, 1000.0f);
    EXPECT_EQ(settings.revenueWeight, 10.0f);
    EXPECT_EQ(settings.productionWeight, 1.0f);
    EXPECT_EQ(settings.iterations, 2000u);
    EXPECT_EQ(settings.offsprings, 100u);
    // 0.03125 is 1/32, which a float holds exactly.
    EXPECT_EQ(settings.mutation, 0.03125f);
    EXPECT_EQ(settings.inventoryFile, "inventory.txt");
    EXPECT_EQ(settings.population, 200u);
    EXPECT_EQ(settings.age, 50);
    EXPECT_FALSE(settings.pipe);
    EXPECT_EQ(settings.polish, 0u);
    EXPECT_EQ(help, "");
    // Engine equality compares the whole state, so even one number drawn while parsing would fail
    // here.
    EXPECT_TRUE(randomEngine == before) << "no --seed, no reseeding";
}

TEST_F(OptionsTest, ValuesPrefixesAndModes) {
    struct Case {
        std::vector<const char*> args;
        RunMode mode;
        // Called after the parse, because it looks at the global settings, which parseOptions
        // fills.
        std::function<bool()> holds;
        const char* what;
    };
    // The prefixes are cut close to where names part: "--pri" and "--pro" tell print from
    // productionweight, "--pol" and "--pop" tell polish from population. "-1" and "-5" after a
    // blank must be read as values, although they start with a dash.
    const Case cases[] = {
        {{"--pipe"}, Search, [] { return settings.pipe; }, "pipe in search mode"},
        {{"--print", "x.csv", "--pipe"}, Print,
         [] { return settings.setupFile == "x.csv" && !settings.pipe; }, "print ignores pipe"},
        {{"--pipe", "--print=x.csv"}, Print, [] { return !settings.pipe; }, "in either order"},
        {{"--pri", "a b.csv"}, Print, [] { return settings.setupFile == "a b.csv"; }, "prefix of print"},
        {{"--age", "0"}, Search, [] { return settings.age == 0; }, "age 0"},
        {{"--age=-1"}, Search, [] { return settings.age == -1; }, "--age=-1"},
        {{"--age", "-1"}, Search, [] { return settings.age == -1; }, "--age -1"},
        {{"--storageweight", "-5"}, Search, [] { return settings.storageWeight == -5.0f; },
         "negative weight as a separate argument"},
        {{"--mutation=0.5"}, Search, [] { return settings.mutation == 0.5f; }, "--mutation=0.5"},
        {{"-m", "0.5"}, Search, [] { return settings.mutation == 0.5f; }, "-m 0.5"},
        {{"-m0.05"}, Search, [] { return settings.mutation == 0.05f; }, "-m0.05"},
        {{"-i", "inv.txt"}, Search, [] { return settings.inventoryFile == "inv.txt"; }, "-i"},
        {{"--inv=other.txt"}, Search, [] { return settings.inventoryFile == "other.txt"; }, "--inv"},
        {{"--it", "5", "--off", "3", "--pop", "2", "--st", "1.5", "--re", "0", "--pro", "-2"},
         Search,
         [] {
             return settings.iterations == 5 && settings.offsprings == 3 &&
                    settings.population == 2 && settings.storageWeight == 1.5f &&
                    settings.revenueWeight == 0.0f && settings.productionWeight == -2.0f;
         },
         "unique prefixes"},
        {{"--iterations", "0", "--population", "0", "--offsprings", "4294967295"}, Search,
         [] {
             // 4294967295 is 2^32 - 1, the largest 32-bit count; zero is accepted too.
             return settings.iterations == 0 && settings.population == 0 &&
                    settings.offsprings == 4294967295u;
         },
         "counts are not validated"},
        {{"--age", "-2147483648"}, Search, [] { return settings.age == INT32_MIN; }, "lowest age"},
        {{"--polish", "4294967295"}, Search, [] { return settings.polish == 4294967295u; },
         "most polish rounds"},
        {{"--pol=7", "--pop", "3"}, Search,
         [] { return settings.polish == 7 && settings.population == 3; }, "--pol beside --pop"},
    };
    for (const Case& c : cases) {
        // Each row starts from the defaults, so a value left by an earlier row cannot make a later
        // one pass.
        settings = Settings();
        EXPECT_EQ(parse(c.args), c.mode) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
        EXPECT_EQ(help, "") << c.what;
    }
}

TEST_F(OptionsTest, SeedReseedsTheEngine) {
    EXPECT_EQ(parse({"--seed", "42"}), Search);
    // Compares with a newly seeded engine, which shows that parsing draws nothing after the
    // seeding. The second call shows that print mode seeds as well, with the largest 32-bit value.
    EXPECT_TRUE(randomEngine == std::mt19937(42));
    EXPECT_EQ(parse({"--seed=4294967295", "--print", "x"}), Print);
    EXPECT_TRUE(randomEngine == std::mt19937(4294967295u));
}

TEST_F(OptionsTest, MalformedCommandLinesThrowTheLibrarysError) {
    // The second member is a piece of text that the error message has to contain.
    struct Case { std::vector<const char*> args; const char* named; };
    // "--i" fails because it begins both iterations and inventory. "-h" after --age is not taken
    // as its value, while "-1" in the table of valid lines is. 2147483648 and 4294967296 are each
    // one above the largest value of their type, signed for age and unsigned for seed. --help does
    // not hide an unknown option beside it, and the short and long forms of mutation count as the
    // same option given twice.
    const Case cases[] = {
        {{"--print"}, "print"},
        {{"--iterations", "abc"}, "iterations"},
        {{"inventory.txt"}, "positional"},
        {{"--print", "x.csv", "y.csv"}, "positional"},
        {{"--foo"}, "foo"},
        {{"--mutation", "0.1", "--mutation", "0.2"}, "mutation"},
        {{"-m", "0.1", "--mutation=0.2"}, "mutation"},
        {{"--i", "x.txt"}, "--i"},
        {{"--age", "-h"}, "age"},
        {{"--Help"}, "Help"},
        {{"--pipe=yes"}, "pipe"},
        {{"--age", "1.5"}, "age"},
        {{"--age", "2147483648"}, "age"},
        {{"--seed", "4294967296"}, "seed"},
        {{"--seed", "x"}, "seed"},
        {{"--storageweight", "heavy"}, "storageweight"},
        {{"--help", "--foo"}, "foo"},
        {{"-x"}, "-x"},
    };
    for (const Case& c : cases) {
        settings = Settings();
        try {
            RunMode mode = parse(c.args);
            // Reached only if the parse returns. The failure is recorded and the loop goes on with
            // the next row.
            ADD_FAILURE() << c.args.front() << " gave mode " << mode;
        } catch (const boost::program_options::error& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos)
                << c.args.front() << ": " << e.what();
        }
    }
}

// --polish takes its count as --iterations does, errors included.
TEST_F(OptionsTest, PolishValuesFailAsIterationsDo) {
    for (const char* value : {"x", "1.5", "4294967296", ""}) {
        std::string polish = failureOf([&] { parse({"--polish", value}); });
        std::string iterations = failureOf([&] { parse({"--iterations", value}); });
        // Guards the comparison below: if both options accepted the value, two equal "(no
        // failure)" texts would otherwise look like agreement.
        EXPECT_NE(iterations, "(no failure)") << value;
        size_t at = iterations.find("iterations");
        ASSERT_NE(at, std::string::npos) << iterations;
        // "iterations" has 10 letters. Only its first occurrence is exchanged, so the two messages
        // must agree in everything but that one name.
        EXPECT_EQ(polish, iterations.replace(at, 10, "polish")) << value;
    }
}

TEST_F(OptionsTest, HelpIsPrintedAndStops) {
    for (std::vector<const char*> args : std::vector<std::vector<const char*>>{
             {"-h"}, {"--help"}, {"--he"}, {"--help", "--print", "x.csv"}, {"--pipe", "-h"},
             {"--age", "3", "--h"}}) {
        EXPECT_EQ(parse(args), Stop) << args.front();
        EXPECT_EQ(help.rfind("Allowed options:\n", 0), 0u) << help;
        // A shorter text would make size() - 2 wrap around and substr throw, so the test stops
        // here first.
        ASSERT_GE(help.size(), 2u);
        EXPECT_EQ(help.substr(help.size() - 2), "\n\n") << "one more end of line after the options";
    }
    // Options in their declared order, with the defaults as written values.
    const char* expected[] = {
        "-h [ --help ]", "Prints help message.", "--print arg", "--storageweight arg (=1000)",
        "--revenueweight arg (=10)", "--productionweight arg (=1)", "--iterations arg (=2000)",
        "--offsprings arg (=100)", "-m [ --mutation ] arg (=0.03125)",
        "-i [ --inventory ] arg (=inventory.txt)", "--population arg (=200)",
        "--age arg (=50)", "--pipe", "Prints the process ID in the first", "--seed arg",
        "--polish arg (=0)", "rounds of improvement after the search", "(0: none)",
    };
    size_t at = 0;
    for (const char* text : expected) {
        // Each search starts where the last text was found, which is what enforces the order.
        // After a miss the position stays, so the remaining texts are still checked.
        size_t found = help.find(text, at);
        EXPECT_NE(found, std::string::npos) << text << " after position " << at;
        if (found != std::string::npos) at = found;
    }
    // help still holds the text of the last parse in the loop above.
    for (const std::string& line : splitLines(help)) EXPECT_LE(line.size(), 80u) << line;
}
