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

int CountLines(const std::string& path)
{
    std::ifstream file(path);
    int lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    return lines;
}

class ServeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
        std::vector<std::string> arguments = {
            VARNO_CLI_PATH, "--port", laser.port.SlavePath(),
            "serve",        "--mqtt", "127.0.0.1:" + std::to_string(broker.Port()),
            "--id",         "lab1"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        environment.push_back("HOME=" + broker.Folder());
        ASSERT_TRUE(process.Start(arguments, environment));
    }

    bool BridgeUp() { return BridgeUpIn(bridge); }
    bool BridgeUpIn(CChildProcess& process)
    {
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
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(
        broker.Port(), {"varno/lab1/online", "varno/lab1/state", "varno/lab1/reading", "varno/lab1/event"}));
    CMqttProbe::Message online, state;
    ASSERT_TRUE(late.WaitFor("varno/lab1/online", "online", &online));
    EXPECT_TRUE(online.retained);
    ASSERT_TRUE(late.WaitFor("varno/lab1/state", "\"connected\":true", &state));
    EXPECT_TRUE(late.MessagesOn("varno/lab1/state").front().retained);
    EXPECT_EQ(nlohmann::json::parse(state.payload)["port"], laser.port.SlavePath());

    laser.port.Control([](CLaserSimulator& simulated) { simulated.keyOn = false; });
    CMqttProbe::Message reading;
    ASSERT_TRUE(late.WaitFor("varno/lab1/reading", "\"key\":\"off\"", &reading));
    EXPECT_FALSE(reading.retained);
    EXPECT_EQ(nlohmann::json::parse(reading.payload)["mode"], "OFF");

    // A device error appears: one event as it comes, and the state lists it.
    laser.port.Control([](CLaserSimulator& simulated) { simulated.deviceErrors[0] = 0x0001; });
    CMqttProbe::Message event;
    ASSERT_TRUE(late.WaitFor("varno/lab1/event", "\"kind\":\"error\"", &event));
    EXPECT_NE(event.payload.find("Diode"), std::string::npos) << event.payload;
    EXPECT_TRUE(late.WaitFor("varno/lab1/state", "\"errors\":[\"Diode"));

    // A clean end: the laser leaves remote mode, the state says why, and the bridge says offline itself.
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(10)), 0) << bridge.Errors();
    EXPECT_FALSE(laser.RemoteMode());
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
    bridge.Signal(SIGKILL);
    EXPECT_EQ(bridge.Wait(), 128 + SIGKILL);
    CMqttProbe::Message will;
    ASSERT_TRUE(watcher.WaitFor("varno/lab1/online", "offline", &will));
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(broker.Port(), {"varno/lab1/online"}));
    CMqttProbe::Message retained;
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
    EXPECT_EQ(nlohmann::json::parse(result.payload),
              nlohmann::json::parse(
                  R"({"command":"set/mode","value":"RUN","ok":false,"reason":"control not allowed"})"));
    EXPECT_EQ(laser.Received().find("!RUN"), std::string::npos);
}

TEST_F(ServeTest, AllowedCommandsAreAnsweredAfterTheLaserAcknowledgesThemAndBadPayloadsAreRefused)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"varno/lab1/result", "reply/me", "varno/lab1/state"}));
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));

    // MQTT 5 request and response: the answer goes to the response topic with the correlation data.
    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY", "reply/me", "req-1"));
    CMqttProbe::Message answer;
    ASSERT_TRUE(client.WaitFor("reply/me", "STANDBY", &answer));
    EXPECT_EQ(answer.correlation, "req-1");
    EXPECT_EQ(nlohmann::json::parse(answer.payload)["ok"], true) << answer.payload;
    EXPECT_NE(laser.Received().find("!SLEEP"), std::string::npos);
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
        client.Clear();
        ASSERT_TRUE(client.Publish(row.topic, row.payload));
        CMqttProbe::Message result;
        ASSERT_TRUE(client.WaitFor("varno/lab1/result", row.payload, &result))
            << row.topic << " " << row.payload;
        const nlohmann::json object = nlohmann::json::parse(result.payload);
        EXPECT_EQ(object["ok"], false) << row.payload;
        EXPECT_NE(object["reason"].get<std::string>().find(row.reason), std::string::npos) << result.payload;
    }
    EXPECT_EQ(laser.Received().find("!FIXED"), std::string::npos);
    EXPECT_EQ(laser.Received().find("101"), std::string::npos);

    client.Clear();
    ASSERT_TRUE(client.Publish("varno/lab1/set/beam", "FIXED confirm"));
    CMqttProbe::Message fixed;
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "set/beam", &fixed));
    EXPECT_EQ(nlohmann::json::parse(fixed.payload)["ok"], true) << fixed.payload;
    EXPECT_NE(laser.Received().find("!FIXED"), std::string::npos);
}

