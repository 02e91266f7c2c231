#include "laser/StatusCommands.h"
#include "laser/StatusPageReply.h"

#include <gtest/gtest.h>

using namespace varno;

namespace {

const char* const kFullStatus = "?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK";

} // namespace

TEST(StatusReply, FullReplyReadsEveryField)
{
    const StatusReply r = ReadStatusReply(kFullStatus);
    ASSERT_TRUE(r.isStatus);
    EXPECT_TRUE(r.hasMode);
    EXPECT_EQ(r.mode, OperatingMode::Run);
    EXPECT_TRUE(r.hasKey);
    EXPECT_TRUE(r.keyOn);
    EXPECT_TRUE(r.hasInterlock);
    EXPECT_FALSE(r.interlockOn);
    ASSERT_EQ(r.valueCount, 5);
    const char* shown[] = {"1.5 W", "25.0 \u00b0C", "24.8 \u00b0C", "1.20 A", "30.1 \u00b0C"};
    for (int place = 0; place < StatusValueCount; ++place)
        EXPECT_EQ(StatusValueText(static_cast<StatusValuePlace>(place), r.values[place]), shown[place]);
    EXPECT_EQ(OperatingModeText(r.mode, 45), "RUN 45%");
}

// Each row: how far the reading gets before the first bad field stops it.
TEST(StatusReply, FirstBadFieldStopsTheRest)
{
    struct Case
    {
        const char* name;
        const char* line;
        bool hasMode;
        OperatingMode mode;
        bool hasKey;
        bool hasInterlock;
        int valueCount;
    } cases[] = {
        {"unknown mode value", "?STAT MDXX KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK", true,
         OperatingMode::Unknown, false, false, 0},
        {"mode token without MD", "?STAT XXRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK", false,
         OperatingMode::Unknown, false, false, 0},
        {"bad key value", "?STAT MDOF KYXX ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK", true,
         OperatingMode::Off, false, false, 0},
        {"bad interlock key", "?STAT MDSB KYOF KYON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK", true,
         OperatingMode::Test, true, false, 0},
        {"values out of order", "?STAT MDSL KYOF ILON PW1.5 DT24.8 NT25.0 DC1.20 HT30.1 ACK", true,
         OperatingMode::Ready, true, true, 1},
        {"last value needs a blank after it", "?STAT MDTC KYOF ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1", true,
         OperatingMode::Adjusting, true, true, 4},
        {"two blanks make an empty token", "?STAT MDER KYOF ILON PW1.5  NT25.0 ACK", true,
         OperatingMode::Error, true, true, 1},
        {"line ends inside the fixed fields", "?STAT MDOF KYO", true, OperatingMode::Off, false, false, 0},
        {"line ends after the interlock", "?STAT MDOF KYON ILON", true, OperatingMode::Off, true, true, 0},
        {"ERROR reply", "?STAT ERROR ACK", false, OperatingMode::Unknown, false, false, 0},
    };
    for (const Case& c : cases) {
        const StatusReply r = ReadStatusReply(c.line);
        EXPECT_TRUE(r.isStatus) << c.name;
        EXPECT_EQ(r.hasMode, c.hasMode) << c.name;
        EXPECT_EQ(r.mode, c.mode) << c.name;
        EXPECT_EQ(r.hasKey, c.hasKey) << c.name;
        EXPECT_EQ(r.hasInterlock, c.hasInterlock) << c.name;
        EXPECT_EQ(r.valueCount, c.valueCount) << c.name;
    }
}

TEST(StatusReply, ValuesAreCutOrTakenWholeButNeverConverted)
{
    const StatusReply r = ReadStatusReply("?STAT MDOF KYOF ILOF PW12.75 NT9 DTabc DC DC1.2345 ACK");
    EXPECT_EQ(r.valueCount, 4);
    EXPECT_EQ(r.values[PowerValue], "12.");
    EXPECT_EQ(r.values[NloTemperatureValue], "9");
    EXPECT_EQ(r.values[DiodeTemperatureValue], "abc");
    EXPECT_EQ(r.values[DiodeCurrentValue], "");
    EXPECT_FALSE(ReadStatusReply("x?STAT MDOF KYOF ILOF ACK").isStatus);
}

