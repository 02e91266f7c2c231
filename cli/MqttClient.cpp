/*
 * Keeps one MQTT 5 connection to a broker inside a program's own poll loop, using mosquitto
 * without its network thread. Start prepares the session; after that Service drives everything,
 * while Socket and WantsWrite tell the loop what to wait for. Connecting can block, so it runs on
 * a thread that has the session to itself until Service joins it. What the broker sends arrives in
 * the static callbacks, which fill the inbox and the flags that the Take methods empty. Failed
 * attempts and lost connections end in Lost, which sets the next attempt's time; a refusal by the
 * broker ends the attempts.
 */
#include "MqttClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace varno {

namespace {

// Attempts left running at the end of the program: the library is then not cleaned up under them.
std::atomic<int> abandonedAttempts{0};

// Every client's constructor calls this, but the library is set up once for the process. Cleanup
// waits for the program's end because another client may outlive the one being destroyed.
void InitialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] {
            if (abandonedAttempts.load() == 0)
                mosquitto_lib_cleanup();
        });
    });
}

// Why a connection attempt failed before the broker could answer, in the operator's words.
std::string AttemptFailure(int result, int error, const std::string& tlsFailure)
{
    // The meaning of error depends on result: an errno value for MOSQ_ERR_ERRNO, a resolver code
    // for MOSQ_ERR_EAI. The other cases do not use it.
    switch (result) {
    case MOSQ_ERR_ERRNO:
        return std::strerror(error);
    case MOSQ_ERR_EAI:
        return "cannot find the host: " + std::string(gai_strerror(error));
    case MOSQ_ERR_TLS:
        return "TLS failed" + (tlsFailure.empty() ? std::string() : ": " + tlsFailure);
    default:
        return mosquitto_strerror(result);
    }
}

} // namespace

// Gives a wait from half the delay up to the whole of it, so that clients cut off together do not
// all return together. With 1000 ms and random 1234, half is 500, 1234 % 501 is 232, and the wait
// is 732 ms. A delay of 0 gives 0; a negative one is not allowed, as the divisor could become 0.
std::chrono::milliseconds JitteredDelay(std::chrono::milliseconds delay, std::uint32_t random)
{
    const long long half = delay.count() / 2;
    return std::chrono::milliseconds(half + static_cast<long long>(random % (delay.count() - half + 1)));
}

// The client and the attempt's thread share this state. Whichever lets go last closes the
// descriptor, so the thread's final write never meets one already closed and given to something
// else.
CMqttClient::AttemptState::~AttemptState()
{
    if (wake >= 0)
        ::close(wake);
}

CMqttClient::CMqttClient() : jitter(std::random_device{}())
{
    InitialiseLibrary();
}

CMqttClient::~CMqttClient()
{
    if (attempt.joinable()) {
        if (!attemptState->done.load()) {
            // Still resolving or connecting (a host that never answers): the program is ending, and the
            // thread still uses the session, so both are left to the end of the process.
            ++abandonedAttempts;
            attempt.detach();
            // Returning here also skips freeing connectProperties, whose list the thread was given
            // and may still be reading.
            return;
        }
        attempt.join();
    }
    if (session != nullptr)
        mosquitto_destroy(session);
    mosquitto_property_free_all(&connectProperties);
}

// Sets every option before the first attempt, because from then on the thread may be using the
// session. False means the local setup failed; an unreachable broker still returns true and is
// told later through TakeNewFailure. To be called once per object, as what it creates is released
// only by the destructor.
bool CMqttClient::Start(const Settings& given)
{
    settings = given;
    // The library takes a null id, for which one is generated, only together with the clean flag.
    // The last argument comes back to the callbacks as self.
    session = mosquitto_new(settings.clientId.empty() ? nullptr : settings.clientId.c_str(), true, this);
    if (session == nullptr) {
        lastError = "cannot create an MQTT client";
        return false;
    }
    // Reason codes, response topics, correlation data and user properties exist only in MQTT 5.
    mosquitto_int_option(session, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(session, OnConnect);
    mosquitto_disconnect_v5_callback_set(session, OnDisconnect);
    mosquitto_publish_v5_callback_set(session, OnPublish);
    mosquitto_message_v5_callback_set(session, OnMessage);
    mosquitto_log_callback_set(session, OnLog);
    // Each step runs only if those before it succeeded, so rc holds the first failure.
    int rc = MOSQ_ERR_SUCCESS;
    if (!settings.user.empty())
        rc = mosquitto_username_pw_set(session, settings.user.c_str(), settings.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !settings.tlsCaFile.empty())
        rc = mosquitto_tls_set(session, settings.tlsCaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS && !settings.willTopic.empty())
        rc = mosquitto_will_set_v5(session, settings.willTopic.c_str(),
                                   static_cast<int>(settings.willPayload.size()), settings.willPayload.data(),
                                   1, true, nullptr);
    if (rc == MOSQ_ERR_SUCCESS && settings.maximumPacketSize > 0)
        rc = mosquitto_property_add_int32(&connectProperties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                          settings.maximumPacketSize);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The library answers MOSQ_ERR_INVAL for a CA file it cannot open, and its own text would
        // not name the file.
        lastError = rc == MOSQ_ERR_INVAL && !settings.tlsCaFile.empty()
                        ? "cannot read the CA file " + settings.tlsCaFile
                        : std::string(mosquitto_strerror(rc));
        return false;
    }
    // The password is in the session now; the copy kept for the attempts needs none.
    settings.password.clear();
    started = true;
    Attempt(Clock::now());
    return true;
}

