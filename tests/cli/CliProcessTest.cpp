// varno-cli as an operator runs it, against the simulated laser on a pseudo-terminal.
#include "ChildProcess.h"
#include "Station.h"
#include "audit/AuditFile.h"
#include "support/FreePort.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Splits at line feeds. A line feed at the end adds no empty entry, so "a\nb\n" gives 2 lines,
// while a last line without one still counts. Empty text gives an empty vector, so callers check
// the size first or use at(), which throws.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// GoogleTest builds a new fixture for each test, so no laser state passes from one test to the
// next. Inside a test it is the other way round: the runs share one laser, and its level, mode,
// clock and received text carry over from run to run. Tests with several runs therefore depend on
// their order or look only at the part of the wire that is new.
class CliProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no command is started
        // against a laser that did not come up.
        ASSERT_TRUE(laser.ok);
        // The process id keeps test processes that run side by side apart. Tests within one
        // process get the same path one after the other, so TearDown has to remove it, or a
        // settings file written by one test would be read by the next.
        home = ::testing::TempDir() + "/varno-cli-home-" + std::to_string(::getpid());
        std::filesystem::create_directories(home);
    }
    void TearDown() override
    {
        // With an error code, remove_all reports a failure instead of throwing, so leftovers in
        // the temporary directory do not fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // The settings of the window stay out of the test: a home of its own.
    std::vector<std::string> Environment() const
    {
        // Tests that need stored settings write them below home + "/config", the directory named
        // by XDG_CONFIG_HOME here.
        return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config"};
    }

    // Callers pass only what follows the port: a command, or global options such as --limits or
    // --timeout and then the command. The vector is taken by value, so putting the program and
    // port in front leaves the caller's table row unchanged. Tests that need another port, or
    // none, call RunProgram directly.
    ProgramResult Run(std::vector<std::string> arguments,
                      std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        arguments.insert(arguments.begin(), {VARNO_CLI_PATH, "--port", laser.port.SlavePath()});
        return RunProgram(arguments, Environment(), deadline);
    }

    // The laser has been let go of: out of remote mode, its line closed.
    void ExpectRemoteModeLeft()
    {
        // The simulator may see the line close a moment after the program has ended, so this is
        // waited for. The checks after it look once and need that settled state.
        EXPECT_TRUE(WaitUntil([&] { return !laser.port.IsLineOpen(); }));
        EXPECT_FALSE(laser.RemoteMode());
        // This is the text of all runs so far, not just of the last one, which is why the last
        // occurrences are compared below and not the first.
        const std::string wire = laser.Received();
        EXPECT_NE(wire.find("/REMOTE+"), std::string::npos);
        EXPECT_GT(wire.rfind("/REMOTE-"), wire.rfind("/REMOTE+")) << wire;
    }

    // Tests read and change the simulated laser's state inside the callback given to port.Control.
    // Received() and ReceivedCount() tell what came in on its line.
    CRecordedLaser laser;
    std::string home;
};

// The window's settings file holds the limits for the shell tool too; --limits FILE stands in for it.
TEST_F(CliProcessTest, ALevelAboveTheLimitIsRefusedWithExitStatus1)
{
    std::filesystem::create_directories(home + "/config/Kandrel");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program starts. The stored port is /dev/null on purpose: the later run that does
    // reach the laser shows that --port goes before it.
    std::ofstream(home + "/config/Kandrel/VARNO Control.conf")
        << "[Settings]\nCOM-Port=/dev/null\n\n[Limits]\nMaxLevel=80\n";
    // 90 is a valid percentage but above the stored limit of 80, which gives status 1. A value
    // outside the percentage range, such as 101, is a usage error with status 2.
    const ProgramResult refused = Run({"set", "level", "90"});
    EXPECT_EQ(refused.status, 1) << refused.errors;
    EXPECT_NE(refused.errors.find("above the limit of 80 %"), std::string::npos) << refused.errors;
    // The message alone would not prove the refusal, so the wire is checked as well: the command
    // must not have gone out.
    EXPECT_EQ(laser.Received().find("!LEV 90"), std::string::npos);
    // A raw line is held to the same limit: send runs on the terminal that follows the session.
    const ProgramResult raw = Run({"send", "!LEV 90"});
    EXPECT_EQ(raw.status, 1) << raw.errors;
    EXPECT_NE(raw.errors.find("!LEV 90 not sent: above the limit of 80 %"), std::string::npos) << raw.errors;
    EXPECT_EQ(laser.Received().find("!LEV 90"), std::string::npos);

    // The stored limit of 80 is still in place. 90 passes under 95 only if this file replaces the
    // stored limits; taking the lower of the two would refuse it.
    std::ofstream(home + "/limits.conf") << "[Limits]\nMaxLevel=95\n";
    const ProgramResult taken = Run({"--limits", home + "/limits.conf", "set", "level", "90"});
    EXPECT_EQ(taken.status, 0) << taken.errors;
    // The whole wire may be searched here, because the checks above have shown that it held no
    // "!LEV 90" before this run.
    EXPECT_NE(laser.Received().find("!LEV 90"), std::string::npos);

    // 10 is below both limits, so the missing file is the only thing to object to. It ends the run
    // with status 2 instead of falling back to the stored limits.
    const ProgramResult missing = Run({"--limits", home + "/none.conf", "set", "level", "10"});
    EXPECT_EQ(missing.status, 2) << missing.errors;
    EXPECT_NE(missing.errors.find("none.conf"), std::string::npos) << missing.errors;
}

