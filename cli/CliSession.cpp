#include "CliSession.h"

#include "MqttClient.h"
#include "link/ProtocolText.h"
#include "session/StopSignals.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace varno {

namespace {

// A one-shot run ends within --timeout and this much.
constexpr long long RunCloseMs = 1000;
// What the program needs after the session has closed (the station link's threads, the exit).
constexpr long long ExitMarginMs = 200;
// Three traffic steps: "/REMOTE-" is written even when the run's time is up.
constexpr long long MinCloseMs = 3LL * CLaserSession::TrafficStepMs;

} // namespace

std::int64_t WallClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> ActiveErrorTexts(const CLaserModel& model)
{
    std::vector<std::string> texts;
    for (const ErrorDevice& device : model.errors.devices) {
        for (const ErrorEntry& entry : device.entries) {
            if (entry.active && !entry.text.empty())
                texts.push_back(device.label + " " + entry.text);
        }
    }
    return texts;
}

std::vector<CliError> ActiveErrors(const CLaserModel& model)
{
    std::vector<CliError> errors;
    for (const ErrorDevice& device : model.errors.devices) {
        for (const ErrorEntry& entry : device.entries) {
            if (entry.active && !entry.text.empty())
                errors.push_back({device.label.substr(0, device.label.find(':')), entry.text});
        }
    }
    return errors;
}

CliReading SessionReading(const CLaserSession& session, std::int64_t timeMs, const std::string& reason)
{
    const CLaserModel& model = session.Model();
    CliReading reading;
    reading.snapshot.timeMs = timeMs;
    reading.port = session.PortName();
    reading.connected = session.IsConnected();
    // Alarms stay until seen, connected or not.
    reading.alarms = session.Alarms().Listed();
    if (!reading.connected) {
        // What the laser said before it was lost is not its state now.
        reading.reason = reason;
        return reading;
    }
    reading.snapshot = model.Snapshot(timeMs);
    reading.version = model.hasVersion ? model.laserVersion : std::string();
    reading.hasLevel = model.hasLevel;
    reading.beamMode = model.beamMode;
    reading.errors = ActiveErrors(model);
    // An error answer without the warning's token says there is none.
    reading.hasWarning = !model.errorReply.empty();
    reading.warning = model.errorSummary.warning;
    return reading;
}

std::string FateReason(const CCommandAnswer& answer)
{
    switch (answer.fate) {
    case CommandFate::Acknowledged:
        return {};
    case CommandFate::Refused:
        return "the laser refused " + answer.line;
    case CommandFate::Superseded:
        return "superseded by a newer command";
    case CommandFate::NotSent:
        return "not sent: the laser was not connected";
    case CommandFate::Unanswered:
        return "no answer";
    }
    return {};
}

// Why the session took no command: the audit trail's word, else the laser is not there.
std::string NotTakenReason(const CLaserSession& session)
{
    return session.LastRefusal().empty() ? std::string("laser not connected") : session.LastRefusal();
}

namespace {

const struct
{
    const char* word;
    ModeLamp lamp;
} kModes[] = {
    {"OFF", ModeLamp::Off}, {"STANDBY", ModeLamp::Standby}, {"TEST", ModeLamp::Test}, {"RUN", ModeLamp::Run}};

bool ReadPercent(const std::string& text, int& level)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && level >= 0 &&
           level <= 100;
}

// "RUN" or "RUN 40": the mode word, and the level when one is given (-1 for none).
bool ReadModeValue(const std::string& value, ModeLamp& lamp, int& level)
{
    const size_t blank = value.find(' ');
    const std::string word = value.substr(0, blank);
    level = -1;
    if (blank != std::string::npos && (word != "RUN" || !ReadPercent(value.substr(blank + 1), level)))
        return false;
    for (const auto& mode : kModes) {
        if (word == mode.word) {
            lamp = mode.lamp;
            return true;
        }
    }
    return false;
}

} // namespace

std::string SetRefusal(const CLaserModel& model, const std::string& what, const std::string& value)
{
    if (what != "mode" || value == "OFF")
        return {};
    if (!model.hasStatus)
        return "the laser's state is not read yet";
    const bool keyOff = model.status.hasKey && !model.status.keyOn;
    const bool interlockOpen = model.status.hasInterlock && !model.status.interlockOn;
    if (keyOff || interlockOpen)
        return std::string(keyOff ? "the key switch is off" : "") + (keyOff && interlockOpen ? " and " : "") +
               (interlockOpen ? "the interlock is open" : "") + ": the laser stays OFF";
    if (value == "RUN" && !model.hasLevel)
        return LevelNotToldReason;
    return {};
}

