// `serve`: the laser session published to an MQTT broker with set commands taken from it, the line
// gateway for programs written for the serial laser, and metrics for Prometheus.
#include "FleetBridge.h"

#include "CliSession.h"
#include "LineGateway.h"
#include "Metrics.h"
#include "MqttClient.h"
#include "link/ProtocolText.h"
#include "recording/ReadingCsv.h"
#include "recording/TrendLog.h"
#include "session/StopSignals.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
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
// Told to the broker as the largest packet the bridge takes: it drops larger messages instead of handing
// them over, so even the payload refused above never reaches the bridge's memory beyond this. A command
// with its topic, response topic, correlation data and reason fits well within it.
constexpr std::uint32_t MaxPacketFromBroker = 4096;

// Unique per prefix and id: two bridges with one id under two prefixes must not take each other's
// connection. The usual prefix keeps the short form.
std::string BridgeClientId(const CliOptions& options)
{
    return "varno-" + (options.topicPrefix == "varno" ? std::string() : options.topicPrefix + "/") +
           options.id;
}

// ---- Home Assistant's MQTT discovery --------------------------------------------------------------

struct DiscoveryConfig
{
    std::string topic;
    std::string payload;
};

// What a reading's name says of its value, by the unit at its end (the readings name their units).
struct UnitSuffix
{
    const char* suffix;
    const char* unit;
    const char* deviceClass; // null: none
};
constexpr UnitSuffix kUnitSuffixes[] = {
    {"_W", "W", "power"},       {"_A", "A", "current"},
    {"_V", "V", "voltage"},     {"_C", "\u00b0C", "temperature"},
    {"_percent", "%", nullptr},
};

// Discovery's node and object ids take letters, digits, '_' and '-' only.
std::string DiscoveryId(const std::string& text)
{
    std::string id = text;
    for (char& c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            c = '_';
    }
    return id;
}