TEST_F(CliProcessTest, StatusJsonCarriesTheActiveAlarms)
{
    // The laser is off and gives 0 W, below 0.5, so the first alarm is active. Its NLO temperature
    // of 22 degrees is far below 90, so the second is not. The list must then hold exactly one
    // entry: configured alarms that are not active are left out.
    std::ofstream(home + "/limits.conf") << "[Alarms]\nPowerLowAlarm=0.5\nNloTemperatureHighAlarm=90\n";
    const ProgramResult result = Run({"--limits", home + "/limits.conf", "status", "--json"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // at(0) throws on empty output, which GoogleTest reports as a failure of this test; operator[]
    // would be undefined there.
    const nlohmann::json status = nlohmann::json::parse(Lines(result.output).at(0));
    ASSERT_EQ(status["alarms"].size(), 1u) << result.output;
    EXPECT_EQ(status["alarms"][0]["name"], "PowerLowAlarm");
    EXPECT_EQ(status["alarms"][0]["state"], "active");
    EXPECT_EQ(status["alarms"][0]["severity"], "alarm");
    EXPECT_EQ(status["alarms"][0]["level"], 0.5);
    EXPECT_EQ(status["alarms"][0]["unit"], "W");
    const ProgramResult text = Run({"--limits", home + "/limits.conf", "status"});
    EXPECT_NE(text.output.find("alarms:        PowerLowAlarm active (0 W, level 0.5 W)"), std::string::npos)
        << text.output;
}

// As the window's recording: the alarm's change is a row of its own, before the reading that raised it.
TEST_F(CliProcessTest, MonitorAndRecordGiveAnAlarmARowOfItsOwn)
{
    std::ofstream(home + "/limits.conf") << "[Alarms]\nPowerLowAlarm=0.5\n";
    // --count counts readings, not rows: the alarm's row comes on top of the two asked for.
    const ProgramResult csv =
        Run({"--limits", home + "/limits.conf", "monitor", "--count", "2", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.errors;
    const std::vector<std::string> rows = Lines(csv.output);
    // Header, alarm row and two readings make 4 rows. The check also guards rows[1] below against
    // short output.
    ASSERT_GE(rows.size(), 4u) << csv.output;
    // The text contains a comma, so it has to be quoted to stay one CSV field. The commas before
    // it are the reading's columns, left empty in this row.
    EXPECT_NE(rows[1].find(",,,,,,,,,,,\"Alarm raised: PowerLowAlarm 0 W, level 0.5 W\""), std::string::npos)
        << csv.output;
    const ProgramResult text = Run({"--limits", home + "/limits.conf", "monitor", "--count", "1"});
    // Two different texts are expected from one run: the change ("raised") on a line that ends
    // after the level, and the standing state ("active").
    EXPECT_NE(text.output.find("  Alarm raised: PowerLowAlarm 0 W, level 0.5 W\n"), std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("  ALARM PowerLowAlarm active (0 W, level 0.5 W)"), std::string::npos)
        << text.output;
    const ProgramResult record =
        Run({"--limits", home + "/limits.conf", "record", home + "/run.csv", "--count", "1"});
    ASSERT_EQ(record.status, 0) << record.errors;
    // record writes to the file named in its arguments, so the result is read from there once the
    // program has ended.
    std::ifstream file(home + "/run.csv");
    std::stringstream recorded;
    recorded << file.rdbuf();
    EXPECT_NE(recorded.str().find("\"Alarm raised: PowerLowAlarm"), std::string::npos) << recorded.str();
}

TEST_F(CliProcessTest, StatusJsonTellsTheLasersStateAndLeavesRemoteMode)
{
    // The interlock is opened and the key left on, so the two fields must differ in the output.
    // With both at the same value, a mix-up between them would go unnoticed.
    laser.port.Control([](CLaserSimulator& simulated) { simulated.interlockClosed = false; });
    const ProgramResult result = Run({"status", "--json"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::vector<std::string> lines = Lines(result.output);
    // A script reads this output as one JSON document, so nothing else may be printed beside it.
    ASSERT_EQ(lines.size(), 1u) << result.output;
    const nlohmann::json status = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["port"], laser.port.SlavePath());
    EXPECT_EQ(status["version"], "4.2");
    EXPECT_EQ(status["mode"], "OFF");
    EXPECT_EQ(status["key_on"], true);
    EXPECT_EQ(status["interlock_closed"], false);
    // The JSON library compares types as well as values: a temperature or level written as a
    // string would not equal these numbers.
    EXPECT_EQ(status["nlo_temperature_C"], 22.0);
    EXPECT_EQ(status["level_percent"], 0);
    EXPECT_TRUE(status["errors"].is_array());
    ExpectRemoteModeLeft();
}

TEST_F(CliProcessTest, EachCommandsOutputExitStatusAndWire)
{
    const std::string recording = home + "/readings.csv";
    // The order of the rows matters, since they share one laser. RUN expects "!RUN 0" because the
    // level is still 0 at that point; with the row that sets 40 before it, RUN would go out with
    // that level. The clock is set by the last row that touches it, and its value is checked after
    // the loop.
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string output; // contained in standard output
        std::string wire;   // contained in what the laser received; empty for nothing to check
    } cases[] = {
        {"status as text", {"status"}, 0, "interlock:     closed", "?STAT"},
        {"monitor two readings", {"monitor", "--count", "2"}, 0, "key on", "?STAT"},
        {"monitor as csv",
         {"monitor", "--count", "1", "--format", "csv"},
         0,
         "time,port,connected,reason,version,mode,level_percent,beam_mode,",
         "?STAT"},
        {"set mode STANDBY", {"set", "mode", "STANDBY"}, 0, "!SLEEP: acknowledged", "!SLEEP"},
        {"set mode RUN at the last level", {"set", "mode", "RUN"}, 0, "!RUN 0: acknowledged", "!RUN 0"},
        {"set level",
         {"--json", "set", "level", "40"},
         0,
         R"({"command":"set/level","value":"40","ok":true})",
         "!LEV 40"},
        {"set beam MODULATED", {"set", "beam", "MODULATED"}, 0, "!MODUL: acknowledged", "!MODUL"},
        {"set beam FIXED with --yes", {"set", "beam", "FIXED", "--yes"}, 0, "!FIXED: acknowledged", "!FIXED"},
        {"clock", {"clock"}, 0, "-", "TIME"},
        {"clock as ISO 8601", {"clock", "--json"}, 0, "{\"clock\":\"20", "TIME"},
        {"clock set", {"clock", "set", "2030-01-02", "03:04:05"}, 0, "clock set", "/TIME 03 04 05"},
        {"timers", {"timers"}, 0, "T6 off", "?TIMR"},
        {"errors", {"errors"}, 0, "no errors", "?ERROR"},
        {"send", {"send", "?VER"}, 0, "?VER LV4.2", "?VER"},
        {"send of a line the laser refuses", {"send", "?NOSUCH 1"}, 1, "?NOSUCH ERR", "?NOSUCH 1"},
        {"record", {"record", recording, "--count", "2"}, 0, "", "?STAT"},
    };
    for (const auto& row : cases) {
        // The count is used as an offset into the received text, so each row sees just its own
        // traffic. Without it, the "?STAT" of the first row would satisfy the later rows that look
        // for it.
        const long long before = laser.ReceivedCount();
        const ProgramResult result = Run(row.arguments);
        EXPECT_EQ(result.status, row.status) << row.name << "\n" << result.errors;
        EXPECT_NE(result.output.find(row.output), std::string::npos) << row.name << "\n" << result.output;
        const std::string wire = laser.Received().substr(static_cast<size_t>(before));
        EXPECT_NE(wire.find(row.wire), std::string::npos) << row.name << "\n" << wire;
        EXPECT_NE(wire.find("/REMOTE-"), std::string::npos) << row.name;
        // The next row opens the same line, so the loop waits until this run has let go of it.
        EXPECT_TRUE(WaitUntil([&] { return !laser.port.IsLineOpen(); })) << row.name;
        EXPECT_FALSE(laser.RemoteMode()) << row.name;
    }
    // "clock set" on standard output is only the program's word, so the simulator's own clock is
    // read too. The command gave month 1 and day 2: exchanged, they would make the day 1 and fail
    // the check.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    laser.port.Control(
        [&](CLaserSimulator& simulated) { simulated.GetClock(year, month, day, hour, minute, second); });
    EXPECT_EQ(year, 2030);
    EXPECT_EQ(day, 2);
    std::ifstream file(recording);
    std::stringstream rows;
    rows << file.rdbuf();
    const std::vector<std::string> lines = Lines(rows.str());
    // One header and the two readings asked for.
    ASSERT_EQ(lines.size(), 3u) << rows.str();
    // rfind with position 0 tests for a prefix. The recording starts with other columns than the
    // CSV of monitor, which has the port after the time.
    EXPECT_EQ(lines[0].rfind("time,mode,level_percent", 0), 0u);
}

TEST_F(CliProcessTest, MonitorJsonLinesAreOneObjectAReading)
{
    // A leading --json is enough to make monitor print JSON lines, without --format. There is no
    // header line, so three readings are exactly three lines.
    const ProgramResult result = Run({"--json", "monitor", "--count", "3"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 3u) << result.output;
    for (const std::string& line : lines)
        EXPECT_EQ(nlohmann::json::parse(line)["mode"], "OFF") << line;
}

TEST_F(CliProcessTest, AStopSignalDuringMonitorLeavesRemoteModeAndEveryLineWhole)
{
    // The three signals must have the same effect. Each gets a new process on the same laser, and
    // the check at the end of the loop waits for the line to close before the next one opens it.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        CChildProcess monitor;
        ASSERT_TRUE(
            monitor.Start({VARNO_CLI_PATH, "monitor", "--format", "jsonl", "--port", laser.port.SlavePath()},
                          Environment()));
        // Without --count the monitor runs until it is stopped. Waiting for output makes the
        // signal arrive while readings are being taken and not during start-up. Lines() also
        // counts a line still being written, so 2 means that at least one is complete.
        ASSERT_TRUE(monitor.WaitFor([&] { return Lines(monitor.Output()).size() >= 2; })) << monitor.Errors();
        const auto stopped = std::chrono::steady_clock::now();
        monitor.Signal(signal);
        // A stopped monitor has done what was asked, hence 0. The wait is longer than the 5 s
        // checked next, so a slow end is still collected and reported as slow.
        EXPECT_EQ(monitor.Wait(std::chrono::seconds(10)), 0) << signal << monitor.Errors();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5)) << signal;
        // back() on an empty string is undefined, so the test stops here if there is no output.
        ASSERT_FALSE(monitor.Output().empty());
        EXPECT_EQ(monitor.Output().back(), '\n') << signal;
        // accept() returns false for a broken line where parse() would throw, so the failure names
        // the signal and the line.
        for (const std::string& line : Lines(monitor.Output()))
            EXPECT_TRUE(nlohmann::json::accept(line)) << signal << ": " << line;
        ExpectRemoteModeLeft();
    }
}

TEST_F(CliProcessTest, ASilentLaserEndsWithStatus4InTime)
{
    laser.port.Control([](CLaserSimulator& simulated) { simulated.options.silent = true; });
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = Run({"--timeout", "1", "status"});
    // 4 stands for a laser that did not answer in time, as against 3 for a port that cannot be
    // opened.
    EXPECT_EQ(result.status, 4) << result.errors;
    EXPECT_NE(result.errors.find("did not connect within 1 s"), std::string::npos) << result.errors;
    EXPECT_TRUE(result.output.empty());
    // The timeout, then at most the close's own 5 s bound for "/REMOTE-".
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
}

TEST_F(CliProcessTest, ASetCommandWithoutAcknowledgementEndsWithStatus4)
{
    // The laser answers the handshake ("?CHK", "!CHK+", "/REMOTE+"), "?VER" and the first "?STAT", then
    // nothing more: the mode command goes out (before or after the first "?LEV", as the steps fall) and
    // is never acknowledged.
    laser.port.Control([](CLaserSimulator& simulated) { simulated.options.answerLimit = 5; });
    const ProgramResult result = Run({"--timeout", "2", "set", "mode", "TEST"});
    EXPECT_EQ(result.status, 4) << result.errors << result.output;
    // TEST goes out as "!STBY" and STANDBY as "!SLEEP", so the wire text must not be guessed from
    // the mode's name. Finding it here shows that the run failed waiting for the acknowledgement
    // and not before the command was sent.
    EXPECT_NE(laser.Received().find("!STBY"), std::string::npos);
    EXPECT_TRUE(result.output.empty());
}

// "set mode RUN" went out with the first reading, before the laser had answered "?LEV": "!RUN 0" put a
// laser kept at 30 % down to nothing.
TEST_F(CliProcessTest, RunGoesOnAtTheLevelTheLaserKeeps)
{
    laser.port.Control([](CLaserSimulator& simulated) { simulated.level = 30; });
    const ProgramResult result = Run({"set", "mode", "RUN"});
    EXPECT_EQ(result.status, 0) << result.errors;
    // The whole output is compared, so a second command or an extra line would fail as well.
    EXPECT_EQ(result.output, "!RUN 30: acknowledged\n");
    // -1 is no level the laser can have, so the check cannot pass on a value that was not read.
    int level = -1;
    laser.port.Control([&](CLaserSimulator& simulated) { level = simulated.level; });
    EXPECT_EQ(level, 30);
    ExpectRemoteModeLeft();
}

TEST_F(CliProcessTest, ALevelTheFirmwareCannotTakeIsRefusedWithStatus1AndNotSent)
{
    laser.port.Control([](CLaserSimulator& simulated) { simulated.options.firmwareVersion = "4.1"; });
    const ProgramResult result = Run({"set", "level", "30"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("only in RUN"), std::string::npos) << result.errors;
    // With this firmware a level would travel in a "!RUN" line and not as "!LEV", so that is the
    // form that must be absent. The laser is off here, which is why the level is refused.
    EXPECT_EQ(laser.Received().find("!RUN 30"), std::string::npos);
    ExpectRemoteModeLeft();
}

// The shell tool's commands are recorded with the user who gave them and the reason given; while the
// trail cannot be written, none reaches the laser.
TEST_F(CliProcessTest, SetCommandsAreRecordedAndRefusedWhileTheAuditTrailCannotTakeThem)
{
    const std::string audit = home + "/audit.jsonl";
    ProgramResult result = Run({"--audit", audit, "--reason", "alignment", "set", "level", "20"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // The stream stays open across the next run. The first getline stops at the line's end without
    // reaching the end of the file, so the later one goes on with the record added meanwhile. This
    // also shows that the first command wrote a single record: a second one would be read in place
    // of the raw line's.
    std::ifstream file(audit);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    // The parts are searched one by one, so the order of the fields is left open, but there may be
    // no space after a colon. The user comes from the same function the program library offers, so
    // the test holds under whatever account runs it.
    for (const std::string& part :
         {std::string("\"source\":\"cli\""), "\"who\":\"" + varno::OperatingSystemUser() + "\"",
          std::string("\"action\":\"set level\""), std::string("\"after\":\"20\""),
          std::string("\"result\":\"acknowledged\""), std::string("\"reason\":\"alignment\"")})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;

    // A raw line that can change the laser is recorded as the shell tool's too.
    result = Run({"--audit", audit, "send", "!SLEEP"});
    ASSERT_EQ(result.status, 0) << result.errors;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_NE(line.find("\"action\":\"raw\",\"line\":\"!SLEEP\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"source\":\"cli\""), std::string::npos) << line;

    const long long before = laser.ReceivedCount();
    // No directory can be created under /proc, not even by root. A path that relied on missing
    // permissions would be writable when the tests run as root.
    result = Run({"--audit", "/proc/varno-audit/audit.jsonl", "set", "level", "30"});
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_NE(result.errors.find("audit trail not writable: "), std::string::npos) << result.errors;
    // The "!LEV 20" of the first run is already in the received text, so only what came after the
    // count is searched.
    EXPECT_EQ(laser.Received().substr(static_cast<size_t>(before)).find("!LEV"), std::string::npos);
    ExpectRemoteModeLeft();
}

// send --json: one object for the line sent, with its time, how the laser took it and every line it
// sent in the second after, each with its time.
TEST_F(CliProcessTest, SendJsonGivesTheLineTheResultAndTheAnswersWithTheirTimes)
{
    // Milliseconds and a numeric offset from UTC are both required; a time ending in "Z" would not
    // match. regex_match needs the whole string to fit, so nothing may stand around the time.
    const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    const struct
    {
        const char* line;
        int status;
        const char* result;
        const char* answer; // the first answer begins so
    } cases[] = {
        {"?LEV", 0, "acknowledged", "?LEV L000"},
        {"?NOSUCH", 1, "refused", "?NOSUCH ERR"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = Run({"--json", "send", c.line});
        EXPECT_EQ(result.status, c.status) << c.line << "\n" << result.errors;
        const std::vector<std::string> lines = Lines(result.output);
        ASSERT_EQ(lines.size(), 1u) << result.output;
        const nlohmann::json sent = nlohmann::json::parse(lines[0]);
        EXPECT_EQ(sent["line"], c.line);
        EXPECT_TRUE(std::regex_match(sent["time"].get<std::string>(), isoTime)) << sent.dump();
        EXPECT_EQ(sent["result"], c.result);
        ASSERT_TRUE(sent["answers"].is_array()) << sent.dump();
        // The first answer is indexed below, which is undefined for an empty array.
        ASSERT_FALSE(sent["answers"].empty()) << sent.dump();
        EXPECT_EQ(sent["answers"][0]["line"].get<std::string>().rfind(c.answer, 0), 0u) << sent.dump();
        EXPECT_TRUE(std::regex_match(sent["answers"][0]["time"].get<std::string>(), isoTime)) << sent.dump();
        ExpectRemoteModeLeft();
    }
}

// "set mode RUN" printed "acknowledged" and ended 0 with the key off and the interlock open, and the
// laser stayed OFF.
TEST_F(CliProcessTest, AModeIsRefusedWithTheReasonWhileTheKeyIsOffOrTheInterlockOpen)
{
    // Each row sets key and interlock for itself. The refused modes must name the cause that
    // applies, or both joined by "and". OFF and a level go through in the same conditions, so the
    // check is tied to the mode asked for and not to the laser's state alone.
    const struct
    {
        const char* name;
        bool keyOn;
        bool interlockClosed;
        std::vector<std::string> arguments;
        int status;
        std::string said; // on standard error (status 1) or standard output (status 0)
        std::string wire; // what must (status 0) or must not (status 1) reach the laser
    } cases[] = {
        {"RUN with the key off", false, true, {"set", "mode", "RUN"}, 1, "the key switch is off", "!RUN"},
        {"TEST with the interlock open",
         true,
         false,
         {"set", "mode", "TEST"},
         1,
         "the interlock is open",
         "!STBY"},
        {"STANDBY with both",
         false,
         false,
         {"set", "mode", "STANDBY"},
         1,
         "the key switch is off and the interlock is open",
         "!SLEEP"},
        {"OFF is always taken", false, false, {"set", "mode", "OFF"}, 0, "!OFF: acknowledged", "!OFF"},
        {"a level is a setting", false, true, {"set", "level", "20"}, 0, "!LEV 20: acknowledged", "!LEV 20"},
    };
    for (const auto& row : cases) {
        // Both switches are set for each row, so nothing is left over from the row before.
        laser.port.Control([&](CLaserSimulator& simulated) {
            simulated.keyOn = row.keyOn;
            simulated.interlockClosed = row.interlockClosed;
        });
        const long long before = laser.ReceivedCount();
        const ProgramResult result = Run(row.arguments);
        EXPECT_EQ(result.status, row.status) << row.name << "\n" << result.errors;
        // Success is reported on standard output and a refusal on standard error, so the row's
        // status decides where its text is looked for.
        const std::string& said = row.status == 0 ? result.output : result.errors;
        EXPECT_NE(said.find(row.said), std::string::npos) << row.name << ": " << said;
        const std::string wire = laser.Received().substr(static_cast<size_t>(before));
        // One comparison covers both directions. For the first row the status is 1, so "!RUN" must
        // not be found; for OFF the status is 0, so "!OFF" must be.
        EXPECT_EQ(wire.find(row.wire) != std::string::npos, row.status == 0) << row.name << "\n" << wire;
        EXPECT_TRUE(WaitUntil([&] { return !laser.port.IsLineOpen(); })) << row.name;
        EXPECT_FALSE(laser.RemoteMode()) << row.name;
    }
}

// --wait ends once the laser reports what was asked, or with status 1 and what it reports instead.
TEST_F(CliProcessTest, SetWaitEndsWhenTheLaserReportsWhatWasAsked)
{
    // The laser takes 1.5 s to reach its mode, so a run that ended at the acknowledgement could
    // not yet report RUN.
    laser.port.Control([](CLaserSimulator& simulated) { simulated.options.adjustMs = 1500; });
    ProgramResult result = Run({"set", "mode", "RUN", "--level", "25", "--wait"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "!RUN 25: acknowledged; the laser reports RUN\n");
    result = Run({"--json", "set", "level", "35", "--wait"});
    EXPECT_EQ(result.status, 0) << result.errors;
    // "value" is the argument as typed, a string; "reported" is what the laser gave, a number.
    EXPECT_EQ(result.output, "{\"command\":\"set/level\",\"value\":\"35\",\"ok\":true,\"reported\":35}\n");
    // --yes stands in for the question that FIXED otherwise asks. Without it this run would not
    // get as far as the wait.
    result = Run({"set", "beam", "FIXED", "--yes", "--wait"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "!FIXED: acknowledged; the laser reports FIXED\n");

    // The laser takes "!STBY" but stays ADJUSTING longer than the run may take.
    Run({"set", "mode", "OFF"});
    // 60 s of adjusting against a time-out of 3 s: the mode cannot be reached within the run. OFF
    // was set first, so that TEST starts a new adjustment.
    laser.port.Control([](CLaserSimulator& simulated) { simulated.options.adjustMs = 60000; });
    const auto start = std::chrono::steady_clock::now();
    result = Run({"--timeout", "3", "set", "mode", "TEST", "--wait"});
    // Status 1 and not 4: the laser answered and acknowledged, it just reports another mode than
    // the one asked for.
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_NE(
        result.errors.find("!STBY was acknowledged, but after 3 s the laser reports ADJUSTING, not TEST"),
        std::string::npos)
        << result.errors;
    EXPECT_TRUE(result.output.empty()) << result.output;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    ExpectRemoteModeLeft();
}

TEST_F(CliProcessTest, StatusAndErrorsEndOneWithActiveErrorsOnlyWhenAsked)
{
    // One bit in the first device's word makes one error, which has to come out under "Diode".
    laser.port.Control([](CLaserSimulator& simulated) { simulated.deviceErrors[0] = 0x0001; });
    // Each command runs with and without the flag on the same laser state, so the status can
    // differ through the flag alone. Reporting an error is a successful run by default.
    for (const auto& [arguments, status] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"status", "--json"}, 0},
             {{"status", "--json", "--fail-on-errors"}, 1},
             {{"errors", "--json"}, 0},
             {{"errors", "--json", "--fail-on-errors"}, 1}}) {
        const ProgramResult result = Run(arguments);
        EXPECT_EQ(result.status, status) << arguments.front() << " " << arguments.back() << result.errors;
        // The whole output is parsed, so text before or after the object makes this throw.
        const nlohmann::json object = nlohmann::json::parse(result.output);
        // One shape for errors in both.
        ASSERT_EQ(object["errors"].size(), 1u) << result.output;
        EXPECT_EQ(object["errors"][0]["device"], "Diode") << result.output;
        EXPECT_TRUE(object["errors"][0]["text"].is_string()) << result.output;
        EXPECT_EQ(object["warning"], false) << result.output;
    }
    laser.port.Control([](CLaserSimulator& simulated) { simulated.deviceErrors = {}; });
    // A laser without errors tells none by itself: status asks, so "none" is known, not guessed.
    const ProgramResult clean = Run({"status", "--json"});
    ASSERT_EQ(clean.status, 0) << clean.errors;
    EXPECT_EQ(nlohmann::json::parse(clean.output)["warning"], false) << clean.output;
    EXPECT_TRUE(nlohmann::json::parse(clean.output)["errors"].empty()) << clean.output;
    // The flag must not fail a run by itself: without errors both commands end with 0.
    EXPECT_EQ(Run({"status", "--fail-on-errors"}).status, 0);
    EXPECT_EQ(Run({"errors", "--fail-on-errors"}).status, 0);
}

// "--timeout 3" ended after 6 s with a silent laser (the close waited for its answer to "/REMOTE-") and
// after 8 s with a station that takes connections and never answers (the station link's last calls).
TEST_F(CliProcessTest, AOneShotRunEndsWithinItsTimeoutAndASecond)
{
    laser.port.Control([](CLaserSimulator& simulated) { simulated.options.silent = true; });
    // The socket listens but is not accepted from. The kernel completes connections into the
    // backlog by itself, so the program connects and then gets no answer. SOCK_CLOEXEC keeps the
    // programs started below from inheriting the listener.
    const int mute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(mute, 16), 0);
    // The port in the address was 0, so the system picked a free one at bind; getsockname fetches
    // it. length goes in as the size of the buffer and has to be set before the call.
    socklen_t length = sizeof address;
    ::getsockname(mute, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string mutePort = std::to_string(ntohs(address.sin_port));
    // The rows carry the full command line because Run() would put the laser's own port in front,
    // and the mute station needs "Remote".
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"silent laser, status",
         {VARNO_CLI_PATH, "--port", laser.port.SlavePath(), "--timeout", "2", "status"}},
        {"silent laser, set",
         {VARNO_CLI_PATH, "--port", laser.port.SlavePath(), "--timeout", "2", "set", "level", "5"}},
        {"mute station",
         {VARNO_CLI_PATH, "--port", "Remote", "--station-port", mutePort, "--callback-port",
          std::to_string(FreeTcpPort()), "--timeout", "2", "status"}},
    };
    for (const auto& row : cases) {
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult result = RunProgram(row.arguments, Environment());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.status, 4) << row.name << "\n" << result.errors;
        // The lower bound shows that the program used its 2 s and did not give up early for some
        // other reason. The upper bound is the time-out plus 1 s.
        EXPECT_GE(took, std::chrono::seconds(2)) << row.name;
        EXPECT_LT(took, std::chrono::seconds(3))
            << row.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms";
    }
    ::close(mute);
    // "/REMOTE-" still went out to the silent laser.
    EXPECT_NE(laser.Received().rfind("/REMOTE-"), std::string::npos);
}

// The FIXED question read its answer with a read that the stop signal's handler restarts: Ctrl+C waited
// for a line.
TEST_F(CliProcessTest, CtrlCAtTheFixedQuestionEndsAtOnceWith130)
{
    CPtyPair terminal;
    ASSERT_TRUE(terminal.IsValid());
    CChildProcess set;
    // The question needs a terminal as standard input, so the pseudo-terminal has to be assigned
    // before Start. The same command started through Run() ends with status 2.
    set.stdinDevice = terminal.SlavePath();
    ASSERT_TRUE(
        set.Start({VARNO_CLI_PATH, "--port", laser.port.SlavePath(), "set", "beam", "FIXED"}, Environment()));
    // The question appears on standard error, which leaves standard output to results. Waiting for
    // it makes the signal arrive while the program is reading the answer.
    ASSERT_TRUE(set.WaitFor([&] { return set.Errors().find("[y/N]") != std::string::npos; })) << set.Errors();
    const auto stopped = std::chrono::steady_clock::now();
    set.Signal(SIGINT);
    // 130 is the shell's convention for an end by signal: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(set.Wait(std::chrono::seconds(5)), 130) << set.Errors();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
    // The question comes before the laser is spoken to, so not even the handshake has gone out.
    EXPECT_EQ(laser.ReceivedCount(), 0) << laser.Received();
}

TEST_F(CliProcessTest, AMissingPortEndsWithStatus3AndTheReason)
{
    const ProgramResult result =
        RunProgram({VARNO_CLI_PATH, "--port", "/dev/varno-test-missing", "status"}, Environment());
    EXPECT_EQ(result.status, 3);
    const std::vector<std::string> lines = Lines(result.errors);
    // The program's own message and then the reason, whose wording is left open; it just must not
    // be empty.
    ASSERT_EQ(lines.size(), 2u) << result.errors;
    EXPECT_EQ(lines[0], "varno-cli: COM-Port '/dev/varno-test-missing' not available!");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_TRUE(result.output.empty());
}

TEST_F(CliProcessTest, BadArgumentsEndWithStatus2AndNeverTouchTheLaser)
{
    // The four cases are a value out of range, an unknown command, an option that belongs to other
    // commands, and FIXED without its confirmation.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"set", "level", "101"}, {"frobnicate"}, {"status", "--count", "2"}, {"set", "beam", "FIXED"}}) {
        const ProgramResult result = Run(arguments);
        EXPECT_EQ(result.status, 2) << arguments.front();
        EXPECT_FALSE(result.errors.empty());
        EXPECT_TRUE(result.output.empty());
    }
    // Counted once after all runs: zero means that none of them sent anything, the handshake
    // included.
    EXPECT_EQ(laser.ReceivedCount(), 0) << laser.Received();
}

