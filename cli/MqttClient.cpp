#include "MqttClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>

namespace varno {

namespace {

void InitialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

} // namespace

CMqttClient::CMqttClient()
{
    InitialiseLibrary();
}

CMqttClient::~CMqttClient()
{
    if (session != nullptr)
        mosquitto_destroy(session);
}

bool CMqttClient::Start(const Settings& settings)
{
    session = mosquitto_new(settings.clientId.empty() ? nullptr : settings.clientId.c_str(), true, this);
    if (session == nullptr) {
        lastError = "cannot create an MQTT client";
        return false;
    }
    mosquitto_int_option(session, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(session, OnConnect);
    mosquitto_disconnect_v5_callback_set(session, OnDisconnect);
    mosquitto_publish_v5_callback_set(session, OnPublish);
    mosquitto_message_v5_callback_set(session, OnMessage);
    int rc = MOSQ_ERR_SUCCESS;
    if (!settings.user.empty())
        rc = mosquitto_username_pw_set(session, settings.user.c_str(), settings.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !settings.tlsCaFile.empty())
        rc = mosquitto_tls_set(session, settings.tlsCaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS && !settings.willTopic.empty())
        rc = mosquitto_will_set_v5(session, settings.willTopic.c_str(),
                                   static_cast<int>(settings.willPayload.size()), settings.willPayload.data(),
                                   1, true, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        lastError = rc == MOSQ_ERR_INVAL && !settings.tlsCaFile.empty()
                        ? "cannot read the CA file " + settings.tlsCaFile
                        : std::string(mosquitto_strerror(rc));
        return false;
    }
    started = true;
    keepAliveSeconds = settings.keepAliveSeconds;
    // The host and port are kept by the first call; later attempts reconnect to them.
    rc = mosquitto_connect_async(session, settings.host.c_str(), settings.port, settings.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lastError = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
        Lost(Clock::now());
    }
    return true;
}

int CMqttClient::Socket() const
{
    return session != nullptr ? mosquitto_socket(session) : -1;
}

bool CMqttClient::WantsWrite() const
{
    return session != nullptr && mosquitto_want_write(session);
}

void CMqttClient::Service(Clock::time_point now)
{
    if (!started || refused)
        return;
    if (Socket() >= 0) {
        // Each call ends the connection through OnDisconnect when the socket fails.
        mosquitto_loop_read(session, 1);
        if (Socket() >= 0 && mosquitto_want_write(session))
            mosquitto_loop_write(session, 1);
        if (Socket() >= 0)
            mosquitto_loop_misc(session);
        if (Socket() < 0 && retryAt <= now && !refused)
            Lost(now);
        return;
    }
    if (now >= retryAt)
        Attempt(now);
}

void CMqttClient::Attempt(Clock::time_point now)
{
    const int rc = mosquitto_reconnect_async(session);
    if (rc != MOSQ_ERR_SUCCESS) {
        lastError = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
        Lost(now);
        return;
    }
    // Connecting: a refusal or a failure comes through the callbacks; until then no new attempt.
    retryAt = now + std::chrono::seconds(keepAliveSeconds);
}

void CMqttClient::Lost(Clock::time_point now)
{
    connected = false;
    retryAt = now + retryDelay;
    retryDelay = std::min<std::chrono::seconds>(retryDelay * 2, LongestRetry);
}

bool CMqttClient::TakeConnectedEvent()
{
    const bool event = connectedEvent;
    connectedEvent = false;
    return event;
}

bool CMqttClient::TakeMessage(Message& message)
{
    if (inbox.empty())
        return false;
    message = std::move(inbox.front());
    inbox.pop_front();
    return true;
}

bool CMqttClient::Publish(const std::string& topic, const std::string& payload, bool retain, int qos)
{
    if (!connected)
        return false;
    const int rc = mosquitto_publish_v5(session, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                        payload.data(), qos, retain, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        ++published;
    return rc == MOSQ_ERR_SUCCESS;
}

bool CMqttClient::PublishResponse(const std::string& topic, const std::string& payload,
                                  const std::string& correlation)
{
    if (!connected)
        return false;
    mosquitto_property* properties = nullptr;
    if (!correlation.empty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<uint16_t>(std::min<size_t>(correlation.size(), 65535)));
    const int rc = mosquitto_publish_v5(session, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                        payload.data(), 1, false, properties);
    mosquitto_property_free_all(&properties);
    if (rc == MOSQ_ERR_SUCCESS)
        ++published;
    return rc == MOSQ_ERR_SUCCESS;
}

void CMqttClient::Finish(const std::string& topic, const std::string& payload, bool retain,
                         std::chrono::milliseconds deadline)
{
    if (!connected)
        return;
    finishDelivered = false;
    if (mosquitto_publish_v5(session, &finishMid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, retain, nullptr) == MOSQ_ERR_SUCCESS) {
        const Clock::time_point end = Clock::now() + deadline;
        while (!finishDelivered && connected && Clock::now() < end) {
            pollfd socket{Socket(), static_cast<short>(POLLIN | (WantsWrite() ? POLLOUT : 0)), 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            ::poll(&socket, 1, static_cast<int>(std::max<long long>(1, left.count())));
            Service(Clock::now());
        }
    }
    // A clean DISCONNECT: the broker drops the last will.
    mosquitto_disconnect_v5(session, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    if (Socket() >= 0 && mosquitto_want_write(session))
        mosquitto_loop_write(session, 1);
    connected = false;
    started = false;
}

void CMqttClient::OnConnect(mosquitto* session, void* self, int reason, int, const mosquitto_property*)
{
    auto* client = static_cast<CMqttClient*>(self);
    if (reason != 0) {
        client->refused = true;
        client->connected = false;
        client->lastError = mosquitto_reason_string(reason);
        return;
    }
    client->connected = true;
    client->connectedEvent = true;
    client->retryDelay = FirstRetry;
    ++client->connections;
    // A retained message would be handed over again at every subscription, so after each
    // reconnection: never take one, and see the flag of those published while connected.
    for (const std::string& filter : client->subscriptions)
        mosquitto_subscribe_v5(session, nullptr, filter.c_str(), 1,
                               MQTT_SUB_OPT_SEND_RETAIN_NEVER | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
}

void CMqttClient::OnDisconnect(mosquitto*, void* self, int reason, const mosquitto_property*)
{
    auto* client = static_cast<CMqttClient*>(self);
    const bool wasConnected = client->connected;
    client->connected = false;
    if (!client->started || client->refused)
        return;
    if (reason != 0)
        client->lastError = wasConnected ? "connection to the broker lost" : "cannot reach the broker";
    client->Lost(Clock::now());
}

void CMqttClient::OnPublish(mosquitto*, void* self, int mid, int, const mosquitto_property*)
{
    auto* client = static_cast<CMqttClient*>(self);
    if (mid == client->finishMid)
        client->finishDelivered = true;
}

void CMqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                            const mosquitto_property* properties)
{
    auto* client = static_cast<CMqttClient*>(self);
    if (client->inbox.size() >= MaxInbox)
        return;
    Message entry;
    entry.topic = message->topic != nullptr ? message->topic : "";
    entry.retained = message->retain;
    if (message->payload != nullptr && message->payloadlen > 0)
        entry.payload.assign(static_cast<const char*>(message->payload),
                             static_cast<size_t>(message->payloadlen));
    char* responseTopic = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) !=
            nullptr &&
        responseTopic != nullptr) {
        entry.responseTopic = responseTopic;
        std::free(responseTopic);
    }
    void* correlation = nullptr;
    uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation, &length,
                                       false) != nullptr &&
        correlation != nullptr) {
        entry.correlation.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    // The operator's reason travels as the user property "reason"; the first one counts.
    bool first = true;
    for (const mosquitto_property* at = properties; at != nullptr; first = false) {
        char* name = nullptr;
        char* value = nullptr;
        at = mosquitto_property_read_string_pair(at, MQTT_PROP_USER_PROPERTY, &name, &value, !first);
        if (at != nullptr && name != nullptr && value != nullptr && std::strcmp(name, "reason") == 0 &&
            entry.reason.empty())
            entry.reason = value;
        std::free(name);
        std::free(value);
    }
    client->inbox.push_back(std::move(entry));
}

} // namespace varno
