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
    EXPECT_EQ(object["key"], "on");
    EXPECT_EQ(object["interlock"], "open");
    EXPECT_EQ(object["power_W"], 1.5);
    for (const char* name : {"diode_current_A", "diode_temperature_C", "heat_sink_C", "nlo_C",
                             "level_percent", "beam_mode", "version", "reason"})
        EXPECT_TRUE(object[name].is_null()) << name;
    EXPECT_TRUE(object["errors"].is_array());

    const nlohmann::ordered_json empty = ReadingJson(CliReading());
    EXPECT_EQ(empty["connected"], false);
    for (const char* name : {"mode", "power_W", "key", "interlock", "level_percent"})
        EXPECT_TRUE(empty[name].is_null()) << name;
}

// `record` and `monitor --format csv` wrote "RUN 0%" before the laser had told any level, and kept
// the level read at connecting after the laser took another.
TEST(CliReading, ARowCarriesOnlyALevelTheLaserToldOrTook)
{
    CSessionWithoutLaser session;
    const std::int64_t time = 1797330307042;
    const std::string values = ",1.5,1.20,24.8,30.1,25.0,on,closed,,\n";
    const auto row = [&] { return ReadingCsvRow(SessionReading(session, time, {}).snapshot); };
    session.Answer(RequestKind::Status, "?STAT MDRN KYON ILON PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    EXPECT_EQ(row(), FormatLocalIsoTime(time) + ",RUN," + values);
    EXPECT_TRUE(ReadingJson(SessionReading(session, time, {}))["level_percent"].is_null());

    session.Answer(RequestKind::Status, "?LEV L041 M ACK");
    EXPECT_EQ(row(), FormatLocalIsoTime(time) + ",RUN 41%,41" + values);
    session.Answer(RequestKind::Status, "!LEV 30 ACK");
    EXPECT_EQ(row(), FormatLocalIsoTime(time) + ",RUN 30%,30" + values);
    EXPECT_EQ(ReadingJson(SessionReading(session, time, {}))["level_percent"], 30);
}

TEST(CliReading, AWholeReadingHasEveryField)
{
    CliReading reading = ConnectedReading("?STAT MDSL KYOF ILON PW0.0 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    reading.version = "4.2";
    reading.hasLevel = true;
    reading.snapshot.level = 0;
    reading.beamMode = BeamMode::Modulated;
    reading.errors = {"Diode: too hot"};
    const nlohmann::ordered_json object = ReadingJson(reading);
    EXPECT_EQ(object["mode"], "STANDBY");
    EXPECT_EQ(object["level_percent"], 0);
    EXPECT_EQ(object["beam_mode"], "MODULATED");
    EXPECT_EQ(object["power_W"], 0.0);
    EXPECT_EQ(object["nlo_C"], 25.0);
    EXPECT_EQ(object["diode_temperature_C"], 24.8);
    EXPECT_EQ(object["diode_current_A"], 1.2);
    EXPECT_EQ(object["heat_sink_C"], 30.1);
    EXPECT_EQ(object["interlock"], "closed");
    EXPECT_EQ(object["errors"], nlohmann::ordered_json({"Diode: too hot"}));
    const std::string time = object["time"];
    // ISO 8601 with milliseconds and the offset.
    ASSERT_EQ(time.size(), 29u) << time;
    EXPECT_EQ(time.substr(19, 4), ".042");
    EXPECT_TRUE(time[23] == '+' || time[23] == '-') << time;

    const std::string line = ReadingTextLine(reading);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find("STANDBY"), std::string::npos);
    EXPECT_NE(ReadingStatusText(reading).find("diode current: 1.2 A"), std::string::npos);
}

TEST(CliReading, NoisyBytesNeitherBreakTheJsonNorReachATerminal)
{
    CliReading reading = ConnectedReading("?STAT MDRN KYON ILON PW\x1b[2J NT25.0 ACK");
    reading.version = "4\xff";
    const std::string json = JsonText(ReadingJson(reading));
    EXPECT_TRUE(nlohmann::ordered_json::accept(json)) << json;
    EXPECT_EQ(ReadingStatusText(reading).find('\x1b'), std::string::npos);
}

TEST(PortSetting, ReadsThePortTheWindowStored)
{
    const std::string path = ::testing::TempDir() + "/varno-cli-settings.conf";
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
        std::ofstream(path) << row.file;
        EXPECT_EQ(ReadStoredPort(path), row.port) << row.file;
    }
    EXPECT_EQ(ReadStoredPort(path + ".missing"), "");
}

} // namespace
