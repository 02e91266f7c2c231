// varno-cli serve against the simulated laser and a real mosquitto broker of the test's own.
#include "ChildProcess.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Counts over the messages kept since the probe's last Clear. Comparing the parsed value keeps
// "error" apart from "error_cleared". Every payload on the topic has to be JSON, or parse throws
// and the test fails.
int CountEvents(CMqttProbe& probe, const std::string& topic, const std::string& kind)
{
    int count = 0;
    for (const CMqttProbe::Message& message : probe.MessagesOn(topic))
        count += nlohmann::json::parse(message.payload)["kind"] == kind ? 1 : 0;
    return count;
}

// A file that does not exist yet gives 0, so a test can poll a path before the bridge has created
// it. A last line without its newline counts as well: "a\nb" gives 2.
int CountLines(const std::string& path)
{
    std::ifstream file(path);
    int lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    return lines;
}

// Gives each test a simulated laser, a broker and a bridge process of its own, since gtest builds
// a new fixture for each. Members are destroyed in reverse order, so the bridge goes before the
// broker and the serial port it uses. The broker is not started here, because some tests first add
// a password or a TLS listener, and one wants the bridge running before the broker.
class ServeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without a usable
        // broker reports a skip with its reason rather than a failure.
        if (const std::string reason = CMosquittoBroker::Unavailable(); !reason.empty())
            GTEST_SKIP() << reason;
        ASSERT_TRUE(laser.ok);
    }

    void StartBridge(std::vector<std::string> extra = {}, std::vector<std::string> environment = {})
    {
        StartBridgeIn(bridge, std::move(extra), std::move(environment));
    }

    // A process runs once: a test that restarts the bridge starts each run in a process of its own.
    void StartBridgeIn(CChildProcess& process, std::vector<std::string> extra,
                       std::vector<std::string> environment = {})
    {
        // The id "lab1" makes the topics "varno/lab1/..." that the tests subscribe to. The options
        // in extra go after it, behind the serve command.
        std::vector<std::string> arguments = {
            VARNO_CLI_PATH, "--port", laser.port.SlavePath(),
            "serve",        "--mqtt", "127.0.0.1:" + std::to_string(broker.Port()),
            "--id",         "lab1"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // With HOME in the broker's folder, what the bridge looks up there does not depend on the
        // account that runs the tests.
        environment.push_back("HOME=" + broker.Folder());
        // A failed ASSERT in a helper returns from the helper alone and the test goes on, which is
        // why callers check BridgeUp or the exit status next.
        ASSERT_TRUE(process.Start(arguments, environment));
    }

    bool BridgeUp() { return BridgeUpIn(bridge); }
    bool BridgeUpIn(CChildProcess& process)
    {
        // The links to the broker and to the laser come up independently, so both are asked for:
        // the message on standard error for the one, the simulator's remote mode for the other.
        return process.WaitFor([&] {
            return process.Errors().find("connected to the MQTT broker") != std::string::npos &&
                   laser.RemoteMode();
        });
    }

    CRecordedLaser laser;
    CMosquittoBroker broker;
    CChildProcess bridge;
};

TEST_F(ServeTest, RetainedOnlineAndStateReachALateSubscriberAndReadingsFollowTheLaser)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge();
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    // Connected only after the bridge is up, so the first message on the online and state topics
    // is the copy the broker kept, not a live one.
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(
        broker.Port(), {"varno/lab1/online", "varno/lab1/state", "varno/lab1/reading", "varno/lab1/event"}));
    CMqttProbe::Message online, state;
    // "offline" does not contain "online", so this search cannot take the one for the other.
    ASSERT_TRUE(late.WaitFor("varno/lab1/online", "online", &online));
    EXPECT_TRUE(online.retained);
    ASSERT_TRUE(late.WaitFor("varno/lab1/state", "\"connected\":true", &state));
    // The broker sets the retain flag on what it hands over at subscribing; later states come live
    // with the flag clear. The first state on the topic is therefore the one to look at, not the
    // one that matched above.
    EXPECT_TRUE(late.MessagesOn("varno/lab1/state").front().retained);
    EXPECT_EQ(nlohmann::json::parse(state.payload)["port"], laser.port.SlavePath());

    laser.port.Control([](CLaserSimulator& simulated) { simulated.keyOn = false; });
    CMqttProbe::Message reading;
    ASSERT_TRUE(late.WaitFor("varno/lab1/reading", "\"key_on\":false", &reading));
    EXPECT_FALSE(reading.retained);
    EXPECT_EQ(nlohmann::json::parse(reading.payload)["mode"], "OFF");

    // A device error appears: one event as it comes, and the state lists it.
    laser.port.Control([](CLaserSimulator& simulated) { simulated.deviceErrors[0] = 0x0001; });
    CMqttProbe::Message event;
    ASSERT_TRUE(late.WaitFor("varno/lab1/event", "\"kind\":\"error\"", &event));
    EXPECT_NE(event.payload.find("Diode"), std::string::npos) << event.payload;
    // The search text fixes the layout too: compact JSON, with the device as the first key of the
    // first error.
    EXPECT_TRUE(late.WaitFor("varno/lab1/state", "\"errors\":[{\"device\":\"Diode\""));

    // A clean end: the laser leaves remote mode, the state says why, and the bridge says offline itself.
    bridge.Signal(SIGTERM);
    // Once the process has ended, nothing more can be sent to the laser, so leaving remote mode
    // must have happened before the exit.
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(10)), 0) << bridge.Errors();
    EXPECT_FALSE(laser.RemoteMode());
    // An orderly MQTT disconnect makes the broker discard the last will, so this "offline" has to
    // be published by the bridge before it goes.
    EXPECT_TRUE(late.WaitFor("varno/lab1/online", "offline"));
    EXPECT_TRUE(late.WaitFor("varno/lab1/state", "\"reason\":\"Closed\""));
}

TEST_F(ServeTest, TheLastWillSaysOfflineWhenTheBridgeIsKilled)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge();
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/online"}));
    ASSERT_TRUE(watcher.WaitFor("varno/lab1/online", "online"));
    // SIGKILL cannot be caught, so the bridge has no chance to publish anything. The "offline"
    // that follows can come only from the broker, which sends the will when the connection breaks.
    bridge.Signal(SIGKILL);
    // A process ended by a signal is reported as in a shell: 128 + 9 = 137.
    EXPECT_EQ(bridge.Wait(), 128 + SIGKILL);
    CMqttProbe::Message will;
    ASSERT_TRUE(watcher.WaitFor("varno/lab1/online", "offline", &will));
    // A second probe, subscribed after the death, shows that the will was stored as a retained
    // message and replaced the "online" before it. The first probe saw it live and cannot tell.
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(broker.Port(), {"varno/lab1/online"}));
    CMqttProbe::Message retained;
    // The empty text matches whatever comes first, so a stale "online" fails at the comparison
    // below with its text shown, instead of running into the deadline.
    ASSERT_TRUE(late.WaitFor("varno/lab1/online", "", &retained));
    EXPECT_EQ(retained.payload, "offline");
}

