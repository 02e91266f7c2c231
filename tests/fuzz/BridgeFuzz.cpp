// The MQTT bridge (`varno-cli serve`) driven through its real task: the messages a broker hands it
// come from the fuzzer, through a stand-in for the broker client, and the laser is the simulated laser
// on a pseudo-terminal that the session opens as "Simulator", answered between the session's steps on
// this thread (no pacing, no thread), under a session clock that jumps a step at a time. The input is a
// script (FuzzSupport.h): 'M', 'L', 'B' and 'U' publish the body onto set/mode, set/level, set/beam
// and another topic under the bridge's own; 'W' before one of them makes the next retained, 'T' gives
// it the body as its response topic; 'S' lets 1 to 64 steps pass; 'D' takes the broker away and 'C'
// brings it back. Whatever the broker hands over: every command gets exactly one answer on result, an
// answer says ok only for a command the laser acknowledged, nothing is published to a topic with a
// wildcard or, as a response, under the bridges' prefix, and no message grows with what was sent. An
// answer the client refuses while the broker is away counts as given: nothing is kept for later.
#include "FuzzSupport.h"

// The task lives in the bridge's own source, unnamed: it is compiled here as the program compiles it,
// with the stand-in below in place of the libmosquitto client.
#include "FleetBridge.cpp" // NOLINT(bugprone-suspicious-include)

#include "LaserSimulator.h"
#include "link/LinkInterfaces.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

struct Published
{
    std::string topic;
    std::string payload;
    bool response = false;
    bool delivered = true; // false: the broker was away, and the client refused it
};

// What the stand-in client was told and what it hands over, for the one input running.
struct Broker
{
    bool connected = true;
    bool connectedEvent = true;
    std::deque<varno::CMqttClient::Message> inbox;
    std::vector<Published> published;
};
Broker broker;

// Commands beyond these make an input slow without reaching further.
constexpr int MaxRecords = 48;
// A published message holds a reading or an answer: a few hundred bytes, whatever was sent.
constexpr size_t MaxPublished = 4096;

class CFateCount : public CSessionObserver
{
public:
    void OnCommandAnswered(const CCommandAnswer& answer) override
    {
        if (answer.fate == CommandFate::Acknowledged)
            ++acknowledged;
    }
    int acknowledged = 0;
};

} // namespace

namespace varno {

// The broker client's calls the bridge makes, answered from `broker`.
CMqttClient::CMqttClient() = default;
CMqttClient::~CMqttClient() = default;
bool CMqttClient::Start(const Settings&)
{
    started = true;
    return true;
}
int CMqttClient::Socket() const
{
    return -1;
}
bool CMqttClient::WantsWrite() const
{
    return false;
}
void CMqttClient::Service(Clock::time_point) {}
bool CMqttClient::TakeConnectedEvent()
{
    connected = broker.connected;
    const bool event = broker.connectedEvent && broker.connected;
    broker.connectedEvent = false;
    return event;
}
// The stand-in broker is reached or not; it has no causes of failure to tell.
bool CMqttClient::TakeNewFailure(std::string&)
{
    return false;
}
bool CMqttClient::TakeMessage(Message& message)
{
    connected = broker.connected;
    if (!broker.connected || broker.inbox.empty())
        return false;
    message = std::move(broker.inbox.front());
    broker.inbox.pop_front();
    return true;
}
bool CMqttClient::Publish(const std::string& topic, const std::string& payload, bool, int)
{
    broker.published.push_back({topic, payload, false, broker.connected});
    published += broker.connected ? 1 : 0;
    return broker.connected;
}
bool CMqttClient::PublishResponse(const std::string& topic, const std::string& payload, const std::string&)
{
    broker.published.push_back({topic, payload, true, broker.connected});
    return broker.connected;
}
void CMqttClient::Finish(const std::string& topic, const std::string& payload, bool retain,
                         std::chrono::milliseconds)
{
    Publish(topic, payload, retain, 1);
}

} // namespace varno

namespace {

class CJumpingClock : public CSessionClock
{
public:
    long long NowMs() const override { return now; }
    long long now = 0;
};

// The simulated laser behind a pseudo-terminal of this thread's: what the session wrote is handed to
// the laser between two steps, and its answer is there for the session's next read.
class CSteppedLaser : public CPortProvider
{
public:
    CSteppedLaser()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname(master) == nullptr)
            varno::fuzz::Fail("no pseudo-terminal", __FILE__, __LINE__);
        slavePath = ::ptsname(master);
    }
    ~CSteppedLaser() override { ::close(master); }
    CSteppedLaser(const CSteppedLaser&) = delete;
    CSteppedLaser& operator=(const CSteppedLaser&) = delete;

    bool DevicePathFor(const std::string& portName, std::string& devicePath) override
    {
        if (portName != PortName)
            return false;
        devicePath = slavePath;
        return true;
    }

    void Exchange(int elapsedMs)
    {
        char buffer[512];
        for (ssize_t count; (count = ::read(master, buffer, sizeof buffer)) > 0;)
            laser.Feed(buffer, static_cast<int>(count));
        laser.Advance(elapsedMs);
        const std::string output = laser.TakeOutput();
        if (!output.empty() && ::write(master, output.data(), output.size()) < 0) {
            // Nobody has the line open: the laser's words go nowhere, as on a cable pulled out.
        }
    }

    static constexpr const char* PortName = "Simulator";
    CLaserSimulator laser;

