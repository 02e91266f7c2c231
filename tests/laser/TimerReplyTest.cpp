#include "laser/TimerReply.h"

#include <gtest/gtest.h>

using namespace varno;

TEST(TimerReply, ReadsTokensInCommandOrder)
{
    struct Case
    {
        const char* name;
        const char* line;
        bool isReply;
        bool hasIndex;
        long index;
        bool active;
        const char* state;
        const char* beam;
        const char* time;
        const char* date;
    } cases[] = {
        {"daily standby answer", "?TIMR T3 AY XSL BF H06 M30 S00 ACK", true, true, 3, true, "SL", "F",
         "H06 M30 S00", ""},
        {"dated answer", "?TIMR T3 AY XSL BF H06 M30 S00 D24 N12 Y2007 ACK", true, true, 3, true, "SL", "F",
         "H06 M30 S00", "D24 N12 Y2007"},
        {"acknowledged command", "/TIMR T1 AN XRN100 BM H10 M16 S23 ACK", true, true, 1, false, "RN100", "M",
         "H10 M16 S23", ""},
        {"without ACK", "?TIMR T3 AY XSL BF H06 M30 S00 ", false, false, -1, false, "", "", "", ""},
        {"without TIMR", "?TIM T3 AY XSL BF H06 M30 S00 ACK", false, false, -1, false, "", "", "", ""},
        {"no blank after the T token", "ACK ?TIMR T3", true, false, -1, false, "", "", "", ""},
        {"no T token: the event form", "!TIMR 4 AY XRN100 BM H10 M16 S23 ACK", true, false, -1, false, "", "",
         "", ""},
        {"no blank after TIMR", "?TIMRT3 AY XOF BM H01 M02 S03 ACK", true, true, 3, true, "OF", "M",
         "H01 M02 S03", ""},
        {"entry 7 is read but names no entry", "?TIMR T7 AY XOF BM H01 M02 S03 ACK", true, true, 7, true,
         "OF", "M", "H01 M02 S03", ""},
        {"missing A finds the A of ACK, which ends the line", "?TIMR T3 XSL BF H06 M30 S00 ACK", true, true,
         3, false, "", "", "H M S", ""},
        {"missing X leaves the state empty", "?TIMR T3 AY BF H06 M30 S00 ACK", true, true, 3, true, "", "F",
         "H06 M30 S00", ""},
        {"missing S leaves the second empty", "?TIMR T3 AY XSL BF H06 M30 D24 N12 Y2007 ACK", true, true, 3,
         true, "SL", "F", "H06 M30 S", "D24 N12 Y2007"},
        {"token without blank ends the reading", "?TIMR T3 AY XSL BF H06 M30 S00ACK", true, true, 3, true,
         "SL", "F", "H06 M30 S", ""},
        {"year without blank", "?TIMR T2 AN XOF BM H01 M02 S03 D08 N09 Y2003ACK", true, true, 2, false, "OF",
         "M", "H01 M02 S03", "D08 N09 Y"},
        {"only a year", "?TIMR T2 AN XOF BM H01 M02 S03 Y2003 ACK", true, true, 2, false, "OF", "M",
         "H01 M02 S03", "Y2003"},
        {"A other than Y is off", "?TIMR T5 AYES XOF BM H01 M02 S03 ACK", true, true, 5, false, "OF", "M",
         "H01 M02 S03", ""},
    };
    for (const Case& c : cases) {
        const TimerReply r = ReadTimerReply(c.line);
        EXPECT_EQ(r.isReply, c.isReply) << c.name;
        EXPECT_EQ(r.hasIndex, c.hasIndex) << c.name;
        EXPECT_EQ(r.index, c.index) << c.name;
        EXPECT_EQ(r.active, c.active) << c.name;
        EXPECT_EQ(r.state, c.state) << c.name;
        EXPECT_EQ(r.beam, c.beam) << c.name;
        EXPECT_EQ(r.time, c.time) << c.name;
        EXPECT_EQ(r.date, c.date) << c.name;
    }
}

