/*
 * Checks the text helpers that take apart what the laser sends: bounded substrings, lenient
 * numbers, version comparison, word search and a printable form for control bytes. The tests pass
 * literal texts in and compare the results, mostly row by row from a table. They share no state
 * and open no device, so their order does not matter. A new edge case is usually one more row.
 */
#include "link/ProtocolText.h"

#include <gtest/gtest.h>

#include <climits>

using namespace varno;

TEST(ProtocolText, MidIsBounded)
{
    // A start beyond the end or a negative count gives an empty text. A negative start is moved to
    // 0 and the count kept, so -2 with 2 gives "AB".
    struct Case
    {
        const char* name;
        long start;
        long count;
        const char* expected;
    } cases[] = {
        {"inside", 1, 3, "BCD"},         {"count past end is cut", 4, 10, "EF"}, {"start at end", 6, 2, ""},
        {"start beyond end", 9, 2, ""},  {"negative count", 1, -1, ""},          {"zero count", 2, 0, ""},
        {"negative start", -2, 2, "AB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mid("ABCDEF", c.start, c.count), c.expected) << c.name;
    EXPECT_EQ(Mid("ABCDEF", 4), "EF");
    EXPECT_EQ(Mid("ABCDEF", 7), "");
}

TEST(ProtocolText, NumbersAreReadLenientlyLikeTheCLibrary)
{
    // Reading stops at the first character that does not fit, and a text without a leading number
    // gives 0. "1e3" is thus 1 as an integer but 1000 as a double, and "0.5e" drops its unfinished
    // exponent.
    struct Case
    {
        const char* text;
        long asInt;
        double asDouble;
    } cases[] = {
        {"42", 42, 42.0},   {"  -17abc", -17, -17.0}, {"+8", 8, 8.0},   {"", 0, 0.0},
        {"abc", 0, 0.0},    {"3.75 mW", 3, 3.75},     {"- 5", 0, 0.0},  {"\t12", 12, 12.0},
        {"1e3", 1, 1000.0}, {"0.5e", 0, 0.5},         {".25", 0, 0.25}, {"007", 7, 7.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadInt(c.text), c.asInt) << c.text;
        EXPECT_DOUBLE_EQ(ReadDouble(c.text), c.asDouble) << c.text;
    }
    // Noise on the line must not overflow.
    EXPECT_EQ(ReadInt("99999999999999999999999999"), LONG_MAX);
    // Values out of range stop at the limit of long on their side instead of wrapping round.
    EXPECT_EQ(ReadInt("-99999999999999999999999999"), LONG_MIN);
}

TEST(ProtocolText, VersionsCompareAsDecimalFractions)
{
    EXPECT_FALSE(VersionAbove("4.1", 4.1));
    EXPECT_TRUE(VersionAbove("4.2", 4.1));
    EXPECT_FALSE(VersionAbove("4.10", 4.1)); // 4.10 reads as 4.1
    // 3.20 reads as 3.2, which is below 3.7, although 20 is more than 7.
    EXPECT_FALSE(VersionAbove("3.20", 3.7));
    EXPECT_TRUE(VersionAbove("3.8", 3.7));
    // An empty version reads as 0, which is not above 0.
    EXPECT_FALSE(VersionAbove("", 0.0));
}

TEST(ProtocolText, ContainsAndBeginsWith)
{
    EXPECT_TRUE(Contains("?STAT 1 ACK", "ACK"));
    EXPECT_TRUE(Contains("anything", ""));
    EXPECT_FALSE(Contains("?stat", "?STAT"));
    EXPECT_TRUE(BeginsWith("ERR", "ERR"));
    EXPECT_FALSE(BeginsWith("ER", "ERR"));
    EXPECT_FALSE(BeginsWith("x ERR", "ERR"));
}

TEST(ProtocolText, ContainsWordNeedsNoLetterOrDigitBeside)
{
    // Spaces, punctuation, control bytes and the ends of the text all bound a word, while a letter
    // or digit on either side does not.
    const struct
    {
        const char* text;
        bool held;
    } cases[] = {
        {"?STAT 1 ACK", true}, {"ACK", true},           {"?LEV ACK!", true}, {"/REMOTE+ ACK \x7f", true},
        {"?STAT NACK", false}, {"ACKNOWLEDGED", false}, {"ACK2", false},     {"", false}};
    for (const auto& row : cases)
        EXPECT_EQ(varno::ContainsWord(row.text, "ACK"), row.held) << row.text;
}

TEST(ProtocolText, ControlBytesShowAsHexOnceForEveryTerminal)
{
    // The length is given because the text holds a NUL byte, at which a plain literal would end.
    // The byte E9 is no control byte and passes unchanged.
    EXPECT_EQ(varno::VisibleText(std::string("A\0\x1b[2J\x7f\xe9", 8), false), "A\\x00\\x1B[2J\\x7F\xe9");
    EXPECT_EQ(varno::VisibleText("a\tb\r\n", false), "a\\x09b\\x0D\\x0A");
    EXPECT_EQ(varno::VisibleText("a\tb\r\n", true), "a\tb\r\n") << "the terminal keeps its line structure";
}