// A host name went out as 0.0.0.0 and the command ended 0; "10.0.5" called 10.0.0.5 and ended 4.
TEST_F(CliProcessTest, StationAddressesThatAreNoIpv4AddressesAreUsageErrors)
{
    // No station is started for this test. Status 2 shows that the value was refused while reading
    // the arguments; an attempt to connect would end in a time-out with 4.
    for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
             {"--client-ip", "host.example"}, {"--station", "10.0.5"}}) {
        const ProgramResult result =
            RunProgram({VARNO_CLI_PATH, "--port", "Remote", option, value, "status"}, Environment());
        EXPECT_EQ(result.status, 2) << option;
        EXPECT_NE(
            result.errors.find(option + " takes an IPv4 address such as 192.168.1.20, not '" + value + "'"),
            std::string::npos)
            << result.errors;
        EXPECT_TRUE(result.output.empty());
    }
}

TEST_F(CliProcessTest, WithoutAPortTheWindowsStoredPortIsUsed)
{
    std::filesystem::create_directories(home + "/config/Kandrel");
    // The pseudo-terminal's path is known only at run time, so the settings file is written here.
    // RunProgram is called directly because Run() would add --port and hide what is tested.
    std::ofstream(home + "/config/Kandrel/VARNO Control.conf")
        << "[Settings]\nCOM-Port=" << laser.port.SlavePath() << "\n";
    const ProgramResult result = RunProgram({VARNO_CLI_PATH, "status", "--json"}, Environment());
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(nlohmann::json::parse(result.output)["port"], laser.port.SlavePath());
}