TEST_F(ServeTest, CommandsReachTheLaserOnlyWhenControlIsAllowed)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge();
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/result"}));
    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "RUN"));
    CMqttProbe::Message result;
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "set/mode", &result));
    // Comparing parsed objects ignores the order of keys and the spacing, but demands exactly
    // these four members with these values.
    EXPECT_EQ(nlohmann::json::parse(result.payload),
              nlohmann::json::parse(
                  R"({"command":"set/mode","value":"RUN","ok":false,"reason":"control not allowed"})"));
    // Looked at after the answer has come, when the bridge has decided on the command; before
    // that, the missing line would prove nothing.
    EXPECT_EQ(laser.Received().find("!RUN"), std::string::npos);
}

TEST_F(ServeTest, AllowedCommandsAreAnsweredAfterTheLaserAcknowledgesThemAndBadPayloadsAreRefused)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/result", "reply/me", "varno/lab1/state"}));
    // A mode in the state means that the laser has been read, so the commands below meet a bridge
    // that knows its laser.
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));

    // MQTT 5 request and response: the answer goes to the response topic with the correlation data.
    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY", "reply/me", "req-1"));
    CMqttProbe::Message answer;
    ASSERT_TRUE(client.WaitFor("reply/me", "STANDBY", &answer));
    EXPECT_EQ(answer.correlation, "req-1");
    EXPECT_EQ(nlohmann::json::parse(answer.payload)["ok"], true) << answer.payload;
    // On the wire STANDBY is "!SLEEP". The answer is to follow the laser's acknowledgement, so the
    // line must be in the record by now.
    EXPECT_NE(laser.Received().find("!SLEEP"), std::string::npos);
    // The general result topic gets the answer as well, so other clients see what happened to a
    // command with a response topic of its own.
    EXPECT_TRUE(client.WaitFor("varno/lab1/result", "STANDBY"));

    const struct
    {
        const char* topic;
        const char* payload;
        const char* reason;
    } refused[] = {
        {"varno/lab1/set/level", "abc", "bad value"},
        {"varno/lab1/set/level", "101", "bad value"},
        {"varno/lab1/set/mode", "FAST", "bad value"},
        {"varno/lab1/set/beam", "FIXED", "FIXED needs the payload 'FIXED confirm'"},
        {"varno/lab1/set/colour", "red", "unknown command"},
    };
    for (const auto& row : refused) {
        // Without clearing, a result from an earlier row could satisfy the wait: "FIXED" or "101"
        // is searched for in the whole payload, not in its value alone.
        client.Clear();
        ASSERT_TRUE(client.Publish(row.topic, row.payload));
        CMqttProbe::Message result;
        ASSERT_TRUE(client.WaitFor("varno/lab1/result", row.payload, &result))
            << row.topic << " " << row.payload;
        const nlohmann::json object = nlohmann::json::parse(result.payload);
        EXPECT_EQ(object["ok"], false) << row.payload;
        // The reason is matched as a part of the text, so a row needs to give just the words that
        // matter.
        EXPECT_NE(object["reason"].get<std::string>().find(row.reason), std::string::npos) << result.payload;
    }
    // Must stand before the confirmed command below, which puts "!FIXED" into the same record of
    // what the laser received.
    EXPECT_EQ(laser.Received().find("!FIXED"), std::string::npos);
    EXPECT_EQ(laser.Received().find("101"), std::string::npos);

    client.Clear();
    // The same command as in the refused row, now with the word that confirms it. Together they
    // show that the confirmation alone makes the difference.
    ASSERT_TRUE(client.Publish("varno/lab1/set/beam", "FIXED confirm"));
    CMqttProbe::Message fixed;
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "set/beam", &fixed));
    EXPECT_EQ(nlohmann::json::parse(fixed.payload)["ok"], true) << fixed.payload;
    EXPECT_NE(laser.Received().find("!FIXED"), std::string::npos);
}

// The limits file every program reads: writes it into the broker's folder, returns its path.
std::string WriteLimits(const std::string& folder, const std::string& text)
{
    const std::string path = folder + "/limits.conf";
    std::ofstream(path) << text;
    return path;
}