// During an attempt the loop gets the wake-up descriptor, which becomes readable when the thread
// is done; otherwise it gets the broker's socket, or -1 when there is none.
int CMqttClient::Socket() const
{
    if (attempt.joinable())
        return attemptState->wake;
    return session != nullptr ? mosquitto_socket(session) : -1;
}

// False during an attempt: a wake-up descriptor is practically always writable, so asking for it
// would keep the loop spinning.
bool CMqttClient::WantsWrite() const
{
    return !attempt.joinable() && session != nullptr && mosquitto_want_write(session);
}

// To be called when the socket is ready and also regularly without that, since retries and
// keep-alive depend on the time alone. After a successful attempt it goes straight on to serve the
// new socket; after a failed one it waits for retryAt.
void CMqttClient::Service(Clock::time_point now)
{
    if (!started || refused)
        return;
    if (attempt.joinable()) {
        if (!attemptState->done.load())
            return;
        EndAttempt(now);
    }
    if (Socket() >= 0) {
        // Each call ends the connection through OnDisconnect when the socket fails.
        mosquitto_loop_read(session, 1);
        if (Socket() >= 0 && mosquitto_want_write(session))
            mosquitto_loop_write(session, 1);
        // Sends the keep-alive pings and notices a broker that has gone silent, so it must run
        // even when there is nothing to read or write.
        if (Socket() >= 0)
            mosquitto_loop_misc(session);
        // A failed TLS handshake closes the socket without a word through the callbacks.
        if (Socket() < 0 && handshaking && !refused)
            HandshakeFailed(0, now);
        // OnDisconnect, if it ran, has already moved retryAt into the future. If the socket went
        // without it, the old time may have passed, and the next call would connect at once with
        // no delay.
        if (Socket() < 0 && retryAt <= now && !refused)
            Lost(now);
        return;
    }
    if (now >= retryAt)
        Attempt(now);
}

// Starts the thread for one connection attempt; while one is running or not yet joined, this does
// nothing.
void CMqttClient::Attempt(Clock::time_point now)
{
    if (attempt.joinable())
        return;
    auto state = std::make_shared<AttemptState>();
    // Running out of descriptors counts as a failed attempt like any other and is retried after
    // the usual delay.
    state->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->wake < 0) {
        Failed(std::string("cannot start a connection attempt: ") + std::strerror(errno), now);
        return;
    }
    {
        // Clears the last attempt's TLS reason before the thread starts, so an old reason is not
        // told for a new failure.
        std::lock_guard<std::mutex> lock(logMutex);
        tlsFailure.clear();
    }
    attemptState = state;
    ++attempts;
    // Until the thread is done, only it touches the session: the loop sees no socket but the wake-up.
    attempt = std::thread([state, session = session, host = settings.host, port = settings.port,
                           keepAlive = settings.keepAliveSeconds, properties = connectProperties] {
        // The thread works on copies of the host, port and keep-alive, so it never reads the
        // client's settings.
        state->result =
            mosquitto_connect_bind_v5(session, host.c_str(), port, keepAlive, nullptr, properties);
        // Taken at once, before a later call can overwrite errno.
        state->error = errno;
        // Set after result and error, which the loop reads only once this is true, and before the
        // wake-up. The other way round, the loop could wake, find the attempt unfinished and
        // return.
        state->done.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(state->wake, &one, sizeof one);
    });
    // No retry can fall due while an attempt runs; EndAttempt sets the real time.
    retryAt = Clock::time_point::max();
}