// "Remote" through the station stand-in to its simulated laser, the station's ports from the command
// line: status through the session's station link, send through the terminal's own, which connects
// only once the session has disconnected (the station serves one client at a time).
TEST(CliRemote, StatusAndSendGoThroughTheStationAndLeaveRemoteMode)
{
    CStation station;
    // The station and the program must agree on the callback port, so it is picked once and given
    // to both. The station's own port is passed as 0 and read back through Port() for the command
    // line.
    const int callbackPort = FreeTcpPort();
    ASSERT_TRUE(station.Start({0, callbackPort, CStation::SimulatorLaser, "127.0.0.1"})) << station.lastError;
    const std::vector<std::string> remote = {VARNO_CLI_PATH,
                                             "--port",
                                             "Remote",
                                             "--station",
                                             "127.0.0.1",
                                             "--client-ip",
                                             "127.0.0.1",
                                             "--station-port",
                                             std::to_string(station.Port()),
                                             "--callback-port",
                                             std::to_string(callbackPort)};
    // Works on a copy of the common options, so one run's command does not end up in the next, and
    // the options stay in front of the command.
    const auto run = [&](std::vector<std::string> command) {
        std::vector<std::string> arguments = remote;
        arguments.insert(arguments.end(), command.begin(), command.end());
        return RunProgram(arguments);
    };
    const auto remoteMode = [&] {
        bool on = false;
        station.Simulator()->Control([&](CLaserSimulator& laser) { on = laser.remoteMode; });
        return on;
    };

    const ProgramResult status = run({"status", "--json"});
    ASSERT_EQ(status.status, 0) << status.errors;
    const nlohmann::json reading = nlohmann::json::parse(status.output);
    EXPECT_EQ(reading["port"], "Remote");
    EXPECT_EQ(reading["connected"], true);
    EXPECT_EQ(reading["version"], "4.2");
    // Checked without waiting: by the time the program has ended, the laser must already be out of
    // remote mode.
    EXPECT_FALSE(remoteMode());

    const ProgramResult sent = run({"send", "?LEV"});
    EXPECT_EQ(sent.status, 0) << sent.errors;
    EXPECT_NE(sent.output.find("?LEV L000"), std::string::npos) << sent.output;
    EXPECT_FALSE(remoteMode());
    // The station may notice the disconnect a little after the program has ended, so this one is
    // waited for.
    EXPECT_TRUE(WaitUntil([&] { return !station.HasClient(); })) << "every client disconnected";

    // No station on the port: the time-out says what the station link found.
    const ProgramResult away = RunProgram({VARNO_CLI_PATH, "--port", "Remote", "--station-port",
                                           std::to_string(FreeTcpPort()), "--timeout", "1", "status"});
    EXPECT_EQ(away.status, 4);
    // The time-out alone would not tell an operator whether the laser or the station is at fault,
    // so the message has to name the station.
    EXPECT_NE(away.errors.find("Remote station not reachable"), std::string::npos) << away.errors;
}

TEST(CliProgram, HelpAndVersion)
{
    const ProgramResult help = RunProgram({VARNO_CLI_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    // find() takes the brackets and bars literally, so this is the exact usage text; a change to
    // the options of monitor has to be made here too.
    EXPECT_NE(help.output.find("monitor [--count N] [--format text|jsonl|csv]"), std::string::npos);
    EXPECT_NE(help.output.find("serve --mqtt HOST[:PORT] --id NAME"), std::string::npos);
    const ProgramResult version = RunProgram({VARNO_CLI_PATH, "version"});
    EXPECT_EQ(version.status, 0);
    // Only the start is compared, so a new version number does not break the test.
    EXPECT_EQ(version.output.rfind("varno-cli ", 0), 0u);
}

} // namespace
