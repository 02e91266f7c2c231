// The metrics `serve --metrics` exposes, built from the session on the simulated laser: what is there
// while connected and what is not, the units, the counters, and the exposer on loopback.
#include "Metrics.h"

#include "ChildProcess.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "support/RecordedLaser.h"
#include "support/SessionDriver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <prometheus/check_names.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using varno::CMetrics;
using varno::CMetricSet;

// Drives a laser session against a simulated laser, renders the metrics as Prometheus text and
// looks up single series in it. A test changes the simulator through laser.port.Control, lets the
// session work in Polled or RunFor, then calls Scrape. The session, laser, wire log and clock are
// inherited, so the metrics read the very session the test commands. The last tests fetch the same
// text over HTTP, first from an exposer in this process, then from the whole program running as a
// child beside an MQTT broker.
class Metrics : public CSessionDriver
{
protected:
    // What a scrape reads after the loop's turn.
    std::string Scrape()
    {
        // The turn gets the fixture's clock, the one the tests run on, and must come before
        // Text(), which alone would give the exposition as it was last built.
        metrics.OnTurn(clock.now);
        return metrics.Text();
    }

    // The value of one series ("varno_mode{mode=\"RUN\"}"), or none when it is not exposed.
    static std::optional<double> Value(const std::string& text, const std::string& series)
    {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // The space added to the series makes this a match of the whole name and labels:
            // "varno_mode" does not find "varno_mode{mode=\"RUN\"} 1". Labels must be spelt in the
            // order they are exposed.
            if (line.rfind(series + " ", 0) == 0)
                return std::stod(line.substr(series.size() + 1));
        }
        // None is kept apart from 0.0 because the tests tell an absent reading from one that is
        // exposed as zero.
        return std::nullopt;
    }

    // The laser's last status line, as it sent it.
    std::string LastStatusLine() const
    {
        std::string last;
        for (const CSessionEventInfo& event : wire.events) {
            // The loop has no early exit, so the latest match wins; with no status line received
            // the result stays empty.
            if (event.kind == SessionEvent::LineReceived && varno::BeginsWith(event.text, "?STAT MD"))
                last = event.text;
        }
        return last;
    }

    // Nothing listens until a test calls Listen. Port 0 then lets the system choose a free one,
    // and 9.8.7 is the program version expected back in varno_info.
    CMetrics metrics{session, {"127.0.0.1", 0, "9.8.7"}};
};

// Series that must vanish without a connection, with one label value standing for each mode
// family. Keep the spelling equal to that in the connected test, which finds every one of these
// with a value: a misspelt name would pass a check for absence.
const char* const kReadings[] = {
    "varno_output_power_watts",
    "varno_diode_current_amperes",
    "varno_temperature_celsius{sensor=\"diode\"}",
    "varno_temperature_celsius{sensor=\"heat_sink\"}",
    "varno_temperature_celsius{sensor=\"nlo\"}",
    "varno_level_ratio",
    "varno_mode{mode=\"OFF\"}",
    "varno_beam_mode{beam_mode=\"MODULATED\"}",
    "varno_key_on",
    "varno_interlock_closed",
    "varno_active_errors",
};

TEST_F(Metrics, ReadingsAreAbsentWhileNotConnectedAndTheCountersAreThereFromTheStart)
{
    // Scraped without Polled or RunFor before it, so the session has not connected yet.
    const std::string text = Scrape();
    EXPECT_EQ(Value(text, "varno_connected"), 0.0);
    for (const char* series : kReadings)
        EXPECT_EQ(Value(text, series), std::nullopt) << series;
    for (const char* counter : {"varno_readings_total", "varno_reconnections_total", "varno_resends_total",
                                "varno_dropped_replies_total", "varno_commands_total{result=\"refused\"}"})
        EXPECT_EQ(Value(text, counter), 0.0) << counter << " is there at 0, so rate() works from the start";
    // The info series holds its facts in labels and has the constant value 1; before a connection
    // the port and firmware labels are empty rather than left out.
    EXPECT_NE(text.find("varno_info{port=\"\",program_version=\"9.8.7\",firmware_version=\"\"} 1"),
              std::string::npos)
        << text;
}