// An alarm raised, acknowledged over MQTT without --allow-control, and cleared: events, the retained
// list, and the acknowledgement in the audit trail with who.
TEST_F(ServeTest, AnAlarmIsRaisedAcknowledgedAndClearedOnTheBroker)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // The laser is OFF: no diode current, below the warning at once.
    const std::string limits = WriteLimits(broker.Folder(), "[Alarms]\nDiodeCurrentLowWarning=0.1\n");
    const std::string audit = broker.Folder() + "/audit.jsonl";
    StartBridge({"--limits", limits, "--audit", audit});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(
        broker.Port(), {"varno/lab1/event", "varno/lab1/alarms", "varno/lab1/result", "varno/lab1/state"}));
    CMqttProbe::Message raised, listed;
    // The event and the list tell the same alarm in different words: the event's state is
    // "raised", the list's is "active". The value 0.0 lies below the level 0.1, which is what
    // raises it.
    ASSERT_TRUE(client.WaitFor("varno/lab1/event", "\"kind\":\"alarm\"", &raised));
    const nlohmann::json event = nlohmann::json::parse(raised.payload);
    EXPECT_EQ(event["name"], "DiodeCurrentLowWarning");
    EXPECT_EQ(event["state"], "raised");
    EXPECT_EQ(event["value"], 0.0);
    EXPECT_EQ(event["level"], 0.1);
    ASSERT_TRUE(client.WaitFor("varno/lab1/alarms", "DiodeCurrentLowWarning", &listed));
    const nlohmann::json list = nlohmann::json::parse(listed.payload);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["state"], "active");
    EXPECT_EQ(list[0]["severity"], "warning");
    EXPECT_EQ(list[0]["unit"], "A");
    EXPECT_TRUE(client.WaitFor("varno/lab1/state", "\"alarms\":[{\"name\":\"DiodeCurrentLowWarning\""));

    // An unknown name goes first, to show that it is answered with a reason and does not touch the
    // alarm that is active.
    ASSERT_TRUE(client.Publish("varno/lab1/set/ack", "NoSuchAlarm"));
    CMqttProbe::Message unknown;
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "NoSuchAlarm", &unknown));
    EXPECT_EQ(nlohmann::json::parse(unknown.payload)["reason"], "no alarm named NoSuchAlarm");
    ASSERT_TRUE(client.Publish("varno/lab1/set/ack", "DiodeCurrentLowWarning"));
    CMqttProbe::Message taken, acknowledged;
    // The text runs across command and value, so it finds the answer to this acknowledgement and
    // not the one for NoSuchAlarm. It relies on the two members standing next to each other in
    // that order.
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "set/ack\",\"value\":\"DiodeCurrentLowWarning", &taken));
    EXPECT_EQ(nlohmann::json::parse(taken.payload)["ok"], true) << taken.payload;
    ASSERT_TRUE(client.WaitFor("varno/lab1/event", "\"state\":\"acknowledged\"", &acknowledged));
    // Over MQTT the name recorded is the bridge's own identity, made of "varno-" and the id, not
    // that of the client that published.
    EXPECT_EQ(nlohmann::json::parse(acknowledged.payload)["who"], "varno-lab1");
    EXPECT_TRUE(client.WaitFor("varno/lab1/alarms", "\"state\":\"acknowledged\""));

    // The diode takes current: the warning clears, and the list is empty again for late subscribers too.
    client.Clear();
    // The mode is changed in the simulator itself and not by a command. "!STBY", the line that
    // TEST becomes on the wire, must therefore be missing from what the laser received.
    laser.port.Control(
        [](CLaserSimulator& simulated) { simulated.RequestMode(CLaserSimulator::Mode::Test); });
    ASSERT_TRUE(client.WaitFor("varno/lab1/event", "\"state\":\"cleared\""));
    ASSERT_TRUE(client.WaitFor("varno/lab1/alarms", "[]"));
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(broker.Port(), {"varno/lab1/alarms"}));
    CMqttProbe::Message retained;
    // Takes the first message whatever it holds. For a new subscriber that is the retained list,
    // which has to be the empty array and not the alarm that was there before.
    ASSERT_TRUE(late.WaitFor("varno/lab1/alarms", "", &retained));
    EXPECT_EQ(retained.payload, "[]");
    EXPECT_TRUE(retained.retained);
    EXPECT_EQ(laser.Received().find("!STBY"), std::string::npos) << "nothing went to the laser";

    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(10)), 0) << bridge.Errors();
    std::ifstream file(audit);
    std::string line;
    // The first record must already be the accepted acknowledgement, so the refused NoSuchAlarm
    // may not have left one ahead of it. The file is read after the bridge has ended, when nothing
    // more is written to it.
    std::getline(file, line);
    for (const char* part : {"\"source\":\"mqtt\"", "\"who\":\"varno-lab1\"",
                             "\"action\":\"acknowledge alarm\"", "\"line\":\"DiodeCurrentLowWarning\""})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
}

TEST_F(ServeTest, LevelsAboveTheLimitAndUnconfirmedEmissionAreRefused)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Two separate limits: levels above 50 are refused outright, while modes with emission are let
    // through once the payload confirms them.
    const std::string limits =
        WriteLimits(broker.Folder(), "[Limits]\nMaxLevel=50\nRemoteEmission=confirm\n");
    StartBridge({"--allow-control", "--limits", limits});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/result", "varno/lab1/state"}));
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));
    const struct
    {
        const char* topic;
        const char* payload;
        bool ok;
        const char* reason;
    } rows[] = {
        {"varno/lab1/set/level", "60", false, "above the limit of 50 %"},
        {"varno/lab1/set/mode", "TEST", false, "needs confirmation: send 'TEST confirm'"},
        {"varno/lab1/set/mode", "RUN", false, "needs confirmation: send 'RUN confirm'"},
        {"varno/lab1/set/level", "50", true, ""},
        {"varno/lab1/set/mode", "TEST confirm", true, ""},
    };
    for (const auto& row : rows) {
        client.Clear();
        ASSERT_TRUE(client.Publish(row.topic, row.payload));
        CMqttProbe::Message result;
        ASSERT_TRUE(client.WaitFor("varno/lab1/result", row.payload, &result)) << row.payload;
        const nlohmann::json object = nlohmann::json::parse(result.payload);
        EXPECT_EQ(object["ok"], row.ok) << result.payload;
        // An accepted command has no reason to compare; reading one as a string could throw when
        // the member is missing.
        if (!row.ok) {
            EXPECT_NE(object["reason"].get<std::string>().find(row.reason), std::string::npos)
                << result.payload;
        }
    }
    // The answers alone could be wrong about what was sent, so the wire is checked too: neither
    // refused command is there, and the confirmed TEST is, as "!STBY".
    EXPECT_EQ(laser.Received().find("!LEV 60"), std::string::npos);
    EXPECT_EQ(laser.Received().find("!RUN"), std::string::npos);
    EXPECT_NE(laser.Received().find("!STBY"), std::string::npos);
}

// Both levels were answered ok though only "!LEV 10" reached the laser: each answer is now the fate of
// its own command, so the first is superseded by the second.
TEST_F(ServeTest, ALevelReplacedBeforeItWentOutIsAnsweredSupersededNotOk)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    // Each command gets a response topic of its own, so the two answers cannot be mixed up
    // whichever comes first.
    ASSERT_TRUE(client.Connect(broker.Port(), {"reply/one", "reply/ten", "varno/lab1/state"}));
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));
    // Both go out back to back on one connection and arrive in this order. Whether the second
    // comes before the first is sent to the laser depends on timing, so the test accepts both
    // outcomes and checks that answer and wire agree.
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", "1", "reply/one", "one"));
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", "10", "reply/ten", "ten"));
    CMqttProbe::Message one, ten;
    ASSERT_TRUE(client.WaitFor("reply/one", "set/level", &one));
    ASSERT_TRUE(client.WaitFor("reply/ten", "set/level", &ten));
    const nlohmann::json first = nlohmann::json::parse(one.payload);
    const nlohmann::json second = nlohmann::json::parse(ten.payload);
    EXPECT_EQ(second["ok"], true) << ten.payload;
    // The space after the number is needed: "!LEV 1" is also the beginning of "!LEV 10", so
    // without it the second command would pass for the first.
    const bool bothSent = laser.Received().find("!LEV 1 ") != std::string::npos;
    if (bothSent) // the bridge took the first before the second arrived: both went out
        EXPECT_EQ(first["ok"], true) << one.payload;
    else
        EXPECT_EQ(first["reason"], "superseded") << one.payload;
}