TEST(StatusReply, ModeTexts)
{
    struct Case
    {
        const char* value;
        const char* text;
    } cases[] = {{"OF", "OFF"},       {"SB", "TEST 10%"}, {"SL", "READY"}, {"RN", "RUN 0%"},
                 {"TC", "ADJUSTING"}, {"ER", "Error"},    {"XX", ""}};
    for (const Case& c : cases) {
        const std::string line = std::string("?STAT MD") + c.value + " KYON ILON ACK";
        EXPECT_EQ(OperatingModeText(ReadStatusReply(line).mode, 0), c.text) << c.value;
    }
}

TEST(LevelReply, LevelAndBeamMode)
{
    struct Case
    {
        const char* line;
        bool isLevel;
        bool hasLevel;
        int level;
        BeamMode beam;
    } cases[] = {
        {"?LEV L050 M ACK", true, true, 50, BeamMode::Modulated},
        {"?LEV L50 M ACK", true, true, 50, BeamMode::Modulated},
        {"?LEV L5 F ACK", true, true, 5, BeamMode::Fixed},
        {"?LEV L100 X ACK", true, true, 100, BeamMode::Unchanged},
        {"?LEV L1234 M ACK", true, true, 123, BeamMode::Modulated}, // at most three digits
        {"?LEV Lab M ACK", true, true, 0, BeamMode::Modulated},
        {"?LEV L M ACK", true, true, 0, BeamMode::Modulated},
        {"#3 ?LEV L070 F ACK", true, true, 70, BeamMode::Fixed},  // positions count from "?LEV"
        {"ACK ?LEV L070 M", true, true, 70, BeamMode::Unchanged}, // no blank ends the letter
        {"ACK ?LEV", true, false, 0, BeamMode::Unchanged},
        {"?LEV L050 M ERR", false, false, 0, BeamMode::Unchanged},
    };
    for (const Case& c : cases) {
        const LevelReply r = ReadLevelReply(c.line);
        EXPECT_EQ(r.isLevel, c.isLevel) << c.line;
        EXPECT_EQ(r.hasLevel, c.hasLevel) << c.line;
        EXPECT_EQ(r.level, c.level) << c.line;
        EXPECT_EQ(r.beamMode, c.beam) << c.line;
    }
}

TEST(BeamModeReply, AcknowledgedCommandsOnly)
{
    EXPECT_EQ(ReadBeamModeReply("!MODUL ACK").beamMode, BeamMode::Modulated);
    EXPECT_EQ(ReadBeamModeReply("!FIXED ACK").beamMode, BeamMode::Fixed);
    EXPECT_FALSE(ReadBeamModeReply("!FIXED ERR").isBeamMode);
    EXPECT_FALSE(ReadBeamModeReply("?LEV L050 F ACK").isBeamMode);
    EXPECT_EQ(BeamModeText(BeamMode::Modulated), "MODULATED");
    EXPECT_EQ(BeamModeText(BeamMode::Fixed), "FIXED");
    EXPECT_EQ(BeamModeText(BeamMode::Unchanged), "");
}

// The level a recording carries after the operator changed it: what the laser acknowledged.
TEST(LevelCommandReply, OnlyAnAcknowledgedLevelIsTaken)
{
    const struct
    {
        const char* line;
        bool taken;
        int level;
    } cases[] = {
        {"!RUN 30 ACK", true, 30},
        {"!LEV 30 ACK", true, 30},
        {"!LEV 0 ACK", true, 0},
        {"!LEV 100 ACK", true, 100},
        {"!RUN 045 ACK", true, 45},
        {"!LEV 30 ACK \x7f", true, 30}, // a checksum byte after the answer
        {"!LEV 30 ERR", false, 0},
        {"!LEV 30 NACK", false, 0},
        {"!LEV 30 ACKNOWLEDGE", false, 0},
        {"!LEV 101 ACK", false, 0},
        {"!LEV 1000 ACK", false, 0},
        {"!LEV x30 ACK", false, 0},
        {"!RUN ACK", false, 0}, // RUN at the level the laser keeps: not one this line names
        {"!LEV 30", false, 0},
        {"?LEV L030 M ACK", false, 0},
        {"!MODUL ACK", false, 0},
    };
    for (const auto& c : cases) {
        const LevelCommandReply reply = ReadLevelCommandReply(c.line);
        EXPECT_EQ(reply.taken, c.taken) << c.line;
        EXPECT_EQ(reply.level, c.level) << c.line;
    }
}