TEST_F(Metrics, ReadingsAreTheLasersOwnNumbersInBaseUnitsUnderPrometheusNames)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.adjustMs = 0; });
    Polled();
    ASSERT_NE(session.SetMode(varno::ModeLamp::Run, 40), 0);
    // The level has a flag of its own and is not in the status line, so waiting for RUN alone
    // could scrape before the level is known.
    RunFor(5000, [&] {
        return session.Model().status.mode == varno::OperatingMode::Run && session.Model().hasLevel &&
               session.Model().level == 40;
    });
    const std::string text = Scrape();
    EXPECT_EQ(Value(text, "varno_connected"), 1.0);

    // "?STAT MDRN KYON ILON PW2.0 NT45.0 DT27.9 DC1.44 HT28.3 ACK": watts, degrees, amperes as sent.
    const std::string line = LastStatusLine();
    // The expected numbers are parsed from the laser's own line, not written here, so the test
    // holds whatever the simulator sends. Nothing runs between the scrape and this lookup, so both
    // speak of the same moment.
    double power = 0, nlo = 0, diode = 0, current = 0, heatSink = 0;
    // The fixed words of the format must match too: a line without RN, KYON and ILON stops the
    // parse before the first number and gives 0 instead of 5. The line sends the NLO temperature
    // before the diode's, and the arguments follow that order.
    ASSERT_EQ(std::sscanf(line.c_str(), "?STAT MDRN KYON ILON PW%lf NT%lf DT%lf DC%lf HT%lf", &power, &nlo,
                          &diode, &current, &heatSink),
              5)
        << line;
    EXPECT_EQ(Value(text, "varno_output_power_watts"), power);
    EXPECT_EQ(Value(text, "varno_diode_current_amperes"), current);
    EXPECT_EQ(Value(text, "varno_temperature_celsius{sensor=\"diode\"}"), diode);
    EXPECT_EQ(Value(text, "varno_temperature_celsius{sensor=\"heat_sink\"}"), heatSink);
    EXPECT_EQ(Value(text, "varno_temperature_celsius{sensor=\"nlo\"}"), nlo);
    EXPECT_EQ(Value(text, "varno_level_ratio"), 0.4) << "40 % as a ratio";
    EXPECT_EQ(Value(text, "varno_mode{mode=\"RUN\"}"), 1.0);
    // Modes that are not current are exposed as 0 rather than left out while connected.
    EXPECT_EQ(Value(text, "varno_mode{mode=\"OFF\"}"), 0.0);
    EXPECT_EQ(Value(text, "varno_beam_mode{beam_mode=\"MODULATED\"}"), 1.0);
    EXPECT_EQ(Value(text, "varno_beam_mode{beam_mode=\"FIXED\"}"), 0.0);
    EXPECT_EQ(Value(text, "varno_key_on"), 1.0);
    EXPECT_EQ(Value(text, "varno_interlock_closed"), 1.0);
    EXPECT_EQ(Value(text, "varno_active_errors"), 0.0);
    EXPECT_GT(Value(text, "varno_readings_total").value_or(0), 0.0);
    // One SetMode call with its level counts as one command, and the polling around it does not
    // count.
    EXPECT_EQ(Value(text, "varno_commands_total{result=\"acknowledged\"}"), 1.0) << "the RUN command";
    EXPECT_NE(text.find("firmware_version=\"4.2\""), std::string::npos) << text;

    // One prefix, legal names, counters and only counters ending in _total (the exposer's own aside).
    std::istringstream lines(text);
    for (std::string row; std::getline(lines, row);) {
        if (row.rfind("# TYPE ", 0) != 0)
            continue;
        // "# TYPE " is 7 characters long, so the rest reads as the name and then the type, as in
        // "varno_key_on gauge".
        std::istringstream words(row.substr(7));
        std::string name, type;
        words >> name >> type;
        if (name.rfind("exposer_", 0) == 0)
            continue;
        EXPECT_EQ(name.rfind("varno_", 0), 0u) << name;
        EXPECT_TRUE(prometheus::CheckMetricName(name)) << name;
        // The length check comes first because size() - 6 would wrap around for a shorter name.
        // For "varno_readings_total", 20 characters, the comparison starts at 14.
        const bool total = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
        // Equality checks both directions: a gauge ending in _total fails, and so does a counter
        // without it.
        EXPECT_EQ(total, type == "counter") << name << " " << type;
    }
}

