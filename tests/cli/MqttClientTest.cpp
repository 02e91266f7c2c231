#include "MqttClient.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"

#include "ChildProcess.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using varno::CMqttClient;

// Drives the client as the program's loop does until the condition holds or the deadline passes.
bool ServiceUntil(CMqttClient& client, const std::function<bool()>& condition,
                  std::chrono::milliseconds deadline = std::chrono::milliseconds(10000))
{
    const auto end = CMqttClient::Clock::now() + deadline;
    // The condition is tested before the deadline, so one that already holds succeeds without
    // servicing the client.
    while (!condition()) {
        if (CMqttClient::Clock::now() >= end)
            return false;
        // POLLOUT is asked for only when there is something to write; a socket is writable most of
        // the time, and poll would otherwise return at once and spin. Without a socket the poll is
        // just a 20 ms pause.
        pollfd socket{client.Socket(), static_cast<short>(POLLIN | (client.WantsWrite() ? POLLOUT : 0)), 0};
        ::poll(&socket, client.Socket() >= 0 ? 1 : 0, 20);
        // Service runs even when poll reported nothing, so work that depends on time, such as a
        // retry, still gets its turn.
        client.Service(CMqttClient::Clock::now());
    }
    return true;
}

class MqttClientTest : public ::testing::Test
{
protected:
    // Skipping in SetUp keeps the test body from running at all.
    void SetUp() override
    {
        if (const std::string reason = CMosquittoBroker::Unavailable(); !reason.empty())
            GTEST_SKIP() << reason;
    }

    CMqttClient::Settings Settings() const
    {
        CMqttClient::Settings settings;
        settings.host = "127.0.0.1";
        settings.port = broker.Port();
        settings.clientId = "varno-test";
        settings.willTopic = "t/online";
        settings.willPayload = "offline";
        return settings;
    }

    // GoogleTest builds a new fixture for each test, so every test has its own broker, not yet
    // started.
    CMosquittoBroker broker;
};

TEST_F(MqttClientTest, ReconnectsAfterTheBrokerReturnsAndQueuesNothingWhileAway)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttClient client;
    ASSERT_TRUE(client.Start(Settings())) << client.LastError();
    ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));
    EXPECT_TRUE(client.TakeConnectedEvent());
    // Taking the event clears it, so one connection is reported once.
    EXPECT_FALSE(client.TakeConnectedEvent());

    broker.Stop();
    ASSERT_TRUE(ServiceUntil(client, [&] { return !client.IsConnected(); }));
    // A publish while disconnected is refused, not stored for later.
    EXPECT_FALSE(client.Publish("t/state", "{}", true));
    EXPECT_LE(client.NextAttempt(), CMqttClient::Clock::now() + CMqttClient::LongestRetry);

    ASSERT_TRUE(broker.Start()) << broker.Log();
    // The client may still be sitting out a retry delay when the broker returns, hence a longer
    // deadline than the default.
    ASSERT_TRUE(ServiceUntil(
        client, [&] { return client.IsConnected(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(client.TakeConnectedEvent());
    EXPECT_EQ(client.connections, 2);
    EXPECT_TRUE(client.Publish("t/state", "{}", true));
}

TEST_F(MqttClientTest, StartsWhileTheBrokerIsDownAndConnectsWhenItComes)
{
    CMqttClient client;
    ASSERT_TRUE(client.Start(Settings())) << client.LastError();
    // The condition can't become true, so this simply services the client for 300 ms and the
    // result is ignored.
    ServiceUntil(
        client, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(client.IsConnected());
    // An unreachable broker is a passing state that is retried; only an answer that rejects the
    // client counts as refused.
    EXPECT_FALSE(client.IsRefused());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    EXPECT_TRUE(ServiceUntil(
        client, [&] { return client.IsConnected(); }, std::chrono::seconds(20)));
}

TEST_F(MqttClientTest, AWrongPasswordIsFinalWithTheBrokersReason)
{
    ASSERT_TRUE(broker.RequirePassword("bridge", "right"));
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttClient::Settings settings = Settings();
    settings.user = "bridge";
    settings.password = "wrong";
    CMqttClient client;
    ASSERT_TRUE(client.Start(settings));
    ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsRefused(); }));
    EXPECT_FALSE(client.IsConnected());
    // mosquitto answers a wrong password with "Not authorized".
    EXPECT_EQ(client.LastError(), "Not authorized");

    settings.password = "right";
    // A second client with the right password gets in, which shows that the password alone caused
    // the refusal.
    CMqttClient allowed;
    ASSERT_TRUE(allowed.Start(settings));
    EXPECT_TRUE(ServiceUntil(allowed, [&] { return allowed.IsConnected(); }));
}

TEST_F(MqttClientTest, AnswersAnMqtt5RequestOnItsResponseTopicWithItsCorrelationData)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttClient client;
    // The filter is registered before Start and subscribed on connection; the + stands for one
    // topic level, here "mode".
    client.SubscribeOnConnect("t/set/+");
    ASSERT_TRUE(client.Start(Settings()));
    ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));
    CMqttProbe probe;
    ASSERT_TRUE(probe.Connect(broker.Port(), {"reply/#"}));
    // The subscription is made on connection; a request sent before the SUBACK could be lost.
    CMqttClient::Message request;
    // The request is sent again on each pass until one arrives, so it doesn't matter when the
    // subscription takes effect.
    ASSERT_TRUE(ServiceUntil(client, [&] {
        probe.Publish("t/set/mode", "RUN", "reply/me", std::string("id\0x", 4));
        return client.TakeMessage(request);
    }));
    EXPECT_EQ(request.topic, "t/set/mode");
    EXPECT_EQ(request.payload, "RUN");
    EXPECT_EQ(request.responseTopic, "reply/me");
    // The explicit length of 4 keeps the zero byte; built from the literal alone, the string would
    // end after "id".
    EXPECT_EQ(request.correlation, std::string("id\0x", 4));
    ASSERT_TRUE(client.PublishResponse(request.responseTopic, "{\"ok\":true}", request.correlation));
    CMqttProbe::Message answer;
    // The probe is given only 1 ms per check, because the answer can't leave while the client
    // isn't being serviced.
    ASSERT_TRUE(ServiceUntil(
        client, [&] { return probe.WaitFor("reply/me", "ok", &answer, std::chrono::milliseconds(1)); }));
    EXPECT_EQ(answer.correlation, std::string("id\0x", 4));
}

