// `serve`: the laser session published to an MQTT broker with set commands taken from it, and the line
// gateway for programs written for the serial laser.
#include "FleetBridge.h"

#include "CliSession.h"
#include "LineGateway.h"
#include "MqttClient.h"
#include "link/ProtocolText.h"
#include "recording/ReadingCsv.h"
#include "recording/TrendLog.h"
#include "session/StopSignals.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

namespace varno {

namespace {

// Commands waiting for the laser's answer at once; more are answered "busy".
constexpr size_t MaxPendingCommands = 8;
// A command's payload is a word or two ("FIXED confirm", "40"); a larger one is refused unread, so that
// nobody can make the bridge hold or echo megabytes. Correlation data is handed back, so it is bounded too.
constexpr size_t MaxCommandPayload = 256;
constexpr size_t MaxCorrelation = 256;

// Unique per prefix and id: two bridges with one id under two prefixes must not take each other's
// connection. The usual prefix keeps the short form.
std::string BridgeClientId(const CliOptions& options)
{
    return "varno-" + (options.topicPrefix == "varno" ? std::string() : options.topicPrefix + "/") +
           options.id;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

class CBridgeTask : public CSessionTask
{
public:
    // mqtt: null when serving only the line gateway.
    CBridgeTask(CLaserSession& session, const CliOptions& options, CMqttClient* mqtt)
        : CSessionTask(session, options), mqtt(mqtt), base(options.topicPrefix + "/" + options.id + "/")
    {
        // A laser that is absent at the start is waited for, as the window waits for it.
        failOnPort = false;
    }

    std::string Topic(const char* name) const { return base + name; }

    void Begin(long long now) override
    {
        nowMs = now;
        if (!options.recordFile.empty() &&
            !log.recorder.Open(options.recordFile, CReadingRecorder::OpenMode::CreateNew)) {
            Fail(ExitUsage, log.recorder.lastError);
            return;
        }
        if (!options.recordDir.empty() && !log.recorder.OpenDaily(options.recordDir, WallClockMs())) {
            Fail(ExitUsage, log.recorder.lastError);
            return;
        }
        session.OpenPort(options.port);
    }

    void OnStop(int) override { Finish(ExitDone); }

    void OnAdvance(long long now) override
    {
        nowMs = now;
        if (mqtt == nullptr)
            return;
        if (mqtt->IsRefused()) {
            Fail(ExitPortFailed, "the MQTT broker refused the connection: " + mqtt->LastError());
            return;
        }
        if (brokerUp && !mqtt->IsConnected())
            std::fprintf(stderr, "varno-cli: lost the MQTT broker (%s); trying again\n",
                         mqtt->LastError().c_str());
        brokerUp = mqtt->IsConnected();
        if (mqtt->TakeConnectedEvent()) {
            std::fprintf(stderr, "varno-cli: connected to the MQTT broker %s:%d\n", options.mqttHost.c_str(),
                         options.mqttPort);
            mqtt->Publish(Topic("online"), "online", true, 1);
            PublishState();
        }
        CMqttClient::Message message;
        while (mqtt->TakeMessage(message))
            OnCommand(message);
        for (auto it = pending.begin(); it != pending.end();) {
            if (now >= it->deadlineMs) {
                Answer(*it, false, "no answer");
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }

    long long NextDueMs() const override
    {
        long long due = -1;
        for (const Pending& command : pending)
            due = due < 0 ? command.deadlineMs : std::min(due, command.deadlineMs);
        return due;
    }

    void OnSessionEvent(const CSessionEventInfo& event) override
    {
        CSessionTask::OnSessionEvent(event);
        switch (event.kind) {
        case SessionEvent::Connected:
            PublishEvent("connected", session.PortName());
            PublishState();
            break;
        case SessionEvent::Lost:
            PublishEvent("lost", event.text);
            PublishState();
            FailPending("laser lost");
            break;
        case SessionEvent::PortFailed:
            // A port that stays absent fails every 3 s; its first failure is the news.
            if (event.text + event.detail != lastPortFailure) {
                lastPortFailure = event.text + event.detail;
                PublishEvent("lost", reason);
                PublishState();
            }
            break;
        case SessionEvent::PortOpened:
            lastPortFailure.clear();
            break;
        case SessionEvent::TimerFired:
            PublishEvent("timer", "Timer " + std::to_string(event.number) + " active!");
            break;
        default:
            break;
        }
    }

    void OnModelChanged(unsigned parts) override
    {
        if ((parts & CLaserModel::Errors) == 0)
            return;
        // Errors and the warning as they appear; one that stays is not news again.
        const std::vector<std::string> active = ActiveErrorTexts(session.Model());
        for (const std::string& text : active) {
            if (std::find(reportedErrors.begin(), reportedErrors.end(), text) == reportedErrors.end())
                PublishEvent("error", text);
        }
        reportedErrors = active;
        const bool warning = session.Model().errorSummary.warning;
        if (warning && !warningReported)
            PublishEvent("warning", "Warning");
        warningReported = warning;
    }

    void OnStatusRead() override
    {
        const CliReading reading = Reading();
        if (log.recorder.IsOpen() && !log.AddReading(reading.snapshot))
            std::fprintf(stderr, "varno-cli: recording stopped: %s\n", log.recorder.lastError.c_str());
        if (mqtt == nullptr)
            return;
        const std::string json = JsonText(ReadingJson(reading));
        mqtt->Publish(Topic("state"), json, true);
        mqtt->Publish(Topic("reading"), json, false);
    }

    void OnOutage(const std::string& why) override
    {
        if (log.recorder.IsOpen())
            log.AddOutage(WallClockMs(), why);
        PublishEvent("outage", why);
        PublishState();
    }

    void OnCommandAnswered(const CCommandAnswer& answer) override
    {
        const auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& command) {
            return command.command.ticket == answer.ticket;
        });
        if (it == pending.end())
            return;
        const bool accepted = answer.fate == CommandFate::Acknowledged;
        Answer(*it, accepted,
               answer.fate == CommandFate::Refused      ? std::string("laser refused")
               : answer.fate == CommandFate::Superseded ? std::string("superseded")
                                                        : FateReason(answer));
        pending.erase(it);
    }

    // The last word on the broker at a clean end: not connected, and offline.
    void Close()
    {
        reason = "Closed";
        if (mqtt == nullptr)
            return;
        PublishState();
        mqtt->Finish(Topic("online"), "offline", true, std::chrono::milliseconds(2000));
    }

private:
    struct Pending
    {
        SetCommand command;
        long long deadlineMs = 0;
        std::string responseTopic;
        std::string correlation;
    };

    void PublishState()
    {
        if (mqtt != nullptr)
            mqtt->Publish(Topic("state"), JsonText(ReadingJson(Reading())), true);
    }

    void PublishEvent(const char* kind, const std::string& text)
    {
        if (mqtt == nullptr)
            return;
        const nlohmann::ordered_json event = {
            {"time", FormatLocalIsoTime(WallClockMs())}, {"kind", kind}, {"text", text}};
        mqtt->Publish(Topic("event"), JsonText(event), false);
    }

    void Answer(const Pending& command, bool ok, const std::string& why)
    {
        nlohmann::ordered_json answer = {
            {"command", command.command.topic}, {"value", command.command.value}, {"ok", ok}};
        if (!ok)
            answer["reason"] = why;
        const std::string payload = JsonText(answer);
        mqtt->Publish(Topic("result"), payload, false, 1);
        if (!command.responseTopic.empty())
            mqtt->PublishResponse(command.responseTopic, payload, command.correlation);
    }

    void FailPending(const std::string& why)
    {
        for (const Pending& command : pending)
            Answer(command, false, why);
        pending.clear();
    }

    void OnCommand(const CMqttClient::Message& message)
    {
        Pending command;
        command.command.topic = message.topic.substr(std::min(base.size(), message.topic.size()));
        command.correlation = message.correlation.substr(0, MaxCorrelation);
        command.deadlineMs = nowMs + static_cast<long long>(options.timeoutSeconds * 1000);
        // The answer goes to a response topic only where it cannot pose as one of a bridge's own
        // topics (this one's or another's under the same prefix, which would take it as a command).
        std::string responseRefusal;
        if (!message.responseTopic.empty()) {
            if (message.responseTopic.find_first_of("+#") != std::string::npos)
                responseRefusal = "response topic not allowed: wildcards";
            else if (message.responseTopic.rfind(options.topicPrefix + "/", 0) == 0)
                responseRefusal = "response topic not allowed: under " + options.topicPrefix + "/";
            else if (!options.responsePrefix.empty() &&
                     message.responseTopic.rfind(options.responsePrefix, 0) != 0)
                responseRefusal = "response topic not allowed: not under " + options.responsePrefix;
            else
                command.responseTopic = message.responseTopic;
        }
        if (message.payload.size() > MaxCommandPayload) {
            Answer(command, false, "payload too large");
            return;
        }
        command.command.value = Trimmed(message.payload);
        if (!responseRefusal.empty()) {
            Answer(command, false, responseRefusal);
            return;
        }
        // A retained command stays on the broker and would run again for whoever subscribes next:
        // a command is an act of the moment, never a standing order.
        if (message.retained) {
            Answer(command, false, "retained commands are not taken");
            return;
        }
        if (!options.allowControl) {
            Answer(command, false, "control not allowed");
            return;
        }
        const std::string what =
            command.command.topic.substr(0, 4) == "set/" ? command.command.topic.substr(4) : "";
        std::string value = command.command.value;
        if (what == "beam") {
            // A steady beam ignores modulation, scan-fail and beam stop: it takes an explicit confirmation.
            if (value == "FIXED") {
                Answer(command, false, "bad value: FIXED needs the payload 'FIXED confirm'");
                return;
            }
            if (value == "FIXED confirm")
                value = "FIXED";
        }
        if (pending.size() >= MaxPendingCommands) {
            Answer(command, false, "busy");
            return;
        }
        std::string why;
        SetCommand sent;
        // The bridge's own broker identity is all MQTT says of who published the command.
        const CLaserSession::COriginScope origin(
            session,
            {"mqtt", (options.mqttUser.empty() ? "" : options.mqttUser + " ") + BridgeClientId(options),
             message.reason});
        if (!SendSetCommand(session, what.empty() ? command.command.topic : what, value, sent, why)) {
            Answer(command, false, why);
            return;
        }
        command.command.wire = sent.wire;
        command.command.ticket = sent.ticket;
        pending.push_back(std::move(command));
    }

    CMqttClient* mqtt;
    const std::string base;
    CTrendLog log;
    std::vector<Pending> pending;
    std::vector<std::string> reportedErrors;
    bool warningReported = false;
    bool brokerUp = false;
    std::string lastPortFailure;
};

// The broker client in the loop: its socket watched beside the port, served every turn before the
// bridge takes its messages, and woken for its next connection attempt.
class CMqttParticipant : public CLoopParticipant
{
public:
    CMqttParticipant(CMqttClient& mqtt, const CFrontEndLoop& loop) : mqtt(mqtt), loop(loop) {}

    void Watch(std::vector<pollfd>& descriptors) override
    {
        if (const int socket = mqtt.Socket(); socket >= 0)
            descriptors.push_back(
                {socket, static_cast<short>(POLLIN | (mqtt.WantsWrite() ? POLLOUT : 0)), 0});
    }
    void OnTurn(long long) override { mqtt.Service(CMqttClient::Clock::now()); }
    long long NextDueMs() const override
    {
        if (mqtt.IsConnected() || mqtt.Socket() >= 0)
            return -1;
        const auto untilAttempt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      mqtt.NextAttempt() - CMqttClient::Clock::now())
                                      .count();
        return loop.NowMs() + std::max<long long>(0, untilAttempt);
    }

private:
    CMqttClient& mqtt;
    const CFrontEndLoop& loop;
};

bool ReadPassword(const std::string& path, std::string& password)
{
    std::ifstream file(path);
    if (!file || !std::getline(file, password))
        return false;
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return true;
}

} // namespace

int RunBridge(CLaserSession& session, const CliOptions& options, CStopSignals& stop)
{
    std::unique_ptr<CLineGateway> gateway;
    if (options.linePort >= 0) {
        gateway = std::make_unique<CLineGateway>(
            session, CLineGateway::Settings{options.lineListen, options.linePort, options.allowControl});
        std::string error;
        if (!gateway->Listen(error)) {
            std::fprintf(stderr, "varno-cli: %s\n", error.c_str());
            return ExitUsage;
        }
        std::fprintf(stderr, "varno-cli: line gateway on %s port %d\n", options.lineListen.c_str(),
                     gateway->Port());
    }
    CFrontEndLoop loop(session, stop);
    if (options.mqttHost.empty()) {
        CBridgeTask task(session, options, nullptr);
        loop.Add(gateway.get());
        loop.Add(&task);
        loop.Run();
        task.Close();
        return task.exitStatus;
    }
    CMqttClient::Settings settings;
    settings.host = options.mqttHost;
    settings.port = options.mqttPort;
    settings.clientId = BridgeClientId(options);
    settings.user = options.mqttUser;
    settings.tlsCaFile = options.mqttTlsCa;
    settings.willTopic = options.topicPrefix + "/" + options.id + "/online";
    settings.willPayload = "offline";
    // Empty: the service's stand-in credential, when the password file it names is missing.
    if (!options.mqttPasswordFile.empty() &&
        (!ReadPassword(options.mqttPasswordFile, settings.password) || settings.password.empty())) {
        std::fprintf(stderr, "varno-cli: cannot read a password from the file %s\n",
                     options.mqttPasswordFile.c_str());
        return ExitUsage;
    }
    CMqttClient mqtt;
    mqtt.SubscribeOnConnect(options.topicPrefix + "/" + options.id + "/set/+");
    if (!mqtt.Start(settings)) {
        std::fprintf(stderr, "varno-cli: %s\n", mqtt.LastError().c_str());
        return ExitUsage;
    }
    CBridgeTask task(session, options, &mqtt);
    CMqttParticipant broker(mqtt, loop);
    loop.Add(&broker);
    loop.Add(gateway.get());
    loop.Add(&task);
    loop.Run();
    task.Close();
    return task.exitStatus;
}

} // namespace varno
