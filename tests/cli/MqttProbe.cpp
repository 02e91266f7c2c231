/*
 * Runs one libmosquitto session whose network thread fills shared fields while the test thread
 * polls them. The callbacks get the probe as their user pointer and, under one mutex, store
 * messages, note acknowledged publishes and subscriptions and set the connection flag. The
 * blocking methods look at those fields through WaitUntil and lock inside the predicate, so the
 * network thread can get in between two looks. Connect has to come first, because it starts that
 * thread.
 */
#include "MqttProbe.h"

#include "support/PtyPair.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cstdlib>

CMqttProbe::CMqttProbe(const std::string& clientId)
{
    mosquitto_lib_init();
    // mosquitto_new takes a null id only together with a clean session, hence the true. The last
    // argument comes back to each callback as self.
    session = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), true, this);
    // Set before connecting: response topics, correlation data and user properties exist only in
    // MQTT 5.
    mosquitto_int_option(session, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_message_v5_callback_set(session, [](mosquitto*, void* self, const mosquitto_message* message,
                                                  const mosquitto_property* properties) {
        auto* probe = static_cast<CMqttProbe*>(self);
        Message entry;
        entry.topic = message->topic;
        // An empty payload may come with a null pointer, so the entry then keeps its empty string.
        // That is how the removal of a retained message shows up.
        if (message->payloadlen > 0)
            entry.payload.assign(static_cast<const char*>(message->payload),
                                 static_cast<size_t>(message->payloadlen));
        entry.retained = message->retain;
        entry.qos = message->qos;
        void* correlation = nullptr;
        uint16_t length = 0;
        // The library hands out a copy that the caller must free. Without the property it returns
        // null and correlation stays empty.
        if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation, &length,
                                           false) != nullptr) {
            entry.correlation.assign(static_cast<const char*>(correlation), length);
            std::free(correlation);
        }
        std::lock_guard<std::mutex> lock(probe->mutex);
        probe->messages.push_back(std::move(entry));
    });
    mosquitto_connect_v5_callback_set(session,
                                      [](mosquitto*, void* self, int reason, int, const mosquitto_property*) {
                                          auto* probe = static_cast<CMqttProbe*>(self);
                                          std::lock_guard<std::mutex> lock(probe->mutex);
                                          // A refusal also lands here, with a reason other than 0,
                                          // and leaves Connect waiting in vain until it gives up.
                                          probe->connected = reason == 0;
                                      });
    mosquitto_publish_v5_callback_set(session,
                                      [](mosquitto*, void* self, int mid, int, const mosquitto_property*) {
                                          auto* probe = static_cast<CMqttProbe*>(self);
                                          std::lock_guard<std::mutex> lock(probe->mutex);
                                          // At QoS 1 this runs when the broker's acknowledgement
                                          // arrives, not when the message is sent; PublishRetained
                                          // depends on that.
                                          probe->delivered.push_back(mid);
                                      });
    mosquitto_subscribe_v5_callback_set(
        session, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
            auto* probe = static_cast<CMqttProbe*>(self);
            std::lock_guard<std::mutex> lock(probe->mutex);
            ++probe->subscribed;
        });
}

CMqttProbe::~CMqttProbe()
{
    // The order matters: loop_stop without force joins the network thread, which ends only after
    // the disconnect, and the session may be destroyed only once no callback can run.
    mosquitto_disconnect(session);
    mosquitto_loop_stop(session, false);
    mosquitto_destroy(session);
}

bool CMqttProbe::Connect(int port, const std::vector<std::string>& filters, const std::string& user,
                         const std::string& password)
{
    if (!user.empty())
        mosquitto_username_pw_set(session, user.c_str(), password.c_str());
    if (mosquitto_connect(session, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(session) != MOSQ_ERR_SUCCESS)
        return false;
    // mosquitto_connect returns before the broker has answered; the answer reaches the connect
    // callback on the network thread.
    if (!WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return connected;
        }))
        return false;
    // One call for each filter gives one acknowledgement for each, which the count below relies
    // on. With no filters, 0 >= 0 holds at once.
    for (const std::string& filter : filters)
        mosquitto_subscribe_v5(session, nullptr, filter.c_str(), 1, 0, nullptr);
    return WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return subscribed >= static_cast<int>(filters.size());
    });
}

bool CMqttProbe::Publish(const std::string& topic, const std::string& payload,
                         const std::string& responseTopic, const std::string& correlation,
                         const std::string& reason)
{
    mosquitto_property* properties = nullptr;
    if (!reason.empty())
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "reason", reason.c_str());
    if (!responseTopic.empty())
        mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
    if (!correlation.empty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<uint16_t>(correlation.size()));
    const int rc = mosquitto_publish_v5(session, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                        payload.data(), 1, false, properties);
    // The publish call does not take over the property list, so it is freed here whether or not
    // the publish succeeded.
    mosquitto_property_free_all(&properties);
    return rc == MOSQ_ERR_SUCCESS;
}

bool CMqttProbe::PublishRetained(const std::string& topic, const std::string& payload)
{
    // The acknowledgement may arrive before the publish call returns its id. Since delivered keeps
    // the ids, the wait still finds it.
    int mid = 0;
    if (mosquitto_publish_v5(session, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                             1, true, nullptr) != MOSQ_ERR_SUCCESS)
        return false;
    return WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(delivered.begin(), delivered.end(), mid) != delivered.end();
    });
}

std::vector<CMqttProbe::Message> CMqttProbe::Messages()
{
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
}

std::vector<CMqttProbe::Message> CMqttProbe::MessagesOn(const std::string& topic)
{
    std::vector<Message> found;
    // Messages() returns a copy, so moving out of it leaves the probe's own list whole.
    for (Message& message : Messages()) {
        if (message.topic == topic)
            found.push_back(std::move(message));
    }
    return found;
}

// Searches the messages kept since the last Clear, so one that arrived before the call counts too.
// An empty text matches any payload. The predicate must not hold the mutex, because MessagesOn
// locks it.
bool CMqttProbe::WaitFor(const std::string& topic, const std::string& text, Message* found,
                         std::chrono::milliseconds deadline)
{
    return WaitUntil(
        [&] {
            for (const Message& message : MessagesOn(topic)) {
                if (message.payload.find(text) != std::string::npos) {
                    if (found != nullptr)
                        *found = message;
                    return true;
                }
            }
            return false;
        },
        deadline);
}

void CMqttProbe::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    messages.clear();
}