// A client that waits for the state's "connected" and commands at once was refused ("the laser's state
// is not read yet", or a level for want of the firmware's version): the command waits for the first
// reading instead.
TEST_F(ServeTest, ACommandRightAfterConnectedWaitsForTheFirstReading)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Subscribed before the bridge starts, so the client sees "connected" the moment it is
    // published and can command as early as possible.
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/state", "varno/lab1/result"}));
    StartBridge({"--allow-control"});
    // BridgeUp is left out on purpose here: any further wait would give the first reading time to
    // arrive, and the case under test would be gone.
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"connected\":true")) << bridge.Errors();
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", "30"));
    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY"));
    // Nothing is cleared between the two, so the answers may come in either order.
    for (const char* command : {"set/level", "set/mode"}) {
        CMqttProbe::Message result;
        ASSERT_TRUE(client.WaitFor("varno/lab1/result", command, &result)) << bridge.Errors();
        EXPECT_NE(result.payload.find("\"ok\":true"), std::string::npos) << result.payload;
    }
    EXPECT_NE(laser.Received().find("!LEV 30"), std::string::npos);
    EXPECT_NE(laser.Received().find("!SLEEP"), std::string::npos) << "STANDBY";
}

// A command taken from the broker is in the audit trail with the bridge's identity and the reason the
// publisher gave as a user property.
TEST_F(ServeTest, CommandsFromTheBrokerAreInTheAuditTrailWithTheirReason)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string audit = broker.Folder() + "/audit.jsonl";
    StartBridge({"--allow-control", "--audit", audit});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/result", "varno/lab1/state"}));
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));
    // The two empty arguments leave out the response topic and the correlation data; the last one
    // travels as the user property "reason".
    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY", {}, {}, "morning check"));
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "STANDBY"));
    // The answer on the broker does not prove that the record is in the file yet, so the test
    // waits for the line. Asking for exactly 1 also means that a second record seen at each look
    // would fail the test.
    ASSERT_TRUE(bridge.WaitFor([&] { return CountLines(audit) == 1; }));
    std::ifstream file(audit);
    std::string line;
    std::getline(file, line);
    const nlohmann::json record = nlohmann::json::parse(line);
    EXPECT_EQ(record["source"], "mqtt");
    EXPECT_EQ(record["who"], "varno-lab1");
    EXPECT_EQ(record["action"], "set mode");
    // The record keeps both views of the command: the line as sent to the laser and, in "after",
    // the mode it led to in the words of the broker's commands.
    EXPECT_EQ(record["line"], "!SLEEP");
    EXPECT_EQ(record["after"], "STANDBY");
    EXPECT_EQ(record["result"], "acknowledged");
    EXPECT_EQ(record["reason"], "morning check");
}

// A retained "FIXED confirm" reached the laser 1.1 s after every reconnection of the bridge, and a
// retained "TEST" again after another client took the bridge's client id for a moment.
TEST_F(ServeTest, ARetainedCommandNeverReachesTheLaserAtTheStartLiveOrAfterAReconnection)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/result", "varno/lab1/state"}));
    // PublishRetained returns once the broker has acknowledged the message, so it is stored before
    // the bridge exists and waits for its subscription.
    ASSERT_TRUE(client.PublishRetained("varno/lab1/set/beam", "FIXED confirm")); // before the bridge
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));

    // A command published as it should be is taken: the bridge listens.
    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY"));
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "STANDBY"));
    // The bridge is subscribed by now, so this one reaches it live. By default a broker clears the
    // retain flag on live messages; the refusal below shows that the bridge is told of it all the
    // same. From here on the broker holds a retained command on both topics.
    ASSERT_TRUE(client.PublishRetained("varno/lab1/set/mode", "TEST"));
    CMqttProbe::Message refused;
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "TEST", &refused));
    EXPECT_EQ(nlohmann::json::parse(refused.payload),
              nlohmann::json::parse(R"({"command":"set/mode","value":"TEST","ok":false,)"
                                    R"("reason":"retained commands are not taken"})"));

    // Another client takes the bridge's client id for a moment; the bridge reconnects and subscribes
    // again. A command after that is answered once the subscription stands, and any retained message
    // handed over at subscribing would have come before it.
    {
        // A broker allows one connection for each client id and closes the older one. The thief
        // has to be gone at the end of this block, because its network thread reconnects by itself
        // and would go on taking the id from the bridge.
        CMqttProbe thief("varno-lab1");
        // No filters: the connection alone is enough to take the id.
        ASSERT_TRUE(thief.Connect(broker.Port(), {}));
        ASSERT_TRUE(bridge.WaitFor(
            [&] { return bridge.Errors().find("lost the MQTT broker") != std::string::npos; }));
    }
    ASSERT_TRUE(bridge.WaitFor(
        [&] {
            const std::string errors = bridge.Errors();
            // The first such line stems from the start of the bridge. A second one, searched for
            // from one character after the first, proves the reconnection.
            const size_t first = errors.find("connected to the MQTT broker");
            return first != std::string::npos &&
                   errors.find("connected to the MQTT broker", first + 1) != std::string::npos;
        },
        std::chrono::seconds(20)))
        << bridge.Errors();
    // The refusal of the live "TEST" is still among the messages and would trip the check after
    // the wait.
    client.Clear();
    // The bridge may report the connection before its subscription stands, and a command published
    // in between is lost. So the command is repeated, with half a second for an answer each time.
    // OFF is harmless however often it arrives.
    ASSERT_TRUE(WaitUntil([&] {
        client.Publish("varno/lab1/set/mode", "OFF");
        return client.WaitFor("varno/lab1/result", "\"OFF\"", nullptr, std::chrono::milliseconds(500));
    }));
    for (const CMqttProbe::Message& result : client.MessagesOn("varno/lab1/result"))
        EXPECT_EQ(result.payload.find("TEST"), std::string::npos) << result.payload;
    // The laser's record covers the whole test, so these two lines speak for all three cases: the
    // start, the live message and the reconnection.
    EXPECT_EQ(laser.Received().find("!FIXED"), std::string::npos);
    EXPECT_EQ(laser.Received().find("!STBY"), std::string::npos);
}

TEST_F(ServeTest, PollingAndRecordingGoOnWhileTheBrokerIsAwayAndTheStateComesBackAtOnce)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string recording = broker.Folder() + "/readings.csv";
    StartBridge({"--record", recording});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    // Two lines are the header and a first row, so recording is known to work before the broker
    // goes away.
    ASSERT_TRUE(WaitUntil([&] { return CountLines(recording) >= 2; }, std::chrono::seconds(10)));

    broker.Stop();
    // Both counts are taken after the stop, so the three further rows and the three further polls
    // must fall in the time without a broker.
    const int rowsAtStop = CountLines(recording);
    const int pollsAtStop = laser.CountReceived("?STAT");
    ASSERT_TRUE(WaitUntil([&] { return CountLines(recording) >= rowsAtStop + 3; }, std::chrono::seconds(10)));
    EXPECT_GE(laser.CountReceived("?STAT"), pollsAtStop + 3);
    EXPECT_TRUE(bridge.IsRunning());

    // The bridge knows just the address it was started with, so the broker has to come back on the
    // same port.
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/online", "varno/lab1/state"}));
    // The bridge retries after 1, 2, 4 ... s: it is back within the longest wait.
    EXPECT_TRUE(watcher.WaitFor("varno/lab1/online", "online", nullptr, std::chrono::seconds(35)));
    // A short deadline after the long one: once the bridge is online again, the state must follow
    // with the connection and not wait for the next change of the laser.
    EXPECT_TRUE(watcher.WaitFor("varno/lab1/state", "\"connected\":true", nullptr, std::chrono::seconds(5)));
    EXPECT_TRUE(bridge.IsRunning());
}

