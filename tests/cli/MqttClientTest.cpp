#include "MqttClient.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

using varno::CMqttClient;

// Drives the client as the program's loop does until the condition holds or the deadline passes.
bool ServiceUntil(CMqttClient& client, const std::function<bool()>& condition,
                  std::chrono::milliseconds deadline = std::chrono::milliseconds(10000))
{
    const auto end = CMqttClient::Clock::now() + deadline;
    while (!condition()) {
        if (CMqttClient::Clock::now() >= end)
            return false;
        pollfd socket{client.Socket(), static_cast<short>(POLLIN | (client.WantsWrite() ? POLLOUT : 0)), 0};
        ::poll(&socket, client.Socket() >= 0 ? 1 : 0, 20);
        client.Service(CMqttClient::Clock::now());
    }
    return true;
}

class MqttClientTest : public ::testing::Test
{
protected:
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

    CMosquittoBroker broker;
};

TEST_F(MqttClientTest, ReconnectsAfterTheBrokerReturnsAndQueuesNothingWhileAway)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttClient client;
    ASSERT_TRUE(client.Start(Settings())) << client.LastError();
    ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));
    EXPECT_TRUE(client.TakeConnectedEvent());
    EXPECT_FALSE(client.TakeConnectedEvent());

    broker.Stop();
    ASSERT_TRUE(ServiceUntil(client, [&] { return !client.IsConnected(); }));
    EXPECT_FALSE(client.Publish("t/state", "{}", true));
    EXPECT_LE(client.NextAttempt(), CMqttClient::Clock::now() + CMqttClient::LongestRetry);

    ASSERT_TRUE(broker.Start()) << broker.Log();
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
    ServiceUntil(
        client, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(client.IsConnected());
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
    CMqttClient allowed;
    ASSERT_TRUE(allowed.Start(settings));
    EXPECT_TRUE(ServiceUntil(allowed, [&] { return allowed.IsConnected(); }));
}

TEST_F(MqttClientTest, AnswersAnMqtt5RequestOnItsResponseTopicWithItsCorrelationData)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    CMqttClient client;
    client.SubscribeOnConnect("t/set/+");
    ASSERT_TRUE(client.Start(Settings()));
    ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));
    CMqttProbe probe;
    ASSERT_TRUE(probe.Connect(broker.Port(), {"reply/#"}));
    // The subscription is made on connection; a request sent before the SUBACK could be lost.
    CMqttClient::Message request;
    ASSERT_TRUE(ServiceUntil(client, [&] {
        probe.Publish("t/set/mode", "RUN", "reply/me", std::string("id\0x", 4));
        return client.TakeMessage(request);
    }));
    EXPECT_EQ(request.topic, "t/set/mode");
    EXPECT_EQ(request.payload, "RUN");
    EXPECT_EQ(request.responseTopic, "reply/me");
    EXPECT_EQ(request.correlation, std::string("id\0x", 4));
    ASSERT_TRUE(client.PublishResponse(request.responseTopic, "{\"ok\":true}", request.correlation));
    CMqttProbe::Message answer;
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

TEST_F(MqttClientTest, ACleanFinishLeavesItsLastMessageAndNotTheWill)
{
    ASSERT_TRUE(broker.Start()) << broker.Log();
    {
        CMqttClient client;
        ASSERT_TRUE(client.Start(Settings()));
        ASSERT_TRUE(ServiceUntil(client, [&] { return client.IsConnected(); }));
        client.Publish("t/online", "online", true, 1);
        client.Finish("t/online", "gone", true, std::chrono::milliseconds(2000));
    }
    CMqttProbe late;
    ASSERT_TRUE(late.Connect(broker.Port(), {"t/online"}));
    CMqttProbe::Message retained;
    ASSERT_TRUE(late.WaitFor("t/online", "", &retained));
    EXPECT_EQ(retained.payload, "gone");
    EXPECT_TRUE(retained.retained);
}

} // namespace