// "heat_sink" is "Heat sink", "nlo" is "NLO".
std::string DiscoveryName(const std::string& key)
{
    std::string name = key.rfind("nlo", 0) == 0 ? "NLO" + key.substr(3) : key;
    std::replace(name.begin(), name.end(), '_', ' ');
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// The retained configs that make the laser's readings, mode and connection appear in Home Assistant
// without hand configuration: a sensor for each reading with a unit in its name, one for the mode, and
// binary sensors for the bridge (its online topic) and the laser's connection. Built from the names of
// the state's own object, so a reading added or renamed there is discovered as it is.
std::vector<DiscoveryConfig> HomeAssistantConfigs(const CliOptions& options)
{
    const std::string base = options.topicPrefix + "/" + options.id + "/";
    const std::string node = DiscoveryId(options.topicPrefix + "_" + options.id);
    const nlohmann::ordered_json device = {{"identifiers", {node}},
                                           {"name", "VARNO " + options.id},
                                           {"manufacturer", "Kandrel"},
                                           {"model", "VARNO"}};
    const auto entity = [&](const std::string& key, const std::string& name) {
        return nlohmann::ordered_json{{"name", name},
                                      {"unique_id", node + "_" + DiscoveryId(key)},
                                      {"state_topic", base + "state"},
                                      {"availability_topic", base + "online"},
                                      {"payload_available", "online"},
                                      {"payload_not_available", "offline"},
                                      {"device", device}};
    };
    std::vector<DiscoveryConfig> configs;
    const auto add = [&](const char* component, const std::string& key,
                         const nlohmann::ordered_json& config) {
        configs.push_back(
            {"homeassistant/" + std::string(component) + "/" + node + "/" + DiscoveryId(key) + "/config",
             JsonText(config)});
    };
    const nlohmann::ordered_json state = ReadingJson(CliReading{});
    for (const auto& [key, value] : state.items()) {
        for (const UnitSuffix& unit : kUnitSuffixes) {
            const size_t length = std::strlen(unit.suffix);
            if (key.size() <= length || key.compare(key.size() - length, length, unit.suffix) != 0)
                continue;
            nlohmann::ordered_json config = entity(key, DiscoveryName(key.substr(0, key.size() - length)));
            // A value the laser did not send is null, which Home Assistant shows as unknown.
            config["value_template"] = "{{ value_json." + key + " }}";
            config["unit_of_measurement"] = unit.unit;
            if (unit.deviceClass != nullptr)
                config["device_class"] = unit.deviceClass;
            config["state_class"] = "measurement";
            add("sensor", key, config);
            break;
        }
    }
    nlohmann::ordered_json mode = entity("mode", "Mode");
    mode["value_template"] = "{{ value_json.mode }}";
    mode["icon"] = "mdi:laser-pointer";
    add("sensor", "mode", mode);
    nlohmann::ordered_json laser = entity("connected", "Laser connected");
    laser["value_template"] = "{{ 'ON' if value_json.connected else 'OFF' }}";
    laser["device_class"] = "connectivity";
    add("binary_sensor", "connected", laser);
    // The bridge itself: its own online topic, the broker's last will when it dies.
    nlohmann::ordered_json bridge = {
        {"name", "Bridge"},       {"unique_id", node + "_online"}, {"state_topic", base + "online"},
        {"payload_on", "online"}, {"payload_off", "offline"},      {"device_class", "connectivity"},
        {"device", device}};
    add("binary_sensor", "online", bridge);
    return configs;
}

// The early return matters: substr with npos as its start would throw. For " RUN\n" the first kept
// index is 1 and the last 3, which gives "RUN".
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
        : CSessionTask(session, options), mqtt(mqtt), base(options.topicPrefix + "/" + options.id + "/"),
          discovery(options.haDiscovery ? HomeAssistantConfigs(options) : std::vector<DiscoveryConfig>())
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

    // Being stopped is the normal end of the bridge, so the signal does not show in the exit
    // status.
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
        if (std::string failure; mqtt->TakeNewFailure(failure))
            std::fprintf(stderr, "varno-cli: cannot connect to the MQTT broker %s:%d: %s; trying again\n",
                         options.mqttHost.c_str(), options.mqttPort, failure.c_str());
        brokerUp = mqtt->IsConnected();
        if (mqtt->TakeConnectedEvent()) {
            std::fprintf(stderr, "varno-cli: connected to the MQTT broker %s:%d\n", options.mqttHost.c_str(),
                         options.mqttPort);
            // The entities before their values: Home Assistant subscribes to a state topic as it learns it.
            for (const DiscoveryConfig& config : discovery)
                mqtt->Publish(config.topic, config.payload, true, 1);
            mqtt->Publish(Topic("online"), "online", true, 1);
            PublishState();
            PublishAlarms();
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

    // The earliest deadline counts: 15000 and 12000 give 12000. With nothing pending it is -1,
    // which the loop ignores.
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
            lostPublished = outagePublished = false;
            PublishEvent("connected", session.PortName());
            PublishState();
            break;
        case SessionEvent::Lost:
            // A silent laser is lost again at every attempt to reach it (every 3 s): one outage is one event.
            if (!lostPublished)
                PublishEvent("lost", event.text);
            lostPublished = true;
            PublishState();
            FailPending("laser lost");
            break;
        case SessionEvent::PortFailed:
            // A port that stays absent fails every 3 s; its first failure is the news.
            if (!lostPublished)
                PublishEvent("lost", reason);
            lostPublished = true;
            if (event.text + event.detail != lastPortFailure) {
                lastPortFailure = event.text + event.detail;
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
        // Errors and the warning as they appear and as they clear; one that stays is not news again.
        const std::vector<std::string> active = ActiveErrorTexts(session.Model());
        for (const std::string& text : active) {
            if (std::find(reportedErrors.begin(), reportedErrors.end(), text) == reportedErrors.end())
                PublishEvent("error", text);
        }
        for (const std::string& text : reportedErrors) {
            if (std::find(active.begin(), active.end(), text) == active.end())
                PublishEvent("error_cleared", text);
        }
        reportedErrors = active;
        const bool warning = session.Model().errorSummary.warning;
        if (warning != warningReported)
            PublishEvent(warning ? "warning" : "warning_cleared", "Warning");
        warningReported = warning;
    }

    void OnStatusRead() override
    {
        TakeHeldCommands();
        const CliReading reading = Reading();
        if (log.recorder.IsOpen() && !log.AddReading(reading.snapshot))
            std::fprintf(stderr, "varno-cli: recording stopped: %s\n", log.recorder.lastError.c_str());
        if (mqtt == nullptr)
            return;
        const std::string json = JsonText(ReadingJson(reading));
        mqtt->Publish(Topic("state"), json, true);
        mqtt->Publish(Topic("reading"), json, false);
    }

    void OnAlarmChanged(const AlarmChange& change) override
    {
        if (log.recorder.IsOpen() && !log.AddEvent(WallClockMs(), AlarmChangeText(change)))
            std::fprintf(stderr, "varno-cli: recording stopped: %s\n", log.recorder.lastError.c_str());
        if (mqtt == nullptr)
            return;
        nlohmann::ordered_json event = {
            {"time", FormatLocalIsoTime(WallClockMs())},
            {"kind", "alarm"},
            {"text", AlarmChangeText(change)},
            {"name", change.name},
            {"state", AlarmTransitionName(change.transition)},
            {"value", change.value ? nlohmann::ordered_json(*change.value) : nlohmann::ordered_json()},
            {"level", change.level}};
        if (!change.who.empty())
            event["who"] = change.who;
        mqtt->Publish(Topic("event"), JsonText(event), false);
        PublishAlarms();
    }

    void OnOutage(const std::string& why) override
    {
        if (log.recorder.IsOpen())
            log.AddOutage(WallClockMs(), why);
        if (!outagePublished)
            PublishEvent("outage", why);
        outagePublished = true;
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
        // A laser that is gone for good leaves no entities behind; in order, before the last word.
        for (const DiscoveryConfig& config : discovery)
            mqtt->Publish(config.topic, "", true, 1);
        mqtt->Finish(Topic("online"), "offline", true, std::chrono::milliseconds(2000));
    }

private:
    // What is needed to answer a command later. deadlineMs is on the loop's clock; an empty
    // responseTopic means that the sender asked for no direct reply.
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

    // The alarms not back to normal, retained: whoever subscribes learns what waits to be seen.
    void PublishAlarms()
    {
        if (mqtt != nullptr)
            mqtt->Publish(Topic("alarms"), JsonText(AlarmsJson(session.Alarms().Listed())), true, 1);
    }

    // Every event goes out here (QoS 1: an alarm system must not miss one).
    void PublishEvent(const char* kind, const std::string& text)
    {
        if (mqtt == nullptr)
            return;
        const nlohmann::ordered_json event = {
            {"time", FormatLocalIsoTime(WallClockMs())}, {"kind", kind}, {"text", text}};
        mqtt->Publish(Topic("event"), JsonText(event), false, 1);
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
        // Not connected any more: each held command is answered as it would be now.
        TakeHeldCommands();
    }

    void TakeHeldCommands()
    {
        std::vector<CMqttClient::Message> held;
        held.swap(heldForReading);
        for (const CMqttClient::Message& message : held)
            OnCommand(message);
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
        // The bridge's own broker identity is all MQTT says of who published the command.
        const std::string who =
            (options.mqttUser.empty() ? "" : options.mqttUser + " ") + BridgeClientId(options);
        // Acknowledging an alarm changes nothing on the laser: taken without --allow-control, and
        // recorded with who.
        if (command.command.topic == "set/ack") {
            const CLaserSession::COriginScope origin(session, {"mqtt", who, message.reason});
            if (command.command.value.empty())
                Answer(command, false, "bad value: an alarm's name or all");
            else if (session.AcknowledgeAlarm(command.command.value))
                Answer(command, true, {});
            else
                Answer(command, false, session.LastRefusal());
            return;
        }
        if (!options.allowControl) {
            Answer(command, false, "control not allowed");
            return;
        }
        const std::string what =
            command.command.topic.substr(0, 4) == "set/" ? command.command.topic.substr(4) : "";
        std::string value = SetValueWord(command.command.value);
        // "RUN confirm", "TEST confirm", "FIXED confirm": the sender means the laser to emit.
        bool confirmed = false;
        if ((what == "mode" && (value == "RUN CONFIRM" || value == "TEST CONFIRM")) ||
            (what == "beam" && value == "FIXED CONFIRM")) {
            value = value.substr(0, value.find(' '));
            confirmed = true;
        } else if (what == "beam" && value == "FIXED") {
            // A steady beam ignores modulation, scan-fail and beam stop: it takes an explicit confirmation.
            Answer(command, false, "bad value: FIXED needs the payload 'FIXED confirm'");
            return;
        }
        if (pending.size() + heldForReading.size() >= MaxPendingCommands) {
            Answer(command, false, "busy");
            return;
        }
        std::string why;
        SetCommand sent;
        const CLaserSession::COriginScope origin(session, {"mqtt", who, message.reason, confirmed});
        if (!SendSetCommand(session, what.empty() ? command.command.topic : what, value, sent, why)) {
            // Connected, but the first reading (or the version a level's command depends on) is still
            // on its way: the command is taken then, as a client that waited for "connected" expects.
            if (session.IsConnected() && (!session.Model().hasStatus || !session.Model().hasVersion) &&
                heldForReading.size() < MaxPendingCommands) {
                heldForReading.push_back(message);
                return;
            }
            if (why == EmissionUnconfirmedText)
                why += ": send '" + value + " confirm'";
            Answer(command, false, why);
            return;
        }
        command.command.wire = sent.wire;
        command.command.ticket = sent.ticket;
        pending.push_back(std::move(command));
    }

    CMqttClient* mqtt;
    const std::string base;
    const std::vector<DiscoveryConfig> discovery;
    CTrendLog log;
    std::vector<Pending> pending;
    // Commands that came between the connection and its first reading.
    std::vector<CMqttClient::Message> heldForReading;
    std::vector<std::string> reportedErrors;
    bool warningReported = false;
    // What the laser's current outage has published, from its loss until it is connected again.
    bool lostPublished = false;
    bool outagePublished = false;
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

// Only the first line counts, and a trailing '\r' from a CRLF file is removed. An empty file
// fails, while a blank first line is an empty password.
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
            session, CLineGateway::Settings{options.lineListen, options.linePort, options.allowControl,
                                            options.allowEmission});
        std::string error;
        if (!gateway->Listen(error)) {
            std::fprintf(stderr, "varno-cli: %s\n", error.c_str());
            return ExitUsage;
        }
        std::fprintf(stderr, "varno-cli: line gateway on %s port %d\n", options.lineListen.c_str(),
                     gateway->Port());
    }
    std::unique_ptr<CMetrics> metrics;
    if (options.metricsPort >= 0) {
        metrics = std::make_unique<CMetrics>(
            session, CMetrics::Settings{options.metricsAddress, options.metricsPort, VARNO_VERSION});
        std::string error;
        if (!metrics->Listen(error)) {
            std::fprintf(stderr, "varno-cli: %s\n", error.c_str());
            return ExitUsage;
        }
        std::fprintf(stderr, "varno-cli: metrics on http://%s:%d/metrics\n", options.metricsAddress.c_str(),
                     metrics->Port());
    }
    CFrontEndLoop loop(session, stop);
    if (options.mqttHost.empty()) {
        CBridgeTask task(session, options, nullptr);
        loop.Add(gateway.get());
        loop.Add(&task);
        loop.Add(metrics.get());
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
    settings.maximumPacketSize = MaxPacketFromBroker;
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
    loop.Add(metrics.get());
    loop.Run();
    task.Close();
    return task.exitStatus;
}

} // namespace varno
