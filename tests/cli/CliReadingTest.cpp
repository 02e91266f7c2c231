/*
 * Checks what becomes of a laser's status line on its way to the command line's output.
 * ReadStatusReply turns the text into a status, which sits in a CliReading beside the port,
 * version, level and errors; ReadingJson, ReadingCsvLine, ReadingTextLine and ReadingStatusText
 * then write that reading out. The tests compare these outputs with fixed expectations, above all
 * that a value not told stays empty or null. Two further groups check which set commands are
 * refused for a given laser state and how the stored port is read from a settings file.
 */
#include "CliReading.h"
#include "CliSession.h"
#include "PortSetting.h"
#include "recording/ReadingCsv.h"
#include "support/SessionWithoutLaser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace varno;

// Fills only the time, status, port and connection. Level, version, beam mode, errors and warning
// keep their defaults, so a test that needs one must set it, along with its has-flag where there
// is one.
CliReading ConnectedReading(const std::string& statusLine)
{
    CliReading reading;
    reading.snapshot.timeMs = 1797330307042; // 2026-12-15 10:25:07.042 UTC
    reading.snapshot.status = ReadStatusReply(statusLine);
    reading.port = "/dev/ttyUSB0";
    reading.connected = true;
    return reading;
}

TEST(CliReading, AValueTheLaserDidNotSendIsNullNeverZero)
{
    // The line breaks off after the power: everything later was not sent.
    const nlohmann::ordered_json object = ReadingJson(ConnectedReading("?STAT MDRN KYON ILOF PW1.5 NTx"));
    EXPECT_EQ(object["mode"], "RUN");
    EXPECT_EQ(object["key_on"], true);
    EXPECT_EQ(object["interlock_closed"], false);
    EXPECT_EQ(object["output_power_W"], 1.5);
    // NTx has its tag but no number after it, so the NLO temperature is null just like the values
    // whose tags are missing.
    for (const char* name :
         {"diode_current_A", "diode_temperature_C", "heat_sink_temperature_C", "nlo_temperature_C",
          "level_percent", "beam_mode", "version", "reason", "warning"})
        EXPECT_TRUE(object[name].is_null()) << name;
    // Errors are a list even when none is known, so a reader of the JSON can loop over them
    // without testing for null.
    EXPECT_TRUE(object["errors"].is_array());

    // In a default reading, connected is a plain false, while what only the laser can tell is
    // null.
    const nlohmann::ordered_json empty = ReadingJson(CliReading());
    EXPECT_EQ(empty["connected"], false);
    for (const char* name : {"mode", "output_power_W", "key_on", "interlock_closed", "level_percent"})
        EXPECT_TRUE(empty[name].is_null()) << name;
}