TEST_F(ServeTest, UserAndPasswordFromAFileAndAWrongPasswordEndsWithStatus3)
{
    // The password has to be set up before the broker starts, and from then on the test's own
    // probe needs it as well.
    ASSERT_TRUE(broker.RequirePassword("bridge", "s3cret"));
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string right = broker.Folder() + "/right", wrong = broker.Folder() + "/wrong";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the bridge opens it. The line ending is not part of the password, or the login with the
    // right file would fail.
    std::ofstream(right) << "s3cret\n";
    std::ofstream(wrong) << "guess\n";

    StartBridge({"--mqtt-user", "bridge", "--mqtt-password-file", wrong});
    // A refused login ends the bridge, unlike a broker that cannot be reached, which it keeps
    // trying.
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(15)), 3);
    EXPECT_NE(bridge.Errors().find("Not authorized"), std::string::npos) << bridge.Errors();
    EXPECT_EQ(bridge.Errors().find("guess"), std::string::npos) << "the password is never shown";
    // After a failed start the laser must not be left in remote mode.
    EXPECT_FALSE(laser.RemoteMode());

    // A process of its own, because the fixture's bridge has already had its one run.
    CChildProcess allowed;
    ASSERT_TRUE(allowed.Start({VARNO_CLI_PATH, "--port", laser.port.SlavePath(), "serve", "--mqtt",
                               "127.0.0.1:" + std::to_string(broker.Port()), "--id", "lab1", "--mqtt-user",
                               "bridge", "--mqtt-password-file", right}));
    CMqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/online"}, "bridge", "s3cret"));
    EXPECT_TRUE(watcher.WaitFor("varno/lab1/online", "online"));
    allowed.Signal(SIGTERM);
    EXPECT_EQ(allowed.Wait(), 0) << allowed.Errors();
}

// As systemd starts it: the password is the credential "mqtt-password"; the unit's stand-in for a
// missing password file (an empty line) ends the bridge with status 2, which it does not restart.
TEST_F(ServeTest, ThePasswordComesFromTheServicesCredentialAndAnEmptyOneEndsWithStatus2)
{
    ASSERT_TRUE(broker.RequirePassword("bridge", "s3cret"));
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string credentials = broker.Folder() + "/credentials";
    std::filesystem::create_directories(credentials);
    // The user is given without a password file, so the bridge has to find this one through
    // CREDENTIALS_DIRECTORY. The blank line counts as no password at all.
    std::ofstream(credentials + "/mqtt-password") << "\n";
    StartBridge({"--mqtt-user", "bridge"}, {"CREDENTIALS_DIRECTORY=" + credentials});
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(15)), 2);
    // The message has to name the file, so that whoever reads the log knows where the password is
    // expected.
    EXPECT_NE(bridge.Errors().find(credentials + "/mqtt-password"), std::string::npos) << bridge.Errors();

    // Opening the stream truncates the file, so the blank line is replaced and not followed by the
    // password.
    std::ofstream(credentials + "/mqtt-password") << "s3cret\n";
    CChildProcess allowed;
    StartBridgeIn(allowed, {"--mqtt-user", "bridge"}, {"CREDENTIALS_DIRECTORY=" + credentials});
    CMqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/online"}, "bridge", "s3cret"));
    EXPECT_TRUE(watcher.WaitFor("varno/lab1/online", "online")) << allowed.Errors();
    allowed.Signal(SIGTERM);
    EXPECT_EQ(allowed.Wait(), 0) << allowed.Errors();
}

// A service restarted with a fixed recording path: --record refuses the file it left, --record-dir
// goes on in the day's file with the one header it has.
TEST_F(ServeTest, ARestartedBridgeAppendsToTheDaysRecordingWithOneHeader)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string folder = broker.Folder() + "/recordings";
    std::filesystem::create_directories(folder);
    // Read anew at each call, since the bridge creates files while the test runs. Sorted, because
    // a directory iterator gives no order.
    auto files = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Counts all lines of all files, headers included, so the sum also grows when recording moves
    // on to a new file at midnight.
    auto rows = [&] {
        int total = 0;
        for (const std::string& file : files())
            total += CountLines(file);
        return total;
    };
    for (int run = 0; run < 2; ++run) {
        // In the first run the folder is empty: 0 + 3 lines are the header and two rows. The
        // second run starts from what the first left, so its three lines must be rows added to the
        // file, unless a new day began.
        const int before = rows();
        CChildProcess recording;
        StartBridgeIn(recording, {"--record-dir", folder});
        ASSERT_TRUE(BridgeUpIn(recording)) << recording.Errors();
        ASSERT_TRUE(WaitUntil([&] { return rows() >= before + 3; }, std::chrono::seconds(10)))
            << recording.Errors();
        // An orderly end in each pass, so the next run and the checks below find a file that
        // nobody is writing to.
        recording.Signal(SIGTERM);
        ASSERT_EQ(recording.Wait(), 0) << recording.Errors();
    }
    // Two files only when the test ran across midnight.
    ASSERT_FALSE(files().empty());
    EXPECT_LE(files().size(), 2u);
    for (const std::string& file : files()) {
        std::ifstream in(file);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        // rfind with position 0 looks at the start of the line alone, so a result of 0 means that
        // the line begins with this text.
        EXPECT_EQ(line.rfind("time,mode,", 0), 0u) << file;
        // The inner loop goes on where the header was read. A second header anywhere further down
        // would mean that the restarted bridge treated the file as new.
        while (std::getline(in, line))
            EXPECT_NE(line.rfind("time,", 0), 0u) << file << ": a second header";
        const std::string name = std::filesystem::path(file).filename().string();
        // Compares the length alone, 14 characters for a date and ".csv", because the day of the
        // run is not fixed.
        EXPECT_EQ(name.size(), std::string("2026-12-15.csv").size()) << name;
    }

    // The same file that --record-dir went on with is refused by --record, so a recording given by
    // name is not overwritten or mixed.
    StartBridge({"--record", files().front()});
    EXPECT_EQ(bridge.Wait(), 2);
    EXPECT_NE(bridge.Errors().find("exists already"), std::string::npos) << bridge.Errors();
}

