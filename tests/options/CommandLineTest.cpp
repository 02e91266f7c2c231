/*
 * Checks how a list of arguments becomes options and plain words, kept in the order given, or else
 * a refusal with one exact error text. The later test covers the number readers, which take a
 * value already split from its option and must either convert the whole text or refuse it. Rows of
 * the case tables start with fresh results and error strings, so they don't affect each other.
 */
#include "options/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using namespace varno;

// --timeout and --topic both begin with --t, which the row expecting no suggestion for "--t"
// relies on. A new name close to an existing one can change the expected suggestions.
constexpr OptionSpec Table[] = {
    {"--port", true, 1}, {"--json", false, 2}, {"--timeout", true}, {"--topic", true}, {"--help", false},
};

TEST(CommandLine, OptionsAndWordsInTheirOrder)
{
    CommandLine line;
    std::string error;
    // Five arguments become options: --port twice, --json, --timeout and -h, which is reported as
    // --help although the table has no short names. "/dev/ttyUSB0" is used up as the value of
    // --port and so is not a word.
    ASSERT_TRUE(ReadCommandLine(Table,
                                {"status", "--port", "/dev/ttyUSB0", "--json", "--timeout=2.5", "-",
                                 "--port=", "-h", "--", "--json", "x"},
                                line, error))
        << error;
    // Stops the test on a wrong count, because the indexing below would read past the end.
    ASSERT_EQ(line.options.size(), 5u);
    EXPECT_EQ(line.options[0].Name(), "--port");
    EXPECT_EQ(line.options[0].value, "/dev/ttyUSB0");
    EXPECT_EQ(line.options[0].entry->tag, 1u);
    EXPECT_EQ(line.options[1].Name(), "--json");
    EXPECT_EQ(line.options[2].value, "2.5");
    EXPECT_EQ(line.options[3].Name(), "--port");
    EXPECT_EQ(line.options[3].value, "") << "an empty value given with '='";
    EXPECT_EQ(line.options[4].Name(), "--help");
    EXPECT_TRUE(line.Has("--help"));
    // A lone "-" and everything after "--" are words.
    EXPECT_EQ(line.words, (std::vector<std::string>{"status", "-", "--json", "x"}));
}

TEST(CommandLine, BadInputIsRefusedWithAClearReason)
{
    const struct
    {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--prot", "x"}, "unknown option: --prot (did you mean --port?)"},
        {{"--jsn"}, "unknown option: --jsn (did you mean --json?)"},
        // A prefix of one option is not taken for it, but named.
        {{"--time", "3"}, "unknown option: --time (did you mean --timeout?)"},
        // A prefix of two names neither.
        {{"--t"}, "unknown option: --t"},
        {{"--verbose"}, "unknown option: --verbose"},
        {{"--json=yes"}, "--json takes no value"},
        {{"status", "--port"}, "--port needs a value"},
        {{"-x"}, "unknown option: -x"},
    };
    for (const auto& row : cases) {
        CommandLine line;
        std::string error;
        EXPECT_FALSE(ReadCommandLine(Table, row.arguments, line, error)) << row.error;
        EXPECT_EQ(error, row.error);
    }
}

TEST(CommandLine, NumbersAreReadWholeAndWithinTheirRange)
{
    const struct
    {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},   {"60000", true, 60000}, {"60001", false, 0},
        {"-1", false, 0}, {"12x", false, 0},      {" 12", false, 0},
        {"", false, 0},   {"1e3", false, 0},      {"99999999999999999999", false, 0},
    };
    for (const auto& row : cases) {
        const OptionSpec entry{"--delay", true};
        const GivenOption given{&entry, row.text};
        // -7 lies outside 0 to 60000, so a call that returns true without storing its number fails
        // the comparison below.
        int value = -7;
        std::string error;
        EXPECT_EQ(ReadOptionNumber(given, 0, 60000, value, error, "milliseconds"), row.ok) << row.text;
        if (row.ok)
            EXPECT_EQ(value, row.value);
        else
            EXPECT_EQ(error,
                      std::string("--delay takes milliseconds from 0 to 60000, not '") + row.text + "'");
    }
    double seconds = 0;
    EXPECT_TRUE(ReadDecimalNumber("2.5", seconds));
    EXPECT_EQ(seconds, 2.5);
    EXPECT_FALSE(ReadDecimalNumber("inf", seconds));
    EXPECT_FALSE(ReadDecimalNumber("2.5s", seconds));
}

} // namespace
