#include "app/errors/DeviceErrorTable.h"
#include "app/errors/ErrorLines.h"

#include <gtest/gtest.h>

#include <string>

using namespace varno;

namespace {

enum Device
{
    Diode,
    Tec,
    Nlo,
    HeatSink,
    Rtc
};

// The entry flags of one device as a string: "a" active, "s" seen (past), "." neither.
std::string Flags(const DeviceErrorTable& table, int device)
{
    std::string flags;
    for (const ErrorEntry& entry : table.devices[device].entries)
        flags += entry.active ? 'a' : entry.seen ? 's' : '.';
    return flags;
}

} // namespace

TEST(DeviceErrorTable, TableRows)
{
    const DeviceErrorTable table;
    EXPECT_EQ(table.devices[HeatSink].code, "HS");
    EXPECT_EQ(table.devices[HeatSink].label, "Heatsink:");
    EXPECT_EQ(table.devices[HeatSink].gridLabel, "HS:");
    EXPECT_EQ(table.devices[Rtc].code, "RT");
    EXPECT_EQ(table.devices[Diode].entries[3].mask, 16u); // bit 8 is unused
    EXPECT_EQ(table.devices[Diode].entries[3].text, "powermodule defective");
    EXPECT_EQ(table.devices[Diode].entries[8].mask, 512u);
    EXPECT_EQ(table.devices[Diode].activeColor, 0x000000u);
    EXPECT_EQ(table.devices[Diode].pastColor, 0xFFFFFFu);
}

// A sequence of lines fed to one table; each row states the diode's and heat sink's flags after it.
TEST(DeviceErrorTable, ActiveErrorsBecomePastErrors)
{
    struct Step
    {
        const char* line;
        const char* diode;
        const char* heatSink;
    } steps[] = {
        {"?ERROR DI0003 HS0010 ACK", "aa.......", "...a....."},
        {"?ERROR DI0002 HS0008 ACK", "sa.......", "...s....."}, // 8 is no error bit
        {"?ERROR DI0000 HS0010 ACK", "sa.......", "...a....."}, // zero tells nothing
        {"?ERROR DIzz01 HS0010 ACK", "sa.......", "...a....."}, // neither does an invalid mask
        {"?ERROR DI0001 HS0010 ACK", "as.......", "...a....."}, // a returning error is active again
        {"?ERROR HS0200 ACK", "ss.......", "...s....a"},        // a missing device has no errors now
        {"", "ss.......", "...s....a"},
        {"?ERROR HS0010 DI03", "aa.......", "...a....s"}, // fewer than four characters: what is there
    };
    DeviceErrorTable table;
    for (const Step& step : steps) {
        table.Update(step.line, false);
        EXPECT_EQ(Flags(table, Diode), step.diode) << step.line;
        EXPECT_EQ(Flags(table, HeatSink), step.heatSink) << step.line;
    }
    table.Reset();
    EXPECT_EQ(Flags(table, Diode), ".........");
    EXPECT_EQ(Flags(table, HeatSink), ".........");
}

TEST(DeviceErrorTable, OnlyKnownFollowsKnownErrorsAndAddsNone)
{
    DeviceErrorTable table(true);
    table.Update("?ERROR DI0003 ACK", false);
    EXPECT_EQ(Flags(table, Diode), ".........");

    DeviceErrorTable incoming;
    incoming.Update("?ERROR DI0003 ACK", false);
    table.CopyFrom(incoming);
    EXPECT_TRUE(table.onlyKnown);
    table.Update("?ERROR DI0206 ACK", false);
    EXPECT_EQ(Flags(table, Diode), "sa.......");
}

TEST(DeviceErrorTable, Summaries)
{
    DeviceErrorTable table;
    table.Update("?ERROR DI0202 TE0000 ACK", false);
    EXPECT_EQ(table.devices[Diode].Summary(), "Diode: no current, too hot ");
    EXPECT_EQ(table.devices[Tec].Summary(), "TEC ");
    // Only devices named in the line, each followed by two blanks, unless forced.
    EXPECT_EQ(table.summary, "Diode: no current, too hot   TEC   ");

    table.Update("?ERROR NL0004 ACK", true);
    EXPECT_EQ(table.summary, "Diode: no current, too hot   TEC   NLO: no voltage   Heatsink   RTC   ");
    EXPECT_TRUE(table.devices[Diode].HasErrors());
    EXPECT_FALSE(table.devices[Tec].HasErrors());

    // An empty line changes nothing, the summary included.
    table.Update("", true);
    EXPECT_EQ(table.summary, "Diode: no current, too hot   TEC   NLO: no voltage   Heatsink   RTC   ");
}

TEST(ErrorLines, WarningAndNoErrorTokens)
{
    struct Case
    {
        const char* text;
        bool hasWarningToken;
        bool warning;
        bool noError;
        int background; // with the warning of this line
    } cases[] = {
        {"?ERROR WY NE ACK", true, true, true, 2}, // no error wins over the warning
        {"?ERROR Wy DI0001 ACK", true, true, false, 1},
        {"?ERROR WN DI0001 ACK", true, false, false, 0},
        {"?ERROR wy DI0001 ACK", false, false, false, 0}, // lower-case is no token
        {"?ERROR DI0001 W", true, false, false, 0},
        {"WY NE ?ERROR DI0001 ACK", false, false, false, 0}, // tokens before "?ERROR" do not count
        {"DI0001 ACK", false, false, false, 0},
    };
    for (const Case& c : cases) {
        const ErrorStatusReply r = ReadErrorStatusReply(c.text);
        EXPECT_EQ(r.hasWarningToken, c.hasWarningToken) << c.text;
        EXPECT_EQ(r.warning, c.warning) << c.text;
        EXPECT_EQ(r.noError, c.noError) << c.text;
        EXPECT_EQ(ErrorBackgroundIndex(r.warning, r.noError), c.background) << c.text;
    }
}

TEST(ErrorLines, MasksAndErrorOutputLines)
{
    unsigned mask = 99;
    EXPECT_TRUE(ReadErrorMask("02fF", mask));
    EXPECT_EQ(mask, 0x2FFu);
    EXPECT_TRUE(ReadErrorMask("1", mask));
    EXPECT_EQ(mask, 1u);
    EXPECT_FALSE(ReadErrorMask("", mask));
    EXPECT_FALSE(ReadErrorMask("00g0", mask));
    EXPECT_FALSE(ReadErrorMask("-001", mask));

    std::string count = "old";
    EXPECT_TRUE(ReadErrorCount("EO2 DI0001 HS0010", count));
    EXPECT_EQ(count, "2");
    EXPECT_TRUE(ReadErrorCount("EO DI0001", count));
    EXPECT_EQ(count, "");
    count = "old";
    EXPECT_FALSE(ReadErrorCount("EO12", count));
    EXPECT_FALSE(ReadErrorCount(" EO2 DI0001", count));
    EXPECT_EQ(count, "old");

    EXPECT_TRUE(IsErrorHistoryLine("EO2 DI0001"));
    EXPECT_FALSE(IsErrorHistoryLine("/EO D ACK"));
    EXPECT_FALSE(IsErrorHistoryLine(""));
}
