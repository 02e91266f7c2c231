#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

// A client in the test that subscribes and publishes on a network thread of libmosquitto's own and
// keeps every message it receives, so the test can wait for one with a deadline.
class CMqttProbe
{
public:
    struct Message
    {
        std::string topic;
        std::string payload;
        bool retained = false;
        std::string correlation;
        int qos = 0; // as delivered: the lower of the publisher's and the probe's (1)
    };

    // clientId: empty for one the broker makes up.
    explicit CMqttProbe(const std::string& clientId = {});
    ~CMqttProbe();
    CMqttProbe(const CMqttProbe&) = delete;
    CMqttProbe& operator=(const CMqttProbe&) = delete;

    // Connects (MQTT 5) and subscribes to each filter; true once the subscriptions are acknowledged.
    bool Connect(int port, const std::vector<std::string>& filters, const std::string& user = {},
                 const std::string& password = {});
    // Publishes at QoS 1; with a response topic and correlation data as MQTT 5 requests carry them, and
    // the operator's reason as the user property "reason".
    bool Publish(const std::string& topic, const std::string& payload, const std::string& responseTopic = {},
                 const std::string& correlation = {}, const std::string& reason = {});
    // Publishes at QoS 1 with the retain flag, and true once the broker has taken it.
    bool PublishRetained(const std::string& topic, const std::string& payload);
    std::vector<Message> Messages();
    std::vector<Message> MessagesOn(const std::string& topic);
    // The first message on the topic whose payload contains `text`, waited for with a deadline.
    bool WaitFor(const std::string& topic, const std::string& text, Message* found = nullptr,
                 std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    void Clear();

private:
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message,
                          const void* properties);

    mosquitto* session = nullptr;
    std::mutex mutex;
    std::vector<Message> messages;
    int subscribed = 0;
    std::vector<int> delivered; // message ids the broker has taken
    bool connected = false;
};