TEST_F(Metrics, ALostLaserTakesTheReadingsAwayAndResendsAndTheReconnectionAreCounted)
{
    Polled();
    ASSERT_TRUE(Value(Scrape(), "varno_output_power_watts"));
    // The laser falls silent before the level is sent; the other way round, the command could
    // still be acknowledged.
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    ASSERT_NE(session.SetLevel(30), 0);
    RunFor(10000, [&] { return !session.IsConnected(); });
    ASSERT_FALSE(session.IsConnected());
    std::string text = Scrape();
    EXPECT_EQ(Value(text, "varno_connected"), 0.0);
    for (const char* series : kReadings)
        EXPECT_EQ(Value(text, series), std::nullopt)
            << series << ": the lost laser's last word is not its state";
    EXPECT_GT(Value(text, "varno_resends_total").value_or(0), 0.0) << "the unacknowledged level was resent";
    // A reconnection is counted when the laser comes back, not when it is lost, so this is still 0
    // here and 1 further down.
    EXPECT_EQ(Value(text, "varno_reconnections_total"), 0.0);
    // Results are counted per command, not per transmission: the level was resent at least once
    // and still ends as a single unanswered command.
    EXPECT_EQ(Value(text, "varno_commands_total{result=\"unanswered\"}"), 1.0) << text;

    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
    RunFor(20000, [&] { return session.IsConnected() && session.Model().hasStatus; });
    ASSERT_TRUE(session.IsConnected());
    // Scraping inside the condition gives the metrics their turns while the session runs, so the
    // reading can appear in the text.
    RunFor(2000, [&] { return Value(Scrape(), "varno_output_power_watts").has_value(); });
    text = Scrape();
    EXPECT_EQ(Value(text, "varno_connected"), 1.0);
    EXPECT_EQ(Value(text, "varno_reconnections_total"), 1.0);
    EXPECT_TRUE(Value(text, "varno_output_power_watts"));
}

// One gauge pair per alarm the settings watch, there whether the laser is connected or not.
TEST_F(Metrics, EachAlarmsGaugesFollowItsStateThroughRaisedAcknowledgedAndCleared)
{
    varno::AlarmSettings settings;
    auto& nlo = settings.readings[static_cast<int>(varno::AlarmReading::NloTemperature)];
    // The numbers used below follow from this: 60 is beyond the level of 30, and 22 is under it
    // even after the dead band of 2 is taken off (28).
    nlo.levels[static_cast<int>(varno::AlarmKind::HighAlarm)] = 30.0;
    nlo.deadband = 2.0;
    session.SetAlarmSettings(settings);
    metrics.Update(); // the settings change no reading: the exposition is built anew here
    const std::string active = "varno_alarm_active{alarm=\"NloTemperatureHighAlarm\"}";
    const std::string unseen = "varno_alarm_unacknowledged{alarm=\"NloTemperatureHighAlarm\"}";
    EXPECT_EQ(Value(Scrape(), active), 0.0) << "before the laser is connected";
    Polled();
    EXPECT_EQ(Value(Scrape(), active), 0.0);

    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 60.0; });
    RunFor(5000, [&] { return Value(Scrape(), active) == 1.0; });
    std::string text = Scrape();
    EXPECT_EQ(Value(text, active), 1.0) << text;
    EXPECT_EQ(Value(text, unseen), 1.0) << text;

    ASSERT_TRUE(session.AcknowledgeAlarm("all"));
    // No time is run between the acknowledgement and this scrape, so the acknowledgement alone
    // must reach the text at the next turn, without a new reading.
    text = Scrape();
    EXPECT_EQ(Value(text, active), 1.0) << "acknowledged, still beyond its level";
    EXPECT_EQ(Value(text, unseen), 0.0);

    // Back inside the dead band.
    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 22.0; });
    RunFor(5000, [&] { return Value(Scrape(), active) == 0.0; });
    text = Scrape();
    EXPECT_EQ(Value(text, active), 0.0) << text;
    EXPECT_EQ(Value(text, unseen), 0.0) << "cleared after it was seen: nothing waits";
}