private:
    int master = -1;
    std::string slavePath;
};

// One step of the front ends' loop, after the laser has answered what it was sent.
void Turn(CLaserSession& session, CJumpingClock& clock, varno::CSessionTask& task, CSteppedLaser& laser)
{
    laser.Exchange(CLaserSession::StepMs);
    clock.now += CLaserSession::StepMs;
    session.InputReady(clock.now);
    session.Advance(clock.now);
    task.OnTurn(clock.now);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    broker = Broker{};
    varno::CliOptions options;
    options.command = varno::CliCommand::Serve;
    options.port = CSteppedLaser::PortName;
    options.mqttHost = "broker";
    options.id = "lab1";
    options.allowControl = true;
    options.timeoutSeconds = 2;

    CJumpingClock clock;
    CLaserSession session;
    auto provider = std::make_unique<CSteppedLaser>();
    CSteppedLaser& simulator = *provider;
    session.SetSimulator(std::move(provider));
    session.SetTimeSource(&clock);
    CFateCount fates;
    session.AddObserver(&fates);
    varno::CMqttClient mqtt;
    mqtt.Start({});
    varno::CBridgeTask task(session, options, &mqtt);
    task.OnStart(clock.now);
    // Connected and in remote mode, as the bridge mostly is when a command comes.
    for (int step = 0; step < 100 && session.State() != ConnectionState::Connected; ++step)
        Turn(session, clock, task, simulator);

    const std::string base = "varno/lab1/";
    int commands = 0;
    bool retained = false;
    std::string responseTopic;
    varno::fuzz::CRecordReader script(varno::fuzz::AsText(data, size), 300);
    char operation = 0;
    std::string_view body;
    for (int records = 0; records < MaxRecords && script.Next(operation, body); ++records) {
        std::string text(body);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const char* topic = operation == 'M'   ? "set/mode"
                            : operation == 'L' ? "set/level"
                            : operation == 'B' ? "set/beam"
                            : operation == 'U' ? "set/other"
                                               : nullptr;
        if (topic != nullptr) {
            varno::CMqttClient::Message message;
            message.topic = base + topic;
            message.payload = text;
            message.retained = retained;
            message.responseTopic = responseTopic;
            message.correlation = "c" + std::to_string(commands);
            retained = false;
            responseTopic.clear();
            // Handed over only while connected, as a broker does.
            if (broker.connected) {
                broker.inbox.push_back(std::move(message));
                ++commands;
            }
        } else if (operation == 'W') {
            retained = true;
        } else if (operation == 'T') {
            responseTopic = text;
        } else if (operation == 'S') {
            const int steps = 1 + (text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 64);
            for (int step = 0; step < steps; ++step)
                Turn(session, clock, task, simulator);
        } else if (operation == 'D') {
            broker.connected = false;
        } else if (operation == 'C') {
            broker.connected = true;
            broker.connectedEvent = true;
        }
        Turn(session, clock, task, simulator);
    }
    // Every command's wait ends.
    broker.connected = true;
    const int drainSteps = static_cast<int>(options.timeoutSeconds * 1000) / CLaserSession::StepMs + 10;
    for (int step = 0; step < drainSteps; ++step)
        Turn(session, clock, task, simulator);

    int answers = 0, ok = 0;
    for (const Published& message : broker.published) {
        FUZZ_CHECK(message.topic.find_first_of("+#") == std::string::npos);
        FUZZ_CHECK(message.payload.size() <= MaxPublished);
        if (message.response) {
            FUZZ_CHECK(message.topic.rfind(options.topicPrefix + "/", 0) != 0);
            continue;
        }
        if (message.topic != base + "result")
            continue;
        ++answers;
        const nlohmann::json answer = nlohmann::json::parse(message.payload, nullptr, false);
        FUZZ_CHECK(answer.is_object() && answer.contains("ok") && answer["ok"].is_boolean());
        if (answer["ok"].get<bool>())
            ++ok;
    }
    FUZZ_CHECK(answers == commands);
    FUZZ_CHECK(ok <= fates.acknowledged);

    // A clean end, as the loop makes it: the laser leaves remote mode within the session's 5 s.
    session.Close();
    for (int step = 0;
         step < CLaserSession::CloseDeadlineMs / CLaserSession::StepMs + 2 && !session.IsClosed(); ++step)
        Turn(session, clock, task, simulator);
    FUZZ_CHECK(session.IsClosed());
    task.Close();
    session.RemoveObserver(&fates);
    return 0;
}