// Both levels were answered ok though only "!LEV 10" reached the laser: each answer is now the fate of
// its own command, so the first is superseded by the second.
TEST_F(ServeTest, ALevelReplacedBeforeItWentOutIsAnsweredSupersededNotOk)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
    ASSERT_TRUE(client.Connect(broker.Port(), {"reply/one", "reply/ten", "varno/lab1/state"}));
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", "1", "reply/one", "one"));
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", "10", "reply/ten", "ten"));
    CMqttProbe::Message one, ten;
    ASSERT_TRUE(client.WaitFor("reply/one", "set/level", &one));
    ASSERT_TRUE(client.WaitFor("reply/ten", "set/level", &ten));
    const nlohmann::json first = nlohmann::json::parse(one.payload);
    const nlohmann::json second = nlohmann::json::parse(ten.payload);
    EXPECT_EQ(second["ok"], true) << ten.payload;
    const bool bothSent = laser.Received().find("!LEV 1 ") != std::string::npos;
    if (bothSent) // the bridge took the first before the second arrived: both went out
        EXPECT_EQ(first["ok"], true) << one.payload;
    else
        EXPECT_EQ(first["reason"], "superseded") << one.payload;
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
    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY", {}, {}, "morning check"));
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "STANDBY"));
    ASSERT_TRUE(bridge.WaitFor([&] { return CountLines(audit) == 1; }));
    std::ifstream file(audit);
    std::string line;
    std::getline(file, line);
    const nlohmann::json record = nlohmann::json::parse(line);
    EXPECT_EQ(record["source"], "mqtt");
    EXPECT_EQ(record["who"], "varno-lab1");
    EXPECT_EQ(record["action"], "set mode");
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
    ASSERT_TRUE(client.PublishRetained("varno/lab1/set/beam", "FIXED confirm")); // before the bridge
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    ASSERT_TRUE(client.WaitFor("varno/lab1/state", "\"mode\":\"OFF\""));

    // A command published as it should be is taken: the bridge listens.
    ASSERT_TRUE(client.Publish("varno/lab1/set/mode", "STANDBY"));
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "STANDBY"));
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
        CMqttProbe thief("varno-lab1");
        ASSERT_TRUE(thief.Connect(broker.Port(), {}));
        ASSERT_TRUE(bridge.WaitFor(
            [&] { return bridge.Errors().find("lost the MQTT broker") != std::string::npos; }));
    }
    ASSERT_TRUE(bridge.WaitFor(
        [&] {
            const std::string errors = bridge.Errors();
            const size_t first = errors.find("connected to the MQTT broker");
            return first != std::string::npos &&
                   errors.find("connected to the MQTT broker", first + 1) != std::string::npos;
        },
        std::chrono::seconds(20)))
        << bridge.Errors();
    client.Clear();
    ASSERT_TRUE(WaitUntil([&] {
        client.Publish("varno/lab1/set/mode", "OFF");
        return client.WaitFor("varno/lab1/result", "\"OFF\"", nullptr, std::chrono::milliseconds(500));
    }));
    for (const CMqttProbe::Message& result : client.MessagesOn("varno/lab1/result"))
        EXPECT_EQ(result.payload.find("TEST"), std::string::npos) << result.payload;
    EXPECT_EQ(laser.Received().find("!FIXED"), std::string::npos);
    EXPECT_EQ(laser.Received().find("!STBY"), std::string::npos);
}

TEST_F(ServeTest, PollingAndRecordingGoOnWhileTheBrokerIsAwayAndTheStateComesBackAtOnce)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string recording = broker.Folder() + "/readings.csv";
    StartBridge({"--record", recording});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    ASSERT_TRUE(WaitUntil([&] { return CountLines(recording) >= 2; }, std::chrono::seconds(10)));

    broker.Stop();
    const int rowsAtStop = CountLines(recording);
    const int pollsAtStop = laser.CountReceived("?STAT");
    ASSERT_TRUE(WaitUntil([&] { return CountLines(recording) >= rowsAtStop + 3; }, std::chrono::seconds(10)));
    EXPECT_GE(laser.CountReceived("?STAT"), pollsAtStop + 3);
    EXPECT_TRUE(bridge.IsRunning());

    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/online", "varno/lab1/state"}));
    // The bridge retries after 1, 2, 4 ... s: it is back within the longest wait.
    EXPECT_TRUE(watcher.WaitFor("varno/lab1/online", "online", nullptr, std::chrono::seconds(35)));
    EXPECT_TRUE(watcher.WaitFor("varno/lab1/state", "\"connected\":true", nullptr, std::chrono::seconds(5)));
    EXPECT_TRUE(bridge.IsRunning());
}