TEST(WorkReply, CountersAsHoursAndMinutes)
{
    const WorkReply r = ReadWorkReply("?WORK B3600 T0 L59 P7260 ACK");
    ASSERT_TRUE(r.isWork);
    const char* shown[] = {"1h:0min", "0h:0min", "0h:0min", "2h:1min"};
    for (int counter = 0; counter < WorkCounterCount; ++counter) {
        EXPECT_TRUE(r.found[counter]);
        EXPECT_EQ(OperatingHoursText(r.seconds[counter]), shown[counter]);
    }

    // A missing letter, or a number that no blank ends, leaves that counter alone.
    const WorkReply partial = ReadWorkReply("?WORK T120 B3600 ACK P90");
    EXPECT_TRUE(partial.found[GeneralHours]);
    EXPECT_TRUE(partial.found[StandbyHours]);
    EXPECT_FALSE(partial.found[LaserHours]);
    EXPECT_FALSE(partial.found[PowerHours]);
    EXPECT_FALSE(ReadWorkReply("?WORK B3600 T0 L59 P7260 ERR").isWork);
    EXPECT_EQ(OperatingHoursText(100000000), "27777h:46min");
}

TEST(StatusPageReply, WhichPartsApply)
{
    const StatusPageReply ignored = ReadStatusPageReply("?VER LV4.2 ACK");
    EXPECT_FALSE(ignored.relevant);

    // Without "ACK" only "?STAT ERROR" matters, even for a well-formed status line.
    const StatusPageReply unacknowledged = ReadStatusPageReply("?STAT MDRN KYON ILOF PW1.5 NT25.0 ");
    EXPECT_TRUE(unacknowledged.relevant);
    EXPECT_FALSE(unacknowledged.resetMeasuredValues);
    EXPECT_FALSE(unacknowledged.status.isStatus);
    EXPECT_TRUE(ReadStatusPageReply("?STAT ERROR").resetMeasuredValues);
    EXPECT_FALSE(ReadStatusPageReply("?STAT ERROR ACK").resetMeasuredValues);

    const StatusPageReply status = ReadStatusPageReply(kFullStatus);
    EXPECT_TRUE(status.status.isStatus);
    EXPECT_FALSE(status.level.isLevel);
    EXPECT_FALSE(status.work.isWork);

    // A status line that also names "?LEV" is still only a status line.
    EXPECT_FALSE(ReadStatusPageReply("?STAT MDOF ?LEV L050 M ACK").level.isLevel);
    EXPECT_TRUE(ReadStatusPageReply("?LEV L050 M ACK").level.isLevel);
    EXPECT_TRUE(ReadStatusPageReply("!FIXED ACK").beamMode.isBeamMode);
}

TEST(StatusCommands, LampsAndLevelFollowTheFirmwareVersion)
{
    EXPECT_EQ(ModeLampCommand(ModeLamp::Off, 30), "!OFF");
    EXPECT_EQ(ModeLampCommand(ModeLamp::Standby, 30), "!SLEEP");
    EXPECT_EQ(ModeLampCommand(ModeLamp::Test, 30), "!STBY");
    EXPECT_EQ(ModeLampCommand(ModeLamp::Run, 0), "!RUN 0");

    struct Case
    {
        const char* version;
        bool running;
        const char* command;
    } cases[] = {
        {"4.2", false, "!LEV 30"}, {"4.2", true, "!LEV 30"},   {"4.1", true, "!RUN 30"},
        {"4.1", false, ""},        {"1.0", true, "!RUN 30"},   {"1.0", false, ""},
        {"4.10", false, ""},       {"10.0", false, "!LEV 30"}, {"", true, "!RUN 30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelCommand(30, c.running, c.version), c.command) << c.version << " " << c.running;
    EXPECT_EQ(LevelText(45), "45%");
}