// Called only once done is set, so the join does not hold up the loop. Success means only that the
// connection was made and CONNECT handed over, not that the broker accepted it.
void CMqttClient::EndAttempt(Clock::time_point now)
{
    attempt.join();
    const int result = attemptState->result;
    const int error = attemptState->error;
    attemptState.reset();
    if (result == MOSQ_ERR_SUCCESS) {
        // The CONNECT is on its way: the broker's answer, a refusal or a failure come through the
        // callbacks; until then no new attempt.
        handshaking = true;
        retryAt = now + std::chrono::seconds(settings.keepAliveSeconds);
        return;
    }
    std::string tls;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        tls = tlsFailure;
    }
    Failed(AttemptFailure(result, error, tls), now);
}

// The same reason is told once however often it recurs, so a broker that stays down gives one
// message; a different reason is told anew. OnConnect clears toldFailure, so an old reason is news
// again after a good connection.
void CMqttClient::Failed(const std::string& reason, Clock::time_point now)
{
    lastError = reason;
    if (reason != toldFailure) {
        toldFailure = reason;
        newFailure = true;
    }
    Lost(now);
}

// Waits a jittered retryDelay, then doubles it for the next time. A retryDelay of 4 s gives a wait
// of 2 to 4 s and leaves 8 s, or LongestRetry if that is shorter. Only an accepted connection
// resets it.
void CMqttClient::Lost(Clock::time_point now)
{
    connected = false;
    retryAt = now + JitteredDelay(retryDelay, static_cast<std::uint32_t>(jitter()));
    retryDelay = std::min<std::chrono::seconds>(retryDelay * 2, LongestRetry);
}

bool CMqttClient::TakeNewFailure(std::string& reason)
{
    if (!newFailure)
        return false;
    newFailure = false;
    reason = toldFailure;
    return true;
}

// Reading clears the flag, so several connections made between two calls count as one event.
bool CMqttClient::TakeConnectedEvent()
{
    const bool event = connectedEvent;
    connectedEvent = false;
    return event;
}

// Hands out the oldest message first. Taking them regularly matters, because OnMessage drops new
// ones while the inbox is full.
bool CMqttClient::TakeMessage(Message& message)
{
    if (inbox.empty())
        return false;
    message = std::move(inbox.front());
    inbox.pop_front();
    return true;
}

// True means the library took the message, not that the broker has it. Without a connection
// nothing is kept for later, so the caller must publish again after TakeConnectedEvent.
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
    // An empty correlation adds no property. MQTT gives binary data a 16-bit length, hence the cut
    // at 65535 bytes. The library copies the list, so it is freed here whether or not publishing
    // succeeded.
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

// Sends a last message at QoS 1, waits for its acknowledgement and disconnects. It blocks for up
// to about the deadline and calls Service itself meanwhile, so the other callbacks still run. When
// not connected it returns without doing anything, and attempts go on.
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
            // A remainder under 1 ms is cut to 0, and the deadline may pass between the loop's
            // check and this line. A negative time would make poll wait without limit, hence at
            // least 1.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            ::poll(&socket, 1, static_cast<int>(std::max<long long>(1, left.count())));
            Service(Clock::now());
        }
    }
    // A clean DISCONNECT: the broker drops the last will.
    mosquitto_disconnect_v5(session, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    if (Socket() >= 0 && mosquitto_want_write(session))
        mosquitto_loop_write(session, 1);
    // With started false Service returns at once, so a retry that OnDisconnect may have scheduled
    // during the disconnect is never made.
    connected = false;
    started = false;
}