// A retained command was handed over again at every subscription, so it ran again after each
// reconnection; one published retained while connected came without its flag, so it could not be
// told apart.
TEST_F(MqttClientTest, NoRetainedMessageAtSubscribingOrReconnectingAndLiveOnesKeepTheirFlag)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttProbe publisher;
    ASSERT_TRUE(publisher.Connect(broker.Port(), {}));
    ASSERT_TRUE(publisher.PublishRetained("t/set/beam", "FIXED confirm"));
    CMqttClient client;
    client.SubscribeOnConnect("t/set/+");
    ASSERT_TRUE(client.Start(Settings()));
    ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));

    // Live messages, sent until the subscription stands: the retained one never comes before them.
    CMqttClient::Message message;
    ASSERT_TRUE(ServiceUntil(client, [&] {
        publisher.Publish("t/set/mode", "OFF");
        return client.TakeMessage(message);
    }));
    EXPECT_EQ(message.topic, "t/set/mode");
    EXPECT_FALSE(message.retained);
    ASSERT_TRUE(publisher.PublishRetained("t/set/mode", "TEST"));
    std::vector<CMqttClient::Message> taken;
    ASSERT_TRUE(ServiceUntil(client, [&] {
        while (client.TakeMessage(message))
            taken.push_back(message);
        return !taken.empty() && taken.back().payload == "TEST";
    }));
    EXPECT_TRUE(taken.back().retained);

    // Another client takes the client id for a moment: the client is thrown off and comes back.
    {
        CMqttProbe thief("varno-test");
        ASSERT_TRUE(thief.Connect(broker.Port(), {}));
        ASSERT_TRUE(ServiceUntil(client, [&] { return !client.IsConnected(); }));
    }
    ASSERT_TRUE(ServiceUntil(
        client, [&] { return client.IsConnected() && client.connections == 2; }, std::chrono::seconds(20)));
    taken.clear();
    ASSERT_TRUE(ServiceUntil(client, [&] {
        publisher.Publish("t/set/level", "40");
        while (client.TakeMessage(message))
            taken.push_back(message);
        return !taken.empty() && taken.back().topic == "t/set/level";
    }));
    for (const CMqttClient::Message& after : taken)
        EXPECT_EQ(after.topic, "t/set/level") << after.payload << ": handed over again at subscribing";
}