TEST_F(ServeTest, ReachesABrokerOverTlsWithTheGivenCa)
{
    std::string caFile;
    // The listener is added before the start, as part of the broker's configuration, and caFile
    // receives the path of the certificate authority the bridge has to trust.
    if (!broker.AddTlsListener(caFile))
        GTEST_SKIP() << "openssl cannot make the test's certificates here";
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CChildProcess tls;
    ASSERT_TRUE(tls.Start({VARNO_CLI_PATH, "--port", laser.port.SlavePath(), "serve", "--mqtt",
                           "127.0.0.1:" + std::to_string(broker.TlsPort()), "--id", "lab1", "--mqtt-tls-ca",
                           caFile}));
    CMqttProbe watcher;
    // The probe uses the broker's plain port while the bridge uses the TLS one. That the message
    // arrives shows that the bridge's side of the encrypted connection works.
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/online"}));
    EXPECT_TRUE(watcher.WaitFor("varno/lab1/online", "online")) << tls.Errors() << broker.Log();
    tls.Signal(SIGTERM);
    EXPECT_EQ(tls.Wait(), 0) << tls.Errors();
}

} // namespace

namespace {

// A request could make the bridge publish onto another bridge's command topic, and a 16 MiB payload
// was held and echoed six times over: response topics under the bridges' prefix or with wildcards are
// refused, an oversized payload is refused unread, and the broker keeps larger packets to itself.
TEST_F(ServeTest, ResponseTopicsOfTheBridgesOwnAndOversizedPayloadsAreRefused)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    // The client also listens to all topics of a second bridge, "lab2", to catch an answer that
    // was misdirected there.
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/result", "varno/lab2/#", "varno/lab1/state"}));
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));
    const struct
    {
        const char* responseTopic;
        const char* reason;
    } refused[] = {{"varno/lab2/set/mode", "response topic not allowed: under varno/"},
                   {"replies/+", "response topic not allowed: wildcards"}};
    for (const auto& row : refused) {
        client.Clear();
        ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY", row.responseTopic, "c"));
        CMqttProbe::Message result;
        // The refusal comes on the general result topic, because the response topic that was asked
        // for is the very thing that is not allowed.
        ASSERT_TRUE(client.WaitFor("varno/lab1/result", "STANDBY", &result)) << row.responseTopic;
        EXPECT_NE(result.payload.find(row.reason), std::string::npos) << result.payload;
    }
    EXPECT_TRUE(client.MessagesOn("varno/lab2/set/mode").empty())
        << "nothing published onto the other bridge";
    // The whole command is refused and not just its answer: STANDBY would have put "!SLEEP" on the
    // wire.
    EXPECT_EQ(laser.Received().find("!SLEEP"), std::string::npos);

    client.Clear();
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", std::string(1024, '9')));
    CMqttProbe::Message large;
    // Here the reason serves as the search text, where other tests use the value, because the 1024
    // digits are not repeated in the answer.
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "payload too large", &large));
    EXPECT_LT(large.payload.size(), 200u) << "the value is not echoed";

    // Beyond the bridge's maximum packet size the broker never hands a message over: no answer, and the
    // command after it is answered as usual (in order, so the large one would have come first).
    client.Clear();
    // 1 << 20 is 1048576 bytes, far above the 1024 that were still answered with a refusal.
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", std::string(1 << 20, '9')));
    // A malformed value on purpose: it is sure to get an answer but sets no level on the laser.
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", "40x"));
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "40x"));
    const std::vector<CMqttProbe::Message> results = client.MessagesOn("varno/lab1/result");
    // An answer to the large message would make it two. The wait above has found one result, so
    // front() has something to show.
    EXPECT_EQ(results.size(), 1u) << results.front().payload;
    // The broker has to drop the large message quietly. Had it been handed over against the
    // announced maximum, the connection could have been closed instead.
    EXPECT_EQ(bridge.Errors().find("lost the MQTT broker"), std::string::npos) << bridge.Errors();
}

} // namespace

namespace {

// Only errors that appeared were events, so an alarm never learned that one had cleared; events went
// out at QoS 0 and could be lost on the way.
TEST_F(ServeTest, ErrorsAndTheWarningAreEventsAsTheyAppearAndAsTheyClearAtQos1)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge();
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/event", "varno/lab1/state"}));
    ASSERT_TRUE(watcher.WaitFor("varno/lab1/state", "\"connected\":true"));
    // The steps build on each other: the warning appears while the error is there and stays when
    // the error clears, so each event must follow from its own change and not from the laser being
    // faulty as a whole.
    const struct
    {
        const char* step;
        std::function<void(CLaserSimulator&)> change;
        const char* kind;
        const char* text;
    } steps[] = {
        {"an error appears", [](CLaserSimulator& laser) { laser.deviceErrors[0] = 0x0001; }, "error",
         "Diode"},
        {"the warning appears", [](CLaserSimulator& laser) { laser.warning = true; }, "warning", "Warning"},
        {"the error clears", [](CLaserSimulator& laser) { laser.deviceErrors[0] = 0; }, "error_cleared",
         "Diode"},
        {"the warning clears", [](CLaserSimulator& laser) { laser.warning = false; }, "warning_cleared",
         "Warning"},
    };
    for (const auto& step : steps) {
        laser.port.Control(step.change);
        CMqttProbe::Message event;
        // The closing quote belongs to the search text: without it, "error" would also match
        // "error_cleared" and "warning" would match "warning_cleared".
        ASSERT_TRUE(
            watcher.WaitFor("varno/lab1/event", std::string("\"kind\":\"") + step.kind + "\"", &event))
            << step.step;
        EXPECT_NE(event.payload.find(step.text), std::string::npos) << step.step << ": " << event.payload;
        // The probe subscribes at QoS 1 and gets the lower of both sides, so a 0 here could come
        // only from the bridge having published at 0.
        EXPECT_EQ(event.qos, 1) << step.step;
    }
    // Nothing was cleared during the steps, so these counts cover all four: a state that lasts
    // over several readings must not repeat its event.
    EXPECT_EQ(CountEvents(watcher, "varno/lab1/event", "error"), 1);
    EXPECT_EQ(CountEvents(watcher, "varno/lab1/event", "error_cleared"), 1);
    EXPECT_EQ(CountEvents(watcher, "varno/lab1/event", "warning"), 1);
    EXPECT_EQ(CountEvents(watcher, "varno/lab1/event", "warning_cleared"), 1);
}

