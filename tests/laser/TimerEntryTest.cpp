#include "laser/TimerEntry.h"

#include <gtest/gtest.h>

using namespace varno;

namespace {

TimerEntry Entry(int index, const char* time, const char* date, const char* state, const char* beam,
                 bool active = false)
{
    TimerEntry entry;
    entry.index = index;
    entry.time = time;
    entry.date = date;
    entry.state = state;
    entry.beam = beam;
    entry.active = active;
    return entry;
}

} // namespace

TEST(TimerEntry, TextPerEntry)
{
    struct Case
    {
        const char* name;
        TimerEntry entry;
        const char* text;
    } cases[] = {
        {"start-up entry as constructed", Entry(0, "H00 M00 S00", "daily", "OF", "M"),
         " Time: STARTUP, State: OFF\n  Beam: MODULATED"},
        {"start-up entry ignores time and date", Entry(0, "H06 M30 S00", "D24 N12 Y2007", "RN80", "F"),
         " Time: STARTUP, State: Run 80%\n  Beam: FIXED"},
        {"timer as constructed", Entry(4, "H00 M00 S00", "daily", "OF", "M"),
         " Time: 00:00:00, Date: daily\n State: OFF, Beam: MODULATED"},
        {"dated run timer", Entry(1, "H10 M16 S23", "D08 N09 Y2003", "RN100", "M"),
         " Time: 10:16:23, Date: 08-09-2003\n State: Run 100%, Beam: MODULATED"},
        {"standby fixed", Entry(3, "H06 M30 S00", "daily", "SL", "F"),
         " Time: 06:30:00, Date: daily\n State: STANDBY, Beam: FIXED"},
        {"empty fields from a short reply: two characters are shown whatever they are",
         Entry(2, "H M S", "daily", "", ""), " Time:  M: S:, Date: daily\n State: , Beam: "},
        {"missing letters drop their part and the rest", Entry(5, "H10 S23", "D08 Y2003", "XX", "B"),
         " Time: 10, Date: 08\n State: , Beam: "},
        {"OF wins over RN, RN takes the rest as level", Entry(6, "H24 M00 S00", "N09 Y2003", "RNOF", "MM"),
         " Time: 24:00:00, Date: \n State: OFF, Beam: "},
        {"digits beyond two are cut", Entry(6, "H123 M4 S", "D1 N123 Y20071", "RN", "M"),
         " Time: 12:4 :, Date: 1 -12-2007\n State: Run %, Beam: MODULATED"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimerEntryText(c.entry), c.text) << c.name;
}

TEST(TimerEntry, CommandCarriesTheDateOnlyForNewFirmware)
{
    struct Case
    {
        const char* name;
        TimerEntry entry;
        bool newFirmware;
        const char* command;
    } cases[] = {
        {"dated timer, new firmware", Entry(1, "H10 M16 S23", "D08 N09 Y2003", "RN100", "M", true), true,
         "/TIMR T1 AY XRN100 BM H10 M16 S23 D08 N09 Y2003"},
        {"dated timer, old firmware", Entry(1, "H10 M16 S23", "D08 N09 Y2003", "RN100", "M", true), false,
         "/TIMR T1 AY XRN100 BM H10 M16 S23"},
        {"daily timer, new firmware", Entry(2, "H06 M30 S00", "daily", "SL", "F"), true,
         "/TIMR T2 AN XSL BF H06 M30 S00"},
        {"start-up entry", Entry(0, "H00 M00 S00", "daily", "OF", "M"), false,
         "/TIMR T0 AN XOF BM H00 M00 S00"},
        {"empty state goes out as a bare X", Entry(4, "H00 M00 S00", "daily", "", "M"), false,
         "/TIMR T4 AN X BM H00 M00 S00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimerCommand(c.entry, c.newFirmware), c.command) << c.name;
    EXPECT_EQ(TimerCommandKey(6), "/TIMR T6");
}

TEST(TimerEntry, DatedTimersFromFirmwareAbove37)
{
    const struct
    {
        const char* version;
        bool dated;
    } cases[] = {{"3.7", false}, {"3.70", false}, {"3.71", true}, {"3.8", true},
                 {"4.2", true},  {"1.0", false},  {"", false},    {"x4.2", false}};
    for (const auto& c : cases)
        EXPECT_EQ(KeepsDatedTimers(c.version), c.dated) << c.version;
}