// After a broker restart a hundred clients came back in the same millisecond: each wait is drawn from
// the upper half of its backoff step.
TEST(MqttClientJitter, EachWaitLiesInTheUpperHalfOfItsStepAndWaitsDiffer)
{
    using std::chrono::milliseconds;
    const struct
    {
        long long delayMs;
        std::uint32_t random;
        long long expectedMs;
    } rows[] = {{1000, 0, 500},
                {1000, 500, 1000},
                {1000, 501, 500},
                {30000, 0xffffffffu, 15000 + 0xffffffffu % 15001}};
    for (const auto& row : rows)
        EXPECT_EQ(varno::JitteredDelay(milliseconds(row.delayMs), row.random).count(), row.expectedMs)
            << row.delayMs << " " << row.random;
    std::mt19937 random(42);
    std::set<long long> waits;
    for (int i = 0; i < 100; ++i) {
        const long long wait =
            varno::JitteredDelay(milliseconds(1000), static_cast<std::uint32_t>(random())).count();
        EXPECT_GE(wait, 500);
        EXPECT_LE(wait, 1000);
        waits.insert(wait);
    }
    EXPECT_GT(waits.size(), 50u);
}

// An unreachable broker was retried for ever without a word: each cause is told once, and the client
// goes on trying.
TEST_F(MqttClientTest, AnUnreachableBrokerIsToldOncePerCauseAndRetried)
{
    std::string caFile;
    if (!broker.AddTlsListener(caFile))
        GTEST_SKIP() << "openssl cannot make the test's certificates here";
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // A CA of its own that signed nothing the broker shows.
    const std::string otherCa = broker.Folder() + "/other-ca";
    ASSERT_EQ(
        RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", otherCa + ".key",
                    "-out", otherCa + ".crt", "-subj", "/CN=someone-else", "-days", "2"})
            .status,
        0);
    const struct
    {
        const char* name;
        std::string host;
        int port;
        std::string ca;
        const char* reason;
    } rows[] = {
        {"closed port", "127.0.0.1", FreeTcpPort(), {}, "Connection refused"},
        {"unknown host", "no-such-host.invalid", broker.Port(), {}, "cannot find the host"},
        {"wrong CA", "127.0.0.1", broker.TlsPort(), otherCa + ".crt",
         "TLS failed: certificate verify failed"},
        {"plain against TLS", "127.0.0.1", broker.TlsPort(), {}, "closed the connection before accepting it"},
        {"TLS against plain", "127.0.0.1", broker.Port(), caFile, "(a port without TLS?)"},
    };
    for (const auto& row : rows) {
        CMqttClient::Settings settings = Settings();
        settings.host = row.host;
        settings.port = row.port;
        settings.tlsCaFile = row.ca;
        CMqttClient client;
        ASSERT_TRUE(client.Start(settings)) << row.name << ": " << client.LastError();
        std::string reason;
        // A resolver that is slow to say "unknown" takes its time-outs.
        ASSERT_TRUE(ServiceUntil(
            client, [&] { return client.TakeNewFailure(reason); }, std::chrono::seconds(30)))
            << row.name;
        EXPECT_NE(reason.find(row.reason), std::string::npos) << row.name << ": " << reason;
        // The same cause at the next attempts is not told again, and the client keeps trying.
        ASSERT_TRUE(ServiceUntil(
            client, [&] { return client.attempts >= 2 && client.Socket() < 0; }, std::chrono::seconds(30)))
            << row.name;
        EXPECT_FALSE(client.TakeNewFailure(reason)) << row.name << ": " << reason;
        EXPECT_FALSE(client.IsRefused()) << row.name;
        EXPECT_FALSE(client.IsConnected()) << row.name;
        EXPECT_EQ(client.LastError().find(row.reason) != std::string::npos, true) << client.LastError();
    }
}

// Two bridges with one client id took the connection from each other 26 times in 25 s, and nothing said
// why. This broker closes the taken-over connection without a DISCONNECT, so the client tells it by the
// connections lost moments after they came up.
TEST_F(MqttClientTest, TwoClientsWithOneIdAreToldThatAnotherClientTakesTheConnection)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttClient first, second;
    ASSERT_TRUE(first.Start(Settings()));
    ASSERT_TRUE(second.Start(Settings()));
    const auto told = [](const CMqttClient& client) {
        return client.LastError().find("another client using the client id varno-test") != std::string::npos;
    };
    const auto end = CMqttClient::Clock::now() + std::chrono::seconds(20);
    while (!told(first) && !told(second) && CMqttClient::Clock::now() < end) {
        std::vector<pollfd> sockets;
        for (CMqttClient* client : {&first, &second}) {
            if (client->Socket() >= 0)
                sockets.push_back(
                    {client->Socket(), static_cast<short>(POLLIN | (client->WantsWrite() ? POLLOUT : 0)), 0});
        }
        ::poll(sockets.data(), sockets.size(), 20);
        first.Service(CMqttClient::Clock::now());
        second.Service(CMqttClient::Clock::now());
    }
    EXPECT_TRUE(told(first) || told(second)) << first.LastError() << " / " << second.LastError();
}