// A silent laser gave a "lost" and an "outage" event at every attempt to reach it, every 3 s.
TEST_F(ServeTest, ASilentLaserGivesOneLostAndOneOutageEventPerOutage)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge();
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/event", "varno/lab1/state"}));
    ASSERT_TRUE(watcher.WaitFor("varno/lab1/state", "\"connected\":true"));
    // Counts states and not events: each failed attempt still publishes a state, which makes it a
    // clock for the attempts, while the events are what must not repeat.
    const auto losses = [&] {
        int count = 0;
        for (const CMqttProbe::Message& state : watcher.MessagesOn("varno/lab1/state"))
            count += state.payload.find("Laser not responding") != std::string::npos ? 1 : 0;
        return count;
    };
    // Two rounds, since one alone would not show that the bridge announces a new outage after it
    // has announced an earlier one.
    for (int outage = 1; outage <= 2; ++outage) {
        const int before = losses();
        const int connections = CountEvents(watcher, "varno/lab1/event", "connected");
        laser.port.Control([](CLaserSimulator& simulated) { simulated.options.silent = true; });
        // The loss (a state at its outage and one at its loss), then two attempts to reach it again that
        // find it silent too.
        ASSERT_TRUE(WaitUntil([&] { return losses() >= before + 4; }, std::chrono::seconds(30)))
            << "outage " << outage;
        // The counts run over the whole test, so they equal the number of the round: 1 after the
        // first outage, 2 after the second.
        EXPECT_EQ(CountEvents(watcher, "varno/lab1/event", "lost"), outage);
        EXPECT_EQ(CountEvents(watcher, "varno/lab1/event", "outage"), outage);
        laser.port.Control([](CLaserSimulator& simulated) { simulated.options.silent = false; });
        // The next round may begin only after a new "connected" event. Silence before that would
        // still belong to the same outage, and the expected count of 2 would not be reached.
        ASSERT_TRUE(
            WaitUntil([&] { return CountEvents(watcher, "varno/lab1/event", "connected") > connections; },
                      std::chrono::seconds(20)))
            << "outage " << outage;
    }
}

// "set/mode run" was answered "bad value" though `varno-cli set mode run` takes it.
TEST_F(ServeTest, ValuesInLowerCaseAreTakenAsTheShellToolTakesThem)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/result", "varno/lab1/state"}));
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));
    const struct
    {
        const char* topic;
        const char* payload;
        bool ok;
        const char* wire;
    } rows[] = {
        {"varno/lab1/set/mode", "standby", true, "!SLEEP"},
        {"varno/lab1/set/beam", "fixed", false, nullptr},
        {"varno/lab1/set/beam", "Fixed Confirm", true, "!FIXED"},
        {"varno/lab1/set/beam", "modulated", true, "!MODUL"},
    };
    for (const auto& row : rows) {
        client.Clear();
        ASSERT_TRUE(client.Publish(row.topic, row.payload));
        CMqttProbe::Message result;
        // The search uses the payload as it was sent, so the answer has to repeat the value in the
        // client's spelling and not in capitals.
        ASSERT_TRUE(client.WaitFor("varno/lab1/result", row.payload, &result)) << row.payload;
        EXPECT_EQ(nlohmann::json::parse(result.payload)["ok"], row.ok) << result.payload;
        EXPECT_EQ(result.qos, 1) << "results are published at QoS 1";
        if (row.wire != nullptr) {
            EXPECT_NE(laser.Received().find(row.wire), std::string::npos) << row.payload;
        }
    }
}

// Two bridges with one id under two prefixes took the connection from each other 26 times in 25 s.
TEST_F(ServeTest, TwoBridgesWithOneIdUnderTwoPrefixesBothStayConnected)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // A serial port cannot be shared by two bridges, so the second one gets a simulated laser of
    // its own.
    CRecordedLaser second;
    ASSERT_TRUE(second.ok);
    const std::string address = "127.0.0.1:" + std::to_string(broker.Port());
    CChildProcess hall1, hall2;
    ASSERT_TRUE(hall1.Start({VARNO_CLI_PATH, "--port", laser.port.SlavePath(), "serve", "--mqtt", address,
                             "--id", "laser-1", "--topic-prefix", "plant/hall1"}));
    ASSERT_TRUE(hall2.Start({VARNO_CLI_PATH, "--port", second.port.SlavePath(), "serve", "--mqtt", address,
                             "--id", "laser-1", "--topic-prefix", "plant/hall2"}));
    CMqttProbe watcher;
    // The plus sign stands for exactly one level of the topic, here hall1 or hall2, so one filter
    // covers both bridges.
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"plant/+/laser-1/reading"}));
    // A few readings each: at one connection taken a second before, both would have lost it by then.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return watcher.MessagesOn("plant/hall1/laser-1/reading").size() >= 4 &&
                   watcher.MessagesOn("plant/hall2/laser-1/reading").size() >= 4;
        },
        std::chrono::seconds(30)));
    // Each is stopped before its output is judged, so that a loss of the connection up to the very
    // end would be seen.
    for (CChildProcess* bridge : {&hall1, &hall2}) {
        bridge->Signal(SIGTERM);
        EXPECT_EQ(bridge->Wait(std::chrono::seconds(10)), 0) << bridge->Errors();
        const std::string& errors = bridge->Errors();
        EXPECT_EQ(errors.find("lost the MQTT broker"), std::string::npos) << errors;
        // Searching again from behind the first match must find nothing: one connection for the
        // whole run. A quick reconnection would show up here.
        const size_t connected = errors.find("connected to the MQTT broker");
        EXPECT_NE(connected, std::string::npos) << errors;
        EXPECT_EQ(errors.find("connected to the MQTT broker", connected + 1), std::string::npos) << errors;
    }
}

// A broker that could not be reached was retried for ever without a word on standard error.
TEST_F(ServeTest, ABrokerNotThereYetIsToldOnceAndTheBridgeConnectsWhenItComes)
{
    // Started before the broker on purpose. The broker's port is already fixed, so the bridge gets
    // its address though nobody listens there yet.
    StartBridge();
    ASSERT_TRUE(bridge.WaitFor([&] {
        return bridge.Errors().find("Connection refused") != std::string::npos;
    })) << bridge.Errors();
    EXPECT_NE(bridge.Errors().find("cannot connect to the MQTT broker 127.0.0.1:" +
                                   std::to_string(broker.Port()) + ": Connection refused; trying again"),
              std::string::npos)
        << bridge.Errors();
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // The bridge waits longer after each failed attempt, so the deadline has to exceed its longest
    // pause, not just the time of one connection.
    ASSERT_TRUE(bridge.WaitFor(
        [&] { return bridge.Errors().find("connected to the MQTT broker") != std::string::npos; },
        std::chrono::seconds(35)))
        << bridge.Errors();
    const std::string errors = bridge.Errors();
    // The first and the last occurrence are at the same place exactly when there is one. That
    // there is at least one follows from the wait at the start.
    EXPECT_EQ(errors.find("Connection refused"), errors.rfind("Connection refused"))
        << "told once: " << errors;
}

} // namespace