TEST_F(Metrics, RefusedCommandsAreCountedApartFromAcknowledgedOnes)
{
    Polled();
    ASSERT_NE(session.SetLevel(20), 0);
    // The first answer is awaited before refuseAll is switched on; otherwise the level 20 could be
    // refused as well.
    RunFor(3000, [&] { return !wire.answers.empty(); });
    laser.port.Control([](CLaserSimulator& sim) { sim.options.refuseAll = true; });
    ASSERT_NE(session.SetLevel(25), 0);
    RunFor(3000, [&] { return wire.answers.size() >= 2; });
    ASSERT_EQ(wire.Fates(), (std::vector<std::string>{"!LEV 20: acknowledged", "!LEV 25: refused"}));
    const std::string text = Scrape();
    EXPECT_EQ(Value(text, "varno_commands_total{result=\"acknowledged\"}"), 1.0);
    EXPECT_EQ(Value(text, "varno_commands_total{result=\"refused\"}"), 1.0);
    EXPECT_EQ(Value(text, "varno_commands_total{result=\"superseded\"}"), 0.0);
}

// Another part of the program (an alarm) adds a family of its own, rebuilt with the rest.
TEST_F(Metrics, ASourceAddsItsFamilyAtTheNextUpdate)
{
    bool active = false;
    // The source captures active by reference and reads it at each rebuild, so a later change
    // shows without adding the source again.
    metrics.AddSource([&](CMetricSet& set) {
        // Both calls name the same family and differ only in the label. Only diode_hot follows
        // active, by its first letter; power_low stays 0.
        for (const char* alarm : {"diode_hot", "power_low"})
            set.Gauge("varno_alarm_active", "1 while the alarm is active.", active && alarm[0] == 'd' ? 1 : 0,
                      {{"alarm", alarm}});
    });
    EXPECT_EQ(Value(Scrape(), "varno_alarm_active{alarm=\"diode_hot\"}"), 0.0);
    active = true;
    // The metrics cannot notice a change of a local variable, so the rebuild is asked for, and
    // Text() is then read without a turn.
    metrics.Update();
    const std::string text = metrics.Text();
    EXPECT_EQ(Value(text, "varno_alarm_active{alarm=\"diode_hot\"}"), 1.0);
    EXPECT_EQ(Value(text, "varno_alarm_active{alarm=\"power_low\"}"), 0.0);
    EXPECT_EQ(text.find("# TYPE varno_alarm_active gauge"), text.rfind("# TYPE varno_alarm_active gauge"))
        << "one family, two series";
}

// An HTTP GET on loopback, as a scraper makes it: the whole answer, or empty.
std::string HttpGet(int port, const std::string& path)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Ends a read after 5 s without data, so a server that keeps the connection open cannot hang
    // the test.
    timeval limit{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    // A refused connection leaves the answer empty, which is how a caller sees that nobody listens
    // any more.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // HTTP/1.0 without keep-alive has the server close the connection after its answer, and
        // that close marks the end of the reply.
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; a SIGPIPE would
        // end the whole test program. A partial send counts as a failure.
        if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char bytes[4096];
            // Stops at 0, when the server has closed, or at -1 on an error or time-out; what had
            // arrived by then is still returned.
            for (ssize_t count; (count = ::recv(socket, bytes, sizeof bytes, 0)) > 0;)
                answer.append(bytes, static_cast<size_t>(count));
        }
    }
    ::close(socket);
    return answer;
}

