#include "laser/DeviceErrorTable.h"
#include "laser/ErrorLines.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// Every device with every bit of its mask: a line carrying only that bit sets exactly that error, and
// the bar's summary names it. Bit 3 carries no error.
TEST(DeviceErrorTable, EveryDeviceAndBit)
{
    const struct
    {
        const char* code;
        const char* label;
        const char* gridLabel;
    } devices[kErrorDeviceCount] = {
        {"DI", "Diode:", "Diode:"}, {"TE", "TEC:", "TEC:"}, {"NL", "NLO:", "NLO:"},
        {"HS", "Heatsink:", "HS:"}, {"RT", "RTC:", "RTC:"},
    };
    const struct
    {
        int bit;
        unsigned mask;
        const char* text; // null: no error has this bit
    } bits[] = {
        {0, 0x001, "no function"},
        {1, 0x002, "no current"},
        {2, 0x004, "no voltage"},
        {3, 0x008, nullptr},
        {4, 0x010, "powermodule defective"},
        {5, 0x020, "no control"},
        {6, 0x040, "no ntc"},
        {7, 0x080, "no modulation possible"},
        {8, 0x100, "too cold"},
        {9, 0x200, "too hot"},
    };
    for (int d = 0; d < kErrorDeviceCount; ++d) {
        int entry = 0;
        for (const auto& bit : bits) {
            SCOPED_TRACE(std::string(devices[d].code) + " bit " + std::to_string(bit.bit));
            DeviceErrorTable table;
            const ErrorDevice& device = table.devices[d];
            EXPECT_EQ(device.code, devices[d].code);
            EXPECT_EQ(device.label, devices[d].label);
            EXPECT_EQ(device.gridLabel, devices[d].gridLabel);
            EXPECT_EQ(device.activeColor, 0x000000u);
            EXPECT_EQ(device.pastColor, 0xFFFFFFu);

            char line[32];
            std::snprintf(line, sizeof line, "?ERROR %s%04X ACK", devices[d].code, bit.mask);
            table.Update(line, false);
            std::string expected(kErrorsPerDevice, '.');
            if (bit.text != nullptr) {
                ASSERT_LT(entry, kErrorsPerDevice);
                EXPECT_EQ(device.entries[entry].mask, bit.mask);
                EXPECT_EQ(device.entries[entry].text, bit.text);
                expected[entry++] = 'a';
                EXPECT_EQ(device.Summary(), std::string(devices[d].label) + " " + bit.text + " ");
            }
            EXPECT_EQ(Flags(table, d), expected);
        }
        EXPECT_EQ(entry, kErrorsPerDevice);
    }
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