namespace {

// With --ha-discovery, each laser's readings, mode and connection appear in Home Assistant without
// hand configuration, and disappear again when the bridge ends cleanly.
TEST_F(ServeTest, HomeAssistantDiscoveryConfigsAreRetainedAndRemovedAtACleanEnd)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // A prefix with a slash is used on purpose, because it cannot go unchanged into the single
    // topic level and the ids that discovery needs.
    StartBridge({"--ha-discovery", "--topic-prefix", "plant/hall1"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(broker.Port(), {"homeassistant/#", "plant/hall1/lab1/state"}));
    CMqttProbe::Message state;
    // Waits for a state that has a mode, so that its members are complete enough to check the
    // templates of the entities against them further down.
    ASSERT_TRUE(late.WaitFor("plant/hall1/lab1/state", "\"mode\":\"OFF\"", &state));
    const nlohmann::json values = nlohmann::json::parse(state.payload);

    const struct
    {
        const char* component;
        const char* object;
        const char* unit;        // null: none
        const char* deviceClass; // null: none
    } expected[] = {
        {"sensor", "output_power_W", "W", "power"},
        {"sensor", "diode_current_A", "A", "current"},
        {"sensor", "diode_temperature_C", "\u00b0C", "temperature"},
        {"sensor", "level_percent", "%", nullptr},
        {"sensor", "mode", nullptr, nullptr},
        {"binary_sensor", "connected", nullptr, "connectivity"},
        {"binary_sensor", "online", nullptr, "connectivity"},
    };
    for (const auto& row : expected) {
        // Prefix and id are joined with underscores for the node level: "plant/hall1" and "lab1"
        // become "plant_hall1_lab1". The mode is thus configured under
        // "homeassistant/sensor/plant_hall1_lab1/mode/config".
        const std::string topic =
            "homeassistant/" + std::string(row.component) + "/plant_hall1_lab1/" + row.object + "/config";
        CMqttProbe::Message message;
        ASSERT_TRUE(late.WaitFor(topic, "unique_id", &message)) << topic;
        EXPECT_TRUE(message.retained) << topic;
        const nlohmann::json config = nlohmann::json::parse(message.payload);
        // The node name in front keeps the ids of several lasers apart, since Home Assistant
        // demands that each unique_id occurs once.
        EXPECT_EQ(config["unique_id"], "plant_hall1_lab1_" + std::string(row.object)) << topic;
        EXPECT_EQ(config["device"]["identifiers"][0], "plant_hall1_lab1") << topic;
        if (row.unit != nullptr) {
            EXPECT_EQ(config["unit_of_measurement"], row.unit) << topic;
        }
        if (row.deviceClass != nullptr) {
            EXPECT_EQ(config["device_class"], row.deviceClass) << topic;
        }
    }
    // The loop above has already waited for this topic, so front() has a message to return.
    const CMqttProbe::Message online =
        late.MessagesOn("homeassistant/binary_sensor/plant_hall1_lab1/online/config").front();
    EXPECT_EQ(nlohmann::json::parse(online.payload)["state_topic"], "plant/hall1/lab1/online");

    // Every entity reads a value the state has, under the bridge's own topics.
    int entities = 0;
    // Goes through what really arrived and not through the table, so entities that the table does
    // not list are checked too.
    for (const CMqttProbe::Message& message : late.Messages()) {
        if (message.topic.rfind("homeassistant/", 0) != 0)
            continue;
        ++entities;
        const nlohmann::json config = nlohmann::json::parse(message.payload);
        EXPECT_EQ(config["state_topic"].get<std::string>().rfind("plant/hall1/lab1/", 0), 0u)
            << message.payload;
        // An entity without a template takes the payload of its topic as it is, so there is no key
        // to look up.
        if (!config.contains("value_template"))
            continue;
        const std::string templ = config["value_template"];
        const size_t at = templ.find("value_json.");
        ASSERT_NE(at, std::string::npos) << templ;
        const size_t end = templ.find_first_of(" }", at);
        // Cuts the key out of the template. "value_json." has 11 characters, so in "{{
        // value_json.mode }}" with at = 3 the key starts at 14, and with end = 18 it is 18 - 3 -
        // 11 = 4 characters long: "mode". The closing brace is in the search set for templates
        // without a space before it.
        const std::string key = templ.substr(at + 11, end - at - 11);
        EXPECT_TRUE(values.contains(key)) << key << " is not in the state: " << state.payload;
    }
    EXPECT_GE(entities, 9);

    // A clean end removes them: an empty retained payload on each, so a late subscriber finds none.
    late.Clear();
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(10)), 0) << bridge.Errors();
    ASSERT_TRUE(late.WaitFor("plant/hall1/lab1/state", "Closed"));
    // The removals can arrive after the last state, so they are waited for. Each config must be
    // emptied once: one left out would keep the count below entities, and one emptied twice would
    // take it beyond.
    ASSERT_TRUE(WaitUntil([&] {
        int removed = 0;
        for (const CMqttProbe::Message& message : late.Messages())
            removed += message.topic.rfind("homeassistant/", 0) == 0 && message.payload.empty() ? 1 : 0;
        return removed == entities;
    }));
    CMqttProbe after;
    ASSERT_TRUE(after.Connect(broker.Port(), {"homeassistant/#", "plant/hall1/lab1/online"}));
    // The filter for homeassistant was subscribed first, so configs still stored would have been
    // handed over ahead of this message. That is what gives the check for their absence its
    // meaning.
    ASSERT_TRUE(after.WaitFor("plant/hall1/lab1/online", "offline"));
    EXPECT_TRUE(after.MessagesOn("homeassistant/sensor/plant_hall1_lab1/power_W/config").empty());
    for (const CMqttProbe::Message& message : after.Messages())
        EXPECT_NE(message.topic.rfind("homeassistant/", 0), 0u) << message.topic << " is still retained";
}

// Without the option, nothing is published for Home Assistant.
TEST_F(ServeTest, NoDiscoveryConfigsWithoutTheOption)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge();
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(broker.Port(), {"homeassistant/#", "varno/lab1/online"}));
    // As in the test above, the retained message of the second filter marks the point by which a
    // stored config would have arrived.
    ASSERT_TRUE(late.WaitFor("varno/lab1/online", "online"));
    // One topic stands for all of them: with the option on, the online sensor is among the configs
    // that are published, here under the default prefix as "varno_lab1".
    EXPECT_TRUE(late.MessagesOn("homeassistant/binary_sensor/varno_lab1/online/config").empty());
}

} // namespace