// Runs when the broker answers the CONNECT. Any reason but 0 sets refused, after which Service
// does nothing: unlike a lost connection, a refusal is not tried again.
void CMqttClient::OnConnect(mosquitto* session, void* self, int reason, int, const mosquitto_property*)
{
    auto* client = static_cast<CMqttClient*>(self);
    if (reason != 0) {
        client->refused = true;
        client->connected = false;
        client->lastError = mosquitto_reason_string(reason);
        return;
    }
    client->handshaking = false;
    client->connected = true;
    client->connectedAt = Clock::now();
    client->connectedEvent = true;
    // The delay starts from the beginning again, but shortConnections is left alone, as it has to
    // count across reconnections.
    client->retryDelay = FirstRetry;
    client->toldFailure.clear();
    client->newFailure = false;
    ++client->connections;
    // A retained message would be handed over again at every subscription, so after each
    // reconnection: never take one, and see the flag of those published while connected.
    for (const std::string& filter : client->subscriptions)
        mosquitto_subscribe_v5(session, nullptr, filter.c_str(), 1,
                               MQTT_SUB_OPT_SEND_RETAIN_NEVER | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
}

// Whether the broker had accepted the connection decides the path: before that it is a failed
// handshake, after it a loss. A loss sets lastError but raises no new failure for TakeNewFailure.
// After Finish or a refusal nothing is scheduled.
void CMqttClient::OnDisconnect(mosquitto*, void* self, int reason, const mosquitto_property*)
{
    auto* client = static_cast<CMqttClient*>(self);
    const bool wasConnected = client->connected;
    client->connected = false;
    if (!client->started || client->refused)
        return;
    const auto now = Clock::now();
    if (!wasConnected) {
        client->HandshakeFailed(reason, now);
        return;
    }
    // The library's own failures come as its small error numbers, a DISCONNECT from the broker as its
    // MQTT 5 reason code (from 128 up).
    const bool soon = now - client->connectedAt < ShortConnection;
    // Counts short connections in a row: two give 2 and bring the hint about the client id below,
    // and one that lasts sets it back to 0.
    client->shortConnections = soon ? client->shortConnections + 1 : 0;
    if (reason == MQTT_RC_SESSION_TAKEN_OVER)
        client->lastError = "the broker handed the connection to another client with the client id " +
                            client->settings.clientId;
    else if (reason >= 128)
        client->lastError =
            std::string("the broker ended the connection: ") + mosquitto_reason_string(reason);
    // Some brokers close a taken-over connection without saying why: taken away again and again
    // moments after it was made, it is most likely another client with the same id.
    else if (client->shortConnections >= 2)
        client->lastError = "the broker keeps closing the connection moments after it is made: is another "
                            "client using the client id " +
                            client->settings.clientId + "?";
    else if (reason != 0)
        client->lastError = "connection to the broker lost";
    client->Lost(now);
}

// Called by OnDisconnect with its reason, or by Service with 0 when the socket vanished without a
// callback. Clearing handshaking first keeps Service from reporting the same end twice. The TLS
// library's reason goes before any other, being the most exact.
void CMqttClient::HandshakeFailed(int reason, Clock::time_point now)
{
    handshaking = false;
    std::string tls;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        tls = tlsFailure;
    }
    // A plain port answers a TLS greeting with its own bytes or by closing.
    if (tls.find("wrong version number") != std::string::npos ||
        tls.find("unexpected eof") != std::string::npos)
        tls += " (a port without TLS?)";
    Failed(!tls.empty() ? "TLS failed: " + tls
           // The library gives up on a broker that took the connection but never answers the CONNECT.
           : reason == MOSQ_ERR_KEEPALIVE
               ? "no answer from the broker within " + std::to_string(settings.keepAliveSeconds) + " s"
           : reason >= 128
               ? std::string("the broker ended the connection: ") + mosquitto_reason_string(reason)
               : "the broker closed the connection before accepting it (a TLS port? --mqtt-tls-ca)",
           now);
}

// Can run on the attempt's thread while the connection is being made, so tlsFailure is touched
// only under logMutex.
void CMqttClient::OnLog(mosquitto*, void* self, int level, const char* text)
{
    // The TLS library's reason ("certificate verify failed") is only told in the log; the first counts.
    static constexpr char Prefix[] = "OpenSSL Error";
    if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr || std::strncmp(text, Prefix, sizeof Prefix - 1) != 0)
        return;
    auto* client = static_cast<CMqttClient*>(self);
    // The readable part follows the last colon: a line ending in ":certificate verify failed"
    // leaves just those words. If nothing follows the colon, the whole line is kept.
    const char* last = std::strrchr(text, ':');
    std::lock_guard<std::mutex> lock(client->logMutex);
    if (client->tlsFailure.empty())
        client->tlsFailure = last != nullptr && last[1] != '\0' ? std::string(last + 1) : std::string(text);
    const size_t first = client->tlsFailure.find_first_not_of(' ');
    client->tlsFailure.erase(0, first == std::string::npos ? client->tlsFailure.size() : first);
}

// For a QoS 1 message this comes with the broker's acknowledgement, which ends the wait in Finish.
// Other messages' ids are ignored.
void CMqttClient::OnPublish(mosquitto*, void* self, int mid, int, const mosquitto_property*)
{
    auto* client = static_cast<CMqttClient*>(self);
    if (mid == client->finishMid)
        client->finishDelivered = true;
}

// Copies everything into an entry of its own, because the library frees the message after the
// callback. When the inbox is full the new message is dropped and the older ones stay.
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
    // The library allocates what it reads from a property and leaves the freeing to the caller; a
    // missing property leaves the pointer null and the entry's field empty.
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
        // Correlation data is binary and may contain zero bytes, so it is copied by length.
        entry.correlation.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    // The operator's reason travels as the user property "reason"; the first one counts.
    bool first = true;
    for (const mosquitto_property* at = properties; at != nullptr; first = false) {
        char* name = nullptr;
        char* value = nullptr;
        // The last argument skips the property the search starts from. It is false on the first
        // pass, so the first property is seen, and true afterwards, or the same pair would be
        // found for ever. A null result ends the loop.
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