TEST_F(Metrics, TheExposerServesTheLastExpositionAndRefusesWhatItCannotListenOn)
{
    std::string error;
    ASSERT_TRUE(metrics.Listen(error)) << error;
    ASSERT_GT(metrics.Port(), 0) << "port 0 takes a free one and tells it";
    const std::string answer = HttpGet(metrics.Port(), "/metrics");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("text/plain"), std::string::npos) << answer;
    // The line breaks on both sides pin the whole line, so neither a longer name nor a value such
    // as 0.5 can match.
    EXPECT_NE(answer.find("\nvarno_connected 0\n"), std::string::npos) << answer;
    const std::string other = HttpGet(metrics.Port(), "/");
    // Only the status line is searched. "HTTP/1.1" fills positions 0 to 7, so the code with its
    // spaces starts at 8.
    EXPECT_EQ(other.substr(0, other.find('\r')).find(" 404 "), 8u) << "only /metrics is served: " << other;

    const struct
    {
        const char* name;
        CMetrics::Settings settings;
    } refused[] = {
        {"the port in use", {"127.0.0.1", metrics.Port(), ""}},
        {"a host name", {"localhost", 0, ""}},
        {"an IPv6 address, which the exposer does not take", {"::1", 0, ""}},
        {"an address not this machine's", {"192.0.2.1", 0, ""}},
    };
    for (const auto& row : refused) {
        // A second exposer on the same session; inside the loop the name hides the HTTP answer
        // above.
        CMetrics other(session, row.settings);
        std::string why;
        EXPECT_FALSE(other.Listen(why)) << row.name;
        EXPECT_FALSE(why.empty()) << row.name;
        // After a failed Listen the port reads -1, which cannot be confused with the 0 that asks
        // for a free one.
        EXPECT_EQ(other.Port(), -1) << row.name;
    }
}

// serve with the MQTT bridge and the metrics in one program: both follow the one laser session, and
// a command taken from the broker is counted by its result.
TEST(MetricsBesideTheBridge, TheBrokerAndTheScraperSeeTheSameLaser)
{
    if (const std::string reason = CMosquittoBroker::Unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    CRecordedLaser laser;
    ASSERT_TRUE(laser.ok);
    CMosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Declared after the laser and the broker, so it is destroyed before them.
    CChildProcess bridge;
    // The program gets the simulated laser's path as its port and the broker's temporary folder as
    // home and state folder, which keeps the user's own files out of the test.
    ASSERT_TRUE(bridge.Start({VARNO_CLI_PATH, "--port", laser.port.SlavePath(), "serve", "--mqtt",
                              "127.0.0.1:" + std::to_string(broker.Port()), "--id", "lab1", "--allow-control",
                              "--metrics", "127.0.0.1:0"},
                             {"HOME=" + broker.Folder(), "XDG_STATE_HOME=" + broker.Folder()}));
    // The metrics port was asked for as 0, so the number can only be learnt from the program's
    // announcement.
    const std::regex announced("metrics on http://127\\.0\\.0\\.1:([0-9]+)/metrics");
    std::smatch found;
    ASSERT_TRUE(bridge.WaitFor([&] { return std::regex_search(bridge.Errors(), found, announced); }))
        << bridge.Errors();
    // The match holds iterators into the searched text, so the port is taken out before any
    // further wait can add to that text.
    const int port = std::stoi(found[1].str());
    // Fetches the page again until the line appears, since the child updates its metrics in its
    // own time. The value is written as an integer, so only whole numbers can be awaited:
    // "varno_connected" with 1 looks for the line "varno_connected 1".
    const auto scraped = [&](const std::string& series, double value) {
        return bridge.WaitFor([&] {
            const std::string answer = HttpGet(port, "/metrics");
            return answer.find("\n" + series + " " + std::to_string(static_cast<int>(value)) + "\n") !=
                   std::string::npos;
        });
    };
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/state", "varno/lab1/result"}));
    // The laser must be reported as connected before the command is published, so that the command
    // has a laser to go to.
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"connected\":true")) << bridge.Errors();
    EXPECT_TRUE(scraped("varno_connected", 1)) << HttpGet(port, "/metrics");

    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY"));
    CMqttProbe::Message result;
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "set/mode", &result)) << bridge.Errors();
    EXPECT_NE(result.payload.find("\"ok\":true"), std::string::npos) << result.payload;
    // This is the only command the test gives, so the count must be exactly 1.
    EXPECT_TRUE(scraped("varno_commands_total{result=\"acknowledged\"}", 1)) << HttpGet(port, "/metrics");

    bridge.Signal(SIGTERM);
    // Waiting for the exit comes before the last fetch, which could otherwise still reach the
    // exposer. Status 0 shows that SIGTERM leads to an orderly end.
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(10)), 0) << bridge.Errors();
    EXPECT_EQ(HttpGet(port, "/metrics"), "") << "the exposer ends with the program";
}

} // namespace