TEST_F(ServeTest, UserAndPasswordFromAFileAndAWrongPasswordEndsWithStatus3)
{
    ASSERT_TRUE(broker.RequirePassword("bridge", "s3cret"));
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string right = broker.Folder() + "/right", wrong = broker.Folder() + "/wrong";
    std::ofstream(right) << "s3cret\n";
    std::ofstream(wrong) << "guess\n";

    StartBridge({"--mqtt-user", "bridge", "--mqtt-password-file", wrong});
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(15)), 3);
    EXPECT_NE(bridge.Errors().find("Not authorized"), std::string::npos) << bridge.Errors();
    EXPECT_EQ(bridge.Errors().find("guess"), std::string::npos) << "the password is never shown";
    EXPECT_FALSE(laser.RemoteMode());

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
    std::ofstream(credentials + "/mqtt-password") << "\n";
    StartBridge({"--mqtt-user", "bridge"}, {"CREDENTIALS_DIRECTORY=" + credentials});
    EXPECT_EQ(bridge.Wait(std::chrono::seconds(15)), 2);
    EXPECT_NE(bridge.Errors().find(credentials + "/mqtt-password"), std::string::npos) << bridge.Errors();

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
    auto files = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    auto rows = [&] {
        int total = 0;
        for (const std::string& file : files())
            total += CountLines(file);
        return total;
    };
    for (int run = 0; run < 2; ++run) {
        const int before = rows();
        CChildProcess recording;
        StartBridgeIn(recording, {"--record-dir", folder});
        ASSERT_TRUE(BridgeUpIn(recording)) << recording.Errors();
        ASSERT_TRUE(WaitUntil([&] { return rows() >= before + 3; }, std::chrono::seconds(10)))
            << recording.Errors();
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
        EXPECT_EQ(line.rfind("time,mode,", 0), 0u) << file;
        while (std::getline(in, line))
            EXPECT_NE(line.rfind("time,", 0), 0u) << file << ": a second header";
        const std::string name = std::filesystem::path(file).filename().string();
        EXPECT_EQ(name.size(), std::string("2026-12-15.csv").size()) << name;
    }

    StartBridge({"--record", files().front()});
    EXPECT_EQ(bridge.Wait(), 2);
    EXPECT_NE(bridge.Errors().find("exists already"), std::string::npos) << bridge.Errors();
}

TEST_F(ServeTest, ReachesABrokerOverTlsWithTheGivenCa)
{
    std::string caFile;
    if (!broker.AddTlsListener(caFile))
        GTEST_SKIP() << "openssl cannot make the test's certificates here";
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CChildProcess tls;
    ASSERT_TRUE(tls.Start({VARNO_CLI_PATH, "--port", laser.port.SlavePath(), "serve", "--mqtt",
                           "127.0.0.1:" + std::to_string(broker.TlsPort()), "--id", "lab1", "--mqtt-tls-ca",
                           caFile}));
    CMqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker.Port(), {"varno/lab1/online"}));
    EXPECT_TRUE(watcher.WaitFor("varno/lab1/online", "online")) << tls.Errors() << broker.Log();
    tls.Signal(SIGTERM);
    EXPECT_EQ(tls.Wait(), 0) << tls.Errors();
}

} // namespace

namespace {

// A request could make the bridge publish onto another bridge's command topic, and a 16 MiB payload
// was held and echoed six times over: response topics under the bridges' prefix or with wildcards are
// refused, and an oversized payload is refused unread.
TEST_F(ServeTest, ResponseTopicsOfTheBridgesOwnAndOversizedPayloadsAreRefused)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    StartBridge({"--allow-control"});
    ASSERT_TRUE(BridgeUp()) << bridge.Errors();
    CMqttProbe client;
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
        ASSERT_TRUE(client.WaitFor("varno/lab1/result", "STANDBY", &result)) << row.responseTopic;
        EXPECT_NE(result.payload.find(row.reason), std::string::npos) << result.payload;
    }
    EXPECT_TRUE(client.MessagesOn("varno/lab2/set/mode").empty())
        << "nothing published onto the other bridge";
    EXPECT_EQ(laser.Received().find("!SLEEP"), std::string::npos);

    client.Clear();
    ASSERT_TRUE(client.Publish("varno/lab1/set/level", std::string(4096, '9')));
    CMqttProbe::Message large;
    ASSERT_TRUE(client.WaitFor("varno/lab1/result", "payload too large", &large));
    EXPECT_LT(large.payload.size(), 200u) << "the value is not echoed";
}

} // namespace
