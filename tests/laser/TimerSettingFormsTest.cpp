#include "laser/TimerSettingForms.h"

#include <gtest/gtest.h>

using namespace varno;

TEST(TimerSettingForms, TimeFieldToEntryForm)
{
    const struct
    {
        const char* typed;
        const char* entry;
    } cases[] = {
        {"7:5", "H07 M05 S00"},      {"25:00:00", "H00 M00 S00"}, {"24:00:00", "H24 M00 S00"},
        {"12:60:10", "H12 M00 S10"}, {"9", "H09 M00 S00"},        {"", "H00 M00 S00"},
        {"06:30:00", "H06 M30 S00"}, {"-1:-1:-1", "H00 M00 S00"}, {"12::59", "H12 M00 S59"},
        {"1:2:3:4", "H01 M02 S03"},  {"ab:cd", "H00 M00 S00"},    {"99999999999999999999:1", "H00 M01 S00"},
        {" 8: 9: 7", "H08 M09 S07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryTimeFromDialog(c.typed), c.entry) << c.typed;
}

TEST(TimerSettingForms, DateBoxToEntryForm)
{
    const struct
    {
        const char* typed;
        const char* entry;
    } cases[] = {
        {"24-12-2007", "D24 N12 Y2007"},
        {"1-12-2007", "D01 N12 Y2007"},
        {"31-02-2007", "daily"},
        {"2007", "daily"},
        {"daily", "daily"},
        {"29-02-2008", "D29 N02 Y2008"},
        {"29-02-2007", "daily"},
        {"31-04-2007", "daily"},
        {"00-01-2000", "daily"},
        {"01-1-2000", "D01 N01 Y2000"},
        {"1-12", "daily"},
        {"1-1-20071", "D01 N01 Y2007"},
        {"01-01-0001", "D01 N01 Y0001"},
        {"01-01-0000", "daily"},
        {"1-123-2007", "D01 N12 Y2007"},
        {"-1-1-2007", "daily"},
        {"", "daily"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryDateFromDialog(c.typed), c.entry) << c.typed;
}

TEST(TimerSettingForms, EntryFormsToDialog)
{
    EXPECT_EQ(DialogDateText("daily"), "daily");
    EXPECT_EQ(DialogDateText("D24 N12 Y2007"), "24-12-2007");
    EXPECT_EQ(EntryTimeText("H06 M30 S00"), "06:30:00");

    const struct
    {
        const char* state;
        int index;
        bool hasLevel;
        const char* levelText;
    } states[] = {
        {"OF", OffChoice, false, ""},        {"SL", StandbyChoice, false, ""},
        {"RN80", RunChoice, true, "80"},     {"RN", RunChoice, true, ""},
        {"SB", NoChoice, false, ""},         {"", NoChoice, false, ""},
        {"SLRN5", StandbyChoice, false, ""},
    };
    for (const auto& c : states) {
        const TimerStateLoad load = LoadTimerState(c.state);
        EXPECT_EQ(load.stateIndex, c.index) << c.state;
        EXPECT_EQ(load.hasLevel, c.hasLevel) << c.state;
        EXPECT_EQ(load.levelText, c.levelText) << c.state;
    }
    EXPECT_EQ(BeamChoice("M"), ModulatedChoice);
    EXPECT_EQ(BeamChoice("F"), FixedChoice);
    EXPECT_EQ(BeamChoice("MF"), NoChoice);
    EXPECT_EQ(BeamChoice(BeamMode::Unchanged), NoChoice);
}

TEST(TimerSettingForms, OkWritesOnlyWhatDiffers)
{
    TimerEntry start;
    start.index = 2;
    start.time = "H06 M30 S00";
    start.state = "RN80";
    start.level = 80;
    start.beam = "F";
    // Each row: the dialog's beam, state, level, time and date, then the entry after OK.
    const struct
    {
        const char* name;
        int beamIndex;
        int stateIndex;
        int level;
        const char* timeText;
        const char* dateText;
        bool changed;
        const char* state;
        int entryLevel;
        const char* beam;
        const char* time;
        const char* date;
    } cases[] = {
        {"nothing differs", FixedChoice, RunChoice, 80, "6:30", "daily", false, "RN80", 80, "F",
         "H06 M30 S00", "daily"},
        {"no selections change nothing", NoChoice, NoChoice, 5, "06:30:00", "xx", false, "RN80", 80, "F",
         "H06 M30 S00", "daily"},
        {"modulated", ModulatedChoice, RunChoice, 80, "06:30:00", "daily", true, "RN80", 80, "M",
         "H06 M30 S00", "daily"},
        {"new run level", FixedChoice, RunChoice, 100, "06:30:00", "daily", true, "RN100", 100, "F",
         "H06 M30 S00", "daily"},
        {"standby keeps the level", FixedChoice, StandbyChoice, 100, "06:30:00", "daily", true, "SL", 80, "F",
         "H06 M30 S00", "daily"},
        {"off", FixedChoice, OffChoice, 0, "06:30:00", "daily", true, "OF", 80, "F", "H06 M30 S00", "daily"},
        {"time", FixedChoice, RunChoice, 80, "7:5", "daily", true, "RN80", 80, "F", "H07 M05 S00", "daily"},
        {"date", FixedChoice, RunChoice, 80, "06:30:00", "24-12-2007", true, "RN80", 80, "F", "H06 M30 S00",
         "D24 N12 Y2007"},
    };
    for (const auto& c : cases) {
        TimerEntry entry = start;
        ApplyTimerSetting({c.beamIndex, c.stateIndex, c.level, c.timeText, c.dateText}, entry);
        EXPECT_EQ(entry.changed, c.changed) << c.name;
        EXPECT_EQ(entry.state, c.state) << c.name;
        EXPECT_EQ(entry.level, c.entryLevel) << c.name;
        EXPECT_EQ(entry.beam, c.beam) << c.name;
        EXPECT_EQ(entry.time, c.time) << c.name;
        EXPECT_EQ(entry.date, c.date) << c.name;
    }

    // A changed entry stays changed until it is sent, even when OK changes nothing.
    TimerEntry pending = start;
    pending.changed = true;
    ApplyTimerSetting({FixedChoice, RunChoice, 80, "06:30:00", "daily"}, pending);
    EXPECT_TRUE(pending.changed);
}

TEST(TimerSettingForms, CurrentValuesFollowLevelStatusAndBeamLines)
{
    TimerCurrentValues values;
    ReadCurrentValueLine("?LEV L050 F ACK", values);
    EXPECT_EQ(values.level, "50");
    EXPECT_EQ(values.beam, BeamMode::Fixed);
    EXPECT_EQ(values.StateCode(), "50");

    ReadCurrentValueLine("?STAT MDRN KYON ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK", values);
    EXPECT_EQ(values.mode, "RN");
    EXPECT_EQ(values.StateCode(), "RN50");
    EXPECT_EQ(values.beam, BeamMode::Fixed) << "a status reply says nothing of the beam";

    ReadCurrentValueLine("?STAT MDTC KYON ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK", values);
    EXPECT_EQ(values.mode, "RN") << "adjusting keeps the mode seen before";
    ReadCurrentValueLine("?STAT MDSB KYON ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK", values);
    EXPECT_EQ(values.mode, "SB");
    EXPECT_EQ(LoadTimerState(values.StateCode()).stateIndex, NoChoice) << "test mode selects no state";

    ReadCurrentValueLine("!MODUL ACK", values);
    EXPECT_EQ(values.beam, BeamMode::Modulated);
    ReadCurrentValueLine("?LEV L5 X ACK", values);
    EXPECT_EQ(values.level, "5");
    EXPECT_EQ(values.beam, BeamMode::Unchanged) << "an unknown beam letter is remembered as unknown";
    ReadCurrentValueLine("?LEV L080", values);
    EXPECT_EQ(values.level, "5") << "no ACK, no level";
}
