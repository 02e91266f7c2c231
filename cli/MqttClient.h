#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace varno {

// A reconnection wait drawn from [delay / 2, delay] by `random`: a hundred clients that lost one broker
// at once do not all come back in the same millisecond.
std::chrono::milliseconds JitteredDelay(std::chrono::milliseconds delay, std::uint32_t random);

// One MQTT 5 client on libmosquitto, driven from the program's own poll loop: poll Socket() for reading
// (and for writing while WantsWrite()), then call Service. Only a connection attempt runs on a thread of
// its own, since resolving the name and the TCP connect block (for minutes on a host that drops the
// connection request). It reconnects by itself with a backoff from 1 s up to 30 s, with jitter; a broker
// that refuses the connection (a wrong password, not authorised) is final.
class CMqttClient
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds FirstRetry{1};
    static constexpr std::chrono::seconds LongestRetry{30};
    // Messages from the broker wait here for the owner; beyond this, newer ones are dropped.
    static constexpr size_t MaxInbox = 64;

    struct Settings
    {
        std::string host;
        int port = 1883;
        std::string clientId;
        std::string user;
        std::string password;
        std::string tlsCaFile; // empty: plain TCP
        std::string willTopic; // empty: no last will
        std::string willPayload;
        int keepAliveSeconds = 30;
        // MQTT 5 Maximum Packet Size told to the broker, which then drops larger messages instead of
        // sending them; 0 for no limit.
        std::uint32_t maximumPacketSize = 0;
    };

    struct Message
    {
        std::string topic;
        std::string payload;
        std::string responseTopic; // MQTT 5: where the sender wants the answer; empty if none
        std::string correlation;   // MQTT 5: handed back unchanged with the answer
        bool retained = false;     // published with the retain flag: the broker keeps it for others
        std::string reason;        // MQTT 5 user property "reason": the operator's reason, if given
    };

    CMqttClient();
    ~CMqttClient();
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    // Sets up the session and starts connecting; false with LastError when the settings cannot be used
    // (a CA file that cannot be read). A broker that cannot be reached yet is not a failure.
    bool Start(const Settings& settings);
    // Topic filters subscribed after every (re)connection. The broker never hands them a retained
    // message, neither at subscribing nor at a reconnection, and passes each message's retain flag on
    // as it was published (Message::retained).
    void SubscribeOnConnect(const std::string& filter) { subscriptions.push_back(filter); }

    // What to poll for reading: the broker's socket, or while an attempt runs, the attempt's wake-up.
    int Socket() const;
    bool WantsWrite() const;
    // Reads and writes what is ready, keeps the connection alive and reconnects when due. Call it when
    // the socket is ready and at least once a second.
    void Service(Clock::time_point now);
    // The time of the next reconnection attempt, or Clock::time_point::max() when none is due.
    Clock::time_point NextAttempt() const
    {
        return connected || refused ? Clock::time_point::max() : retryAt;
    }

    bool IsConnected() const { return connected; }
    // Set once when a connection came up since the last call: the owner then publishes its state.
    bool TakeConnectedEvent();
    // The broker refused the connection: final, with its reason in LastError.
    bool IsRefused() const { return refused; }
    const std::string& LastError() const { return lastError; }
    // True once for each new reason why attempts to connect fail (closed port, unknown host, TLS), so the
    // owner says it once and not at every retry; a connection that comes up starts the count again.
    bool TakeNewFailure(std::string& reason);
    bool TakeMessage(Message& message);

    // False when not connected: nothing is queued while the broker is away, so nothing grows.
    bool Publish(const std::string& topic, const std::string& payload, bool retain, int qos = 0);
    // An answer to an MQTT 5 request: published to its response topic with its correlation data.
    bool PublishResponse(const std::string& topic, const std::string& payload,
                         const std::string& correlation);
    // Publishes a last message (QoS 1), waits up to `deadline` for the broker to take it, then
    // disconnects cleanly so the last will is not sent.
    void Finish(const std::string& topic, const std::string& payload, bool retain,
                std::chrono::milliseconds deadline);

    // Counts for the owner's diagnostics and the fleet measurement.
    long long published = 0;
    long long connections = 0;
    long long attempts = 0; // connection attempts begun, the first included

private:
    static void OnConnect(mosquitto*, void* self, int reason, int flags, const mosquitto_property*);
    static void OnDisconnect(mosquitto*, void* self, int reason, const mosquitto_property*);
    static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property*);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    void Attempt(Clock::time_point now);
    // The attempt's thread has ended: its result, and the session is the loop's again.
    void EndAttempt(Clock::time_point now);
    void Lost(Clock::time_point now);
    void Failed(const std::string& reason, Clock::time_point now);
    void HandshakeFailed(int reason, Clock::time_point now);

    // What the attempt's thread and the loop share: the thread writes the result, then the wake-up.
    struct AttemptState
    {
        int wake = -1; // eventfd
        int result = 0;
        int error = 0; // errno, or the name lookup's error
        std::atomic<bool> done{false};
        ~AttemptState();
    };

    mosquitto* session = nullptr;
    std::vector<std::string> subscriptions;
    std::deque<Message> inbox;
    bool started = false;
    bool connected = false;
    bool connectedEvent = false;
    bool refused = false;
    bool handshaking = false; // the CONNECT went out; the broker has not answered yet
    int finishMid = -1;
    bool finishDelivered = false;
    // Connections lost within this time of coming up, counted in a row: another client with the id.
    static constexpr std::chrono::seconds ShortConnection{10};
    Clock::time_point connectedAt{};
    int shortConnections = 0;
    Settings settings;
    mosquitto_property* connectProperties = nullptr;
    std::thread attempt;
    std::shared_ptr<AttemptState> attemptState;
    // Set by the handshake's log lines (the TLS library's reason), which may come from the attempt's thread.
    std::mutex logMutex;
    std::string tlsFailure;
    Clock::time_point retryAt{};
    std::chrono::seconds retryDelay = FirstRetry;
    std::minstd_rand jitter;
    std::string lastError;
    std::string toldFailure;
    bool newFailure = false;
};

} // namespace varno