bool SendSetCommand(CLaserSession& session, const std::string& what, const std::string& value,
                    SetCommand& sent, std::string& reason)
{
    const CLaserModel& model = session.Model();
    sent = SetCommand{"set/" + what, value, {}};
    if (what == "mode") {
        ModeLamp lamp = ModeLamp::Off;
        int level = -1;
        if (!ReadModeValue(value, lamp, level)) {
            reason = "bad value";
            return false;
        }
        if (!session.IsConnected()) {
            reason = NotTakenReason(session);
            return false;
        }
        if (reason = SetRefusal(model, what, value); !reason.empty())
            return false;
        // RUN goes on at the level asked, or the level the laser reported, as the window's RUN lamp does.
        if (level < 0)
            level = model.hasLevel ? model.level : 0;
        sent.wire = ModeLampCommand(lamp, level);
        sent.ticket = session.SetMode(lamp, level);
        if (sent.ticket == 0)
            reason = NotTakenReason(session);
        return reason.empty();
    }
    if (what == "level") {
        int level = -1;
        if (!ReadPercent(value, level)) {
            reason = "bad value";
            return false;
        }
        const bool running = model.hasStatus && model.status.mode == OperatingMode::Run;
        sent.wire = LevelCommand(level, running, model.laserVersion);
        if (session.IsConnected() && sent.wire.empty())
            reason = "this laser's firmware (" + model.laserVersion + ") takes a new level only in RUN";
        else if (!session.IsConnected() || (sent.ticket = session.SetLevel(level)) == 0)
            reason = NotTakenReason(session);
        return reason.empty();
    }
    if (what == "beam" && (value == "MODULATED" || value == "FIXED")) {
        const bool fixed = value == "FIXED";
        sent.wire = fixed ? "!FIXED" : "!MODUL";
        sent.ticket = session.SetBeamMode(fixed ? BeamMode::Fixed : BeamMode::Modulated);
        if (sent.ticket == 0)
            reason = NotTakenReason(session);
        return reason.empty();
    }
    reason = what == "beam" ? "bad value" : "unknown command";
    return false;
}

// ---- the task -----------------------------------------------------------------------------------

CSessionTask::CSessionTask(CLaserSession& session, const CliOptions& options)
    : session(session), options(options)
{
    session.AddObserver(this);
}

CSessionTask::~CSessionTask()
{
    session.RemoveObserver(this);
}

void CSessionTask::Begin(long long now)
{
    nowMs = now;
    answerDeadlineMs = now + static_cast<long long>(options.timeoutSeconds * 1000);
    if (boundedRun)
        runEndMs = answerDeadlineMs;
    session.OpenPort(options.port);
}

void CSessionTask::OnAdvance(long long now)
{
    nowMs = now;
    // On "Remote" the station's reason, as the window's tooltip gives it (unreachable, refused). It is
    // kept: a reconnection starts the station link again, which forgets it.
    if (session.PortName() == CLaserSession::RemotePortName) {
        if (std::string station = session.LinkFailureReason(); !station.empty())
            stationReason = std::move(station);
    }
    if (!done && answerDeadlineMs >= 0 && now >= answerDeadlineMs) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options.timeoutSeconds);
        const std::string why =
            reason + (reason.empty() || stationReason.empty() ? "" : "; ") + stationReason;
        Fail(ExitNoAnswer,
             std::string(everConnected ? "the laser did not answer" : "the laser did not connect") +
                 " within " + seconds + " s" + (why.empty() ? "" : " (" + why + ")"));
    }
}

void CSessionTask::OnStop(int signal)
{
    Finish(128 + signal);
}

void CSessionTask::OnSessionEvent(const CSessionEventInfo& event)
{
    // Events come from inside the session's Advance, after the loop may have waited a while: a
    // deadline set now counts from the session's time, not from the loop's last turn.
    nowMs = std::max(nowMs, session.NowMs());
    switch (event.kind) {
    case SessionEvent::TryingToConnect:
        if (!session.IsConnected() && reason.empty())
            reason = "Try to connect ...";
        break;
    case SessionEvent::PortFailed:
        reason = event.text + (event.detail.empty() ? "" : " (" + event.detail + ")");
        if (failOnPort && !everConnected && !done)
            Fail(ExitPortFailed, event.text + (event.detail.empty() ? "" : "\n" + event.detail));
        else
            OnOutage(reason);
        break;
    case SessionEvent::Connected:
        everConnected = true;
        reason.clear();
        if (!done)
            OnConnected();
        break;
    case SessionEvent::Lost:
        reason = event.text;
        break;
    case SessionEvent::Outage:
        // "Port changed" before the first connection is the port being chosen, not an outage.
        if (everConnected && !done) {
            if (reason.empty())
                reason = event.text;
            OnOutage(event.text);
        }
        break;
    case SessionEvent::StatusRead:
        if (!done)
            OnStatusRead();
        break;
    case SessionEvent::LineReceived:
        if (!done)
            OnLine(event.text);
        break;
    case SessionEvent::TimerFired:
        // Nobody here to look at a box: the fired timer is seen, polling goes on.
        session.AcknowledgeTimerEvent();
        break;
    default:
        break;
    }
}

void CSessionTask::Finish(int status)
{
    if (done)
        return;
    done = true;
    exitStatus = status;
    if (runEndMs >= 0) {
        // Leaving remote mode and the station link's last calls share what remains of the run's second
        // after --timeout, but "/REMOTE-" gets a few traffic steps at least: a silent laser or station
        // is not waited for.
        const long long now = std::max(nowMs, session.NowMs());
        const long long left = (runEndMs + RunCloseMs - ExitMarginMs - now) / 2;
        session.SetCloseDeadline(
            static_cast<int>(std::clamp<long long>(left, MinCloseMs, CLaserSession::CloseDeadlineMs)));
    }
}

void CSessionTask::Fail(int status, const std::string& message)
{
    if (done)
        return;
    std::fprintf(stderr, "varno-cli: %s\n", message.c_str());
    Finish(status);
}

bool CSessionTask::Write(const std::string& text)
{
    // One write per line: a reader sees whole lines even when the program is stopped in between.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

CliReading CSessionTask::Reading() const
{
    return SessionReading(session, WallClockMs(), reason);
}

// ---- the loop -----------------------------------------------------------------------------------

int RunSession(CLaserSession& session, CSessionTask& task, CStopSignals& stop, CLoopParticipant* extra)
{
    task.stopSignals = &stop;
    CFrontEndLoop loop(session, stop);
    loop.Add(extra);
    loop.Add(&task);
    loop.Run();
    return task.exitStatus;
}

} // namespace varno