// A broker that says why it took the connection away (MQTT 5 DISCONNECT, "session taken over") is
// named in the reason: a listener of the test's own answers the CONNECT and then says so.
TEST(MqttClientTakenOver, TheBrokersSessionTakenOverIsTheReason)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    CMqttClient::Settings settings;
    settings.host = "127.0.0.1";
    settings.port = ntohs(address.sin_port);
    settings.clientId = "varno-test";
    CMqttClient client;
    ASSERT_TRUE(client.Start(settings));
    int peer = -1;
    ASSERT_TRUE(ServiceUntil(client, [&] {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 0) == 1)
            peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }));
    // CONNACK: no session present, success, no properties; then DISCONNECT 0x8E, no properties.
    const unsigned char connack[] = {0x20, 0x03, 0x00, 0x00, 0x00};
    const unsigned char disconnect[] = {0xE0, 0x02, 0x8E, 0x00};
    ASSERT_EQ(::write(peer, connack, sizeof connack), static_cast<ssize_t>(sizeof connack));
    ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));
    ASSERT_EQ(::write(peer, disconnect, sizeof disconnect), static_cast<ssize_t>(sizeof disconnect));
    ASSERT_TRUE(ServiceUntil(client, [&] { return !client.IsConnected(); }));
    EXPECT_EQ(client.LastError(),
              "the broker handed the connection to another client with the client id varno-test");
    EXPECT_FALSE(client.IsRefused());
    ::close(peer);
    ::close(listener);
}

// Something that takes the connection but never answers the CONNECT (a port of another service) is
// given up after the keep-alive time, with the reason, and tried again.
TEST(MqttClientSilentBroker, ABrokerThatNeverAnswersIsGivenUpAfterTheKeepAliveTime)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    CMqttClient::Settings settings;
    settings.host = "127.0.0.1";
    settings.port = ntohs(address.sin_port);
    settings.keepAliveSeconds = 5; // the least the library takes
    CMqttClient client;
    ASSERT_TRUE(client.Start(settings));
    std::string reason;
    ASSERT_TRUE(ServiceUntil(
        client, [&] { return client.TakeNewFailure(reason); }, std::chrono::seconds(20)));
    EXPECT_EQ(reason, "no answer from the broker within 5 s");
    EXPECT_FALSE(client.IsRefused());
    EXPECT_LT(client.NextAttempt(), CMqttClient::Clock::now() + CMqttClient::FirstRetry * 2);
    ::close(listener);
}

// A 16 MiB payload was taken whole into memory: the broker is told the largest packet the client takes
// and drops the larger messages instead of handing them over.
TEST_F(MqttClientTest, TheBrokerDropsMessagesLargerThanTheMaximumPacketSize)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttClient::Settings settings = Settings();
    settings.maximumPacketSize = 1024;
    CMqttClient client;
    client.SubscribeOnConnect("t/set/+");
    ASSERT_TRUE(client.Start(settings));
    ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));
    CMqttProbe publisher;
    ASSERT_TRUE(publisher.Connect(broker.Port(), {}));
    CMqttClient::Message message;
    ASSERT_TRUE(ServiceUntil(client, [&] {
        publisher.Publish("t/set/mode", "OFF");
        return client.TakeMessage(message);
    }));
    while (client.TakeMessage(message)) {
    }
    // In order: the large one would come before the small one after it.
    ASSERT_TRUE(publisher.Publish("t/set/level", std::string(2000, '9')));
    ASSERT_TRUE(publisher.Publish("t/set/level", "40"));
    std::vector<CMqttClient::Message> taken;
    ASSERT_TRUE(ServiceUntil(client, [&] {
        while (client.TakeMessage(message))
            taken.push_back(message);
        return !taken.empty() && taken.back().payload == "40";
    }));
    for (const CMqttClient::Message& each : taken)
        EXPECT_LT(each.payload.size(), 1024u);
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(MqttClientTest, ACleanFinishLeavesItsLastMessageAndNotTheWill)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    {
        // The scope destroys the client before the probe connects, so the probe can only get what
        // the broker retained.
        CMqttClient client;
        ASSERT_TRUE(client.Start(Settings()));
        ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));
        client.Publish("t/online", "online", true, 1);
        client.Finish("t/online", "gone", true, std::chrono::milliseconds(2000));
    }
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(broker.Port(), {"t/online"}));
    CMqttProbe::Message retained;
    // An empty text is found in any payload, so this takes the first message on the topic whatever
    // it says; the next check tells "gone" from "online" and the will's "offline".
    ASSERT_TRUE(late.WaitFor("t/online", "", &retained));
    EXPECT_EQ(retained.payload, "gone");
    EXPECT_TRUE(retained.retained);
}

} // namespace