// `record` and `monitor --format csv` wrote "RUN 0%" before the laser had told any level, and kept
// the level read at connecting after the laser took another.
TEST(CliReading, ARowCarriesOnlyALevelTheLaserToldOrTook)
{
    CSessionWithoutLaser session;
    const std::int64_t time = 1797330307042;
    // The part of the row after the level column: power, diode current, diode temperature, heat
    // sink, NLO, key and interlock, then two empty columns. The order differs from the status
    // line, where NT comes first.
    const std::string values = ",1.5,1.20,24.8,30.1,25.0,on,closed,,\n";
    // Builds a new reading at each call, so each comparison sees the session as the latest answer
    // left it.
    const auto row = [&] { return ReadingCsvRow(SessionReading(session, time, {}).snapshot); };
    session.Answer(RequestKind::Status, "?STAT MDRN KYON ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    // With no level told, the mode stands without a percentage and the level column is empty: the
    // row reads ",RUN,,1.5" and so on.
    EXPECT_EQ(row(), FormatLocalIsoTime(time) + ",RUN," + values);
    EXPECT_TRUE(ReadingJson(SessionReading(session, time, {}))["level_percent"].is_null());

    // L041 loses its leading zero and shows up twice, in the mode text as "RUN 41%" and in the
    // level column as 41.
    session.Answer(RequestKind::Status, "?LEV L041 M ACK");
    EXPECT_EQ(row(), FormatLocalIsoTime(time) + ",RUN 41%,41" + values);
    // An acknowledged set command replaces the level read before, without a new ?LEV answer.
    session.Answer(RequestKind::Status, "!LEV 30 ACK");
    EXPECT_EQ(row(), FormatLocalIsoTime(time) + ",RUN 30%,30" + values);
    EXPECT_EQ(ReadingJson(SessionReading(session, time, {}))["level_percent"], 30);
}

TEST(CliReading, AWholeReadingHasEveryField)
{
    CliReading reading = ConnectedReading("?STAT MDSL KYOF ILON PW0.0 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    reading.version = "4.2";
    // The flag, not the number, says that a level is known. Level 0 is a real value here and must
    // come out as 0, not null.
    reading.hasLevel = true;
    reading.snapshot.level = 0;
    reading.beamMode = BeamMode::Modulated;
    reading.errors = {{"Diode", "too hot"}};
    // The warning is known but not raised, so the JSON must say false where an unknown warning
    // would be null.
    reading.hasWarning = true;
    const nlohmann::ordered_json object = ReadingJson(reading);
    EXPECT_EQ(object["mode"], "STANDBY");
    EXPECT_EQ(object["level_percent"], 0);
    EXPECT_EQ(object["beam_mode"], "MODULATED");
    EXPECT_EQ(object["output_power_W"], 0.0);
    EXPECT_EQ(object["nlo_temperature_C"], 25.0);
    EXPECT_EQ(object["diode_temperature_C"], 24.8);
    EXPECT_EQ(object["diode_current_A"], 1.2);
    EXPECT_EQ(object["heat_sink_temperature_C"], 30.1);
    EXPECT_EQ(object["key_on"], false);
    EXPECT_EQ(object["interlock_closed"], true);
    EXPECT_EQ(object["errors"], nlohmann::ordered_json::parse(R"([{"device":"Diode","text":"too hot"}])"));
    EXPECT_EQ(object["warning"], false);
    // A time such as 2026-12-15T10:25:07.042+00:00 has 29 characters: 19 up to the seconds, 4 for
    // ".042" and 6 for the offset, whose sign is therefore at index 23. The size is asserted first
    // because substr throws when its start lies beyond the end.
    const std::string time = object["time"];
    // ISO 8601 with milliseconds and the offset.
    ASSERT_EQ(time.size(), 29u) << time;
    EXPECT_EQ(time.substr(19, 4), ".042");
    EXPECT_TRUE(time[23] == '+' || time[23] == '-') << time;

    const std::string line = ReadingTextLine(reading);
    EXPECT_EQ(line.back(), '\n');
    // The first line break is also the last character, so the reading takes exactly one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find("STANDBY"), std::string::npos);
    EXPECT_NE(ReadingStatusText(reading).find("diode current: 1.2 A"), std::string::npos);
}

// The names were power_W, heat_sink_C and nlo_C beside diode_temperature_C, key and interlock "on" and
// "closed", and the CSV of monitor left out the port, the version and the beam mode.
TEST(CliReading, OneVocabularyInJsonAndCsv)
{
    CliReading reading = ConnectedReading("?STAT MDRN KYON ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    reading.version = "4.2";
    reading.hasLevel = true;
    reading.snapshot.level = 40;
    reading.beamMode = BeamMode::Fixed;
    reading.errors = {{"Diode", "too hot"}, {"NLO", "no current"}};
    reading.hasWarning = true;
    reading.warning = true;
    const nlohmann::ordered_json object = ReadingJson(reading);
    for (const auto& field : object.items()) {
        const std::string& name = field.key();
        // The level is left out because its unit is the word percent, which is none of the
        // suffixes tested here.
        if (field.value().is_number() && name != "level_percent") {
            const bool unit =
                name.ends_with("_W") || name.ends_with("_A") || name.ends_with("_temperature_C");
            EXPECT_TRUE(unit) << name << ": a measured value names its quantity and unit";
        }
    }
    for (const char* name : {"connected", "key_on", "interlock_closed", "warning"})
        EXPECT_TRUE(object[name].is_boolean()) << name;

    // The CSV's columns are the JSON's names but the alarms, which get rows of their own there.
    std::string names;
    // Relies on ordered_json keeping the fields in the order they were added. A field added,
    // renamed or moved in only one of the two writers fails the comparison with the CSV header.
    for (const auto& field : object.items()) {
        if (field.key() != "alarms")
            names += (names.empty() ? "" : ",") + field.key();
    }
    EXPECT_EQ(ReadingCsvHeaderLine(), names + "\n");
    const std::string row = ReadingCsvLine(reading);
    // Cuts off the time, whose text depends on the local time zone. The empty column after "true"
    // is the reason, and the two errors share one column, joined by "; ".
    EXPECT_EQ(row.substr(row.find(',')),
              ",/dev/ttyUSB0,true,,4.2,RUN,40,FIXED,1.5,1.2,24.8,30.1,25.0,true,true,"
              "Diode: too hot; NLO: no current,true\n");
    // Not connected: the reason in its column, the laser's values empty.
    CliReading lost;
    lost.port = "/dev/ttyUSB0";
    lost.reason = "Laser not responding!";
    const std::string lostRow = ReadingCsvLine(lost);
    EXPECT_NE(lostRow.find(",/dev/ttyUSB0,false,Laser not responding!,,"), std::string::npos) << lostRow;
}

// The version is the laser's own text: a spreadsheet must not take it for a formula, nor a comma for a
// column.
TEST(CliReading, ACsvFieldFromTheLaserCannotBecomeAFormulaOrAColumn)
{
    // A leading = or @ gets an apostrophe in front, a comma or quote puts the field in quotes with
    // inner quotes doubled, and an escape byte is written out as the four characters \x1B.
    for (const auto& [version, field] :
         std::vector<std::pair<std::string, std::string>>{{"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
                                                          {"@SUM(A1)", "'@SUM(A1)"},
                                                          {"4,2", "\"4,2\""},
                                                          {"4\x1b[2J", "4\\x1B[2J"}}) {
        CliReading reading = ConnectedReading("?STAT MDOF ACK");
        reading.version = version;
        const std::string row = ReadingCsvLine(reading);
        // The neighbouring columns are part of the text searched for, so a version that spilled
        // into another column would not match.
        EXPECT_NE(row.find(",true,," + field + ",OFF,"), std::string::npos) << version << " gave " << row;
    }
}

TEST(CliReading, NoisyBytesNeitherBreakTheJsonNorReachATerminal)
{
    CliReading reading = ConnectedReading("?STAT MDRN KYON ILON PW\x1b[2J NT25.0 ACK");
    // A lone \xff is not valid UTF-8, and nlohmann's dump throws on such a string unless given
    // another error handler.
    reading.version = "4\xff";
    const std::string json = JsonText(ReadingJson(reading));
    EXPECT_TRUE(nlohmann::ordered_json::accept(json)) << json;
    EXPECT_EQ(ReadingStatusText(reading).find('\x1b'), std::string::npos);
}

// "set mode RUN" was acknowledged with the key off and the laser stayed OFF; RUN went out at level 0
// when the laser had not told its level.
TEST(SetRefusal, WhatTheLaserAsLastReadCannotTake)
{
    // An empty refusal means the command may go out. Only a switch reported as off or open refuses
    // a mode; one not reported does not. OFF, a level and a beam mode pass whatever the switches
    // say, and "RUN 40" brings its own level, so none need have been read.
    const struct
    {
        const char* name;
        const char* status; // empty: no reading yet
        bool levelKnown;
        const char* what;
        const char* value;
        std::string refusal;
    } cases[] = {
        {"RUN, all well", "?STAT MDOF KYON ILON ACK", true, "mode", "RUN", ""},
        {"RUN with the key off", "?STAT MDOF KYOF ILON ACK", true, "mode", "RUN",
         "the key switch is off: the laser stays OFF"},
        {"TEST with the interlock open", "?STAT MDOF KYON ILOF ACK", true, "mode", "TEST",
         "the interlock is open: the laser stays OFF"},
        {"STANDBY with both", "?STAT MDOF KYOF ILOF ACK", true, "mode", "STANDBY",
         "the key switch is off and the interlock is open: the laser stays OFF"},
        {"OFF with both", "?STAT MDOF KYOF ILOF ACK", true, "mode", "OFF", ""},
        {"a switch the laser did not report", "?STAT MDOF ACK", true, "mode", "RUN", ""},
        {"before the first reading", "", true, "mode", "RUN", "the laser's state is not read yet"},
        {"RUN without a level read", "?STAT MDOF KYON ILON ACK", false, "mode", "RUN", LevelNotToldReason},
        {"RUN at a level asked", "?STAT MDOF KYON ILON ACK", false, "mode", "RUN 40", ""},
        {"a level with the key off", "?STAT MDOF KYOF ILOF ACK", false, "level", "40", ""},
        {"a beam mode with the key off", "?STAT MDOF KYOF ILOF ACK", false, "beam", "FIXED", ""},
    };
    for (const auto& row : cases) {
        CLaserModel model;
        model.hasStatus = row.status[0] != '\0';
        model.status = ReadStatusReply(row.status);
        model.hasLevel = row.levelKnown;
        EXPECT_EQ(SetRefusal(model, row.what, row.value), row.refusal) << row.name;
    }
}

TEST(PortSetting, ReadsThePortTheWindowStored)
{
    const std::string path = ::testing::TempDir() + "/varno-cli-settings.conf";
    // The key counts only inside [Settings], so "wrong" under [General] is passed over. Quotes are
    // taken off and protect the comma and semicolon within them.
    const struct
    {
        const char* file;
        const char* port;
    } cases[] = {
        {"[Settings]\nCOM-Port=/dev/serial/by-id/usb-FTDI_A1-if00-port0\n",
         "/dev/serial/by-id/usb-FTDI_A1-if00-port0"},
        {"[General]\nCOM-Port=wrong\n[Settings]\nCOM-Port=Simulator\n", "Simulator"},
        {"[Settings]\nCOM-Port=\"a,b;c\"\n", "a,b;c"},
        {"[Settings]\nOther=1\n", ""},
    };
    for (const auto& row : cases) {
        // The temporary stream is destroyed at the end of this statement, which closes the file,
        // so the text is on disk before ReadStoredPort opens it. Opening also empties what the row
        // before wrote.
        std::ofstream(path) << row.file;
        EXPECT_EQ(ReadStoredPort(path), row.port) << row.file;
    }
    // A file that does not exist gives the same empty port as a file without the key.
    EXPECT_EQ(ReadStoredPort(path + ".missing"), "");
}

} // namespace