TEST(TimerReply, NamesOnlyEntriesZeroToSix)
{
    const struct
    {
        const char* line;
        bool names;
    } cases[] = {
        {"?TIMR T0 AN XOF BM H00 M00 S00 ACK", true},  {"?TIMR T6 AN XOF BM H00 M00 S00 ACK", true},
        {"?TIMR T7 AN XOF BM H00 M00 S00 ACK", false}, {"?TIMR T-1 AN XOF BM H00 M00 S00 ACK", false},
        {"?TIMR Tx AN XOF BM H00 M00 S00 ACK", true}, // no digits read as 0, like the laser's C library
        {"?TIMR T99999999999999999999 AN ACK", false}, {"?TIMR T3 AN XOF BM H00 M00 S00", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadTimerReply(c.line).NamesEntry(), c.names) << c.line;
}

// A daily entry's answer carries no date: the date an earlier answer gave must not stay with it.
TEST(TimerReply, AnswerWithoutADateStoresADailyEntryNotTheOldDate)
{
    TimerEntry entry;
    entry.index = 3;
    entry.date = "D01 N01 Y2000";
    StoreTimerReply(ReadTimerReply("?TIMR T3 AY XSL BF H06 M30 S00 ACK"), entry);
    EXPECT_EQ(entry.index, 3);
    EXPECT_TRUE(entry.active);
    EXPECT_EQ(entry.state, "SL");
    EXPECT_EQ(entry.level, -1);
    EXPECT_EQ(entry.beam, "F");
    EXPECT_EQ(entry.time, "H06 M30 S00");
    EXPECT_EQ(entry.date, "daily");
    EXPECT_TRUE(entry.changed);
    EXPECT_EQ(TimerCommand(entry, true), "/TIMR T3 AY XSL BF H06 M30 S00") << "sent back as daily";

    StoreTimerReply(ReadTimerReply("/TIMR T3 AN XRN80 BM H07 M00 S00 D24 N12 Y2007 ACK"), entry);
    EXPECT_FALSE(entry.active);
    EXPECT_EQ(entry.state, "RN80");
    EXPECT_EQ(entry.level, 80);
    EXPECT_EQ(entry.date, "D24 N12 Y2007");
    EXPECT_EQ(TimerEntryText(entry), " Time: 07:00:00, Date: 24-12-2007\n State: Run 80%, Beam: MODULATED");
}

TEST(TimerReply, EventNumberRunsToTheNextBlank)
{
    const struct
    {
        const char* name;
        const char* line;
        bool fired;
        long number;
    } cases[] = {
        {"event with tokens", "!TIMR 4 AY XRN100 BM H10 M16 S23", true, 4},
        {"event number and blank", "!TIMR 4 ", true, 4},
        {"event after other text", "xx!TIMR 12 AN", true, 12},
        {"at the end of the line", "noise !TIMR", true, 0},
        {"no blank after the number", "!TIMR 4", true, 0},
        {"two blanks", "!TIMR  4 ", true, 0},
        {"a query is no event", "?TIMR T4 AY XSL BF H06 M30 S00 ACK", false, 0},
    };
    for (const auto& c : cases) {
        const TimerEvent event = ReadTimerEvent(c.line);
        EXPECT_EQ(event.fired, c.fired) << c.name;
        EXPECT_EQ(event.number, c.number) << c.name;
    }
}

TEST(TimerReply, PageLineCombinesReplyEventAndCurrentValues)
{
    const struct
    {
        const char* name;
        const char* line;
        bool namesEntry;
        bool fired;
        int handOvers;
    } cases[] = {
        {"timer answer", "?TIMR T3 AY XSL BF H06 M30 S00 ACK", true, false, 0},
        {"event with ACK is both", "!TIMR T2 AY XSL BF H06 M30 S00 ACK", true, true, 0},
        {"TIMR without ACK", "/TIMR T2 AY XSL", false, false, 0},
        {"status reply", "?STAT MDRN KYON ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK", false, false, 1},
        {"level reply", "?LEV L050 M ACK", false, false, 1},
        {"both words hand over twice", "?STAT ?LEV ACK", false, false, 2},
        {"status error without ACK", "?STAT ERROR", false, false, 0},
    };
    for (const auto& c : cases) {
        const TimerPageReply page = ReadTimerPageReply(c.line);
        EXPECT_EQ(page.timer.NamesEntry(), c.namesEntry) << c.name;
        EXPECT_EQ(page.event.fired, c.fired) << c.name;
        EXPECT_EQ(page.currentValueHandOvers, c.handOvers) << c.name;
    }
}
