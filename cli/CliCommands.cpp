// The commands of varno-cli as tasks on the laser session.
#include "CliSession.h"

#include "audit/AuditDesk.h"
#include "laser/FixedBeamWarningText.h"
#include "link/ProtocolText.h"
#include "recording/ReadingCsv.h"
#include "recording/TrendLog.h"
#include "session/RawTerminal.h"
#include "time/ClockText.h"

#include "session/StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace varno {

namespace {

// A reading without the version and the level yet is complete after this long: old firmware may
// never send them.
constexpr long long CompleteReadingWaitMs = 2000;
// `send` listens this long for what the laser says.
constexpr long long SendListenMs = 1000;

// A laser line for a terminal: control bytes shown as \xNN, so the line cannot steer the terminal.
std::string PrintableLine(const std::string& line)
{
    return VisibleText(line, false);
}

// status: the first reading once the version, the level and the errors are known (or after a wait for
// old firmware); with --fail-on-errors only once the laser has told its errors.
class CStatusTask : public CSessionTask
{
public:
    using CSessionTask::CSessionTask;

    // The laser tells its errors by itself only when they change: asked, it tells them now.
    void OnConnected() override { session.AskErrors(); }

    void OnStatusRead() override
    {
        if (firstStatusMs < 0)
            firstStatusMs = nowMs;
    }

    void OnSessionEvent(const CSessionEventInfo& event) override
    {
        CSessionTask::OnSessionEvent(event);
        if (event.kind == SessionEvent::ErrorReply)
            errorsRead = true;
    }

    void OnAdvance(long long now) override
    {
        CSessionTask::OnAdvance(now);
        const CLaserModel& model = session.Model();
        if (done || firstStatusMs < 0 || !session.IsConnected())
            return;
        if (options.failOnErrors && !errorsRead)
            return;
        if ((model.hasVersion && model.hasLevel && errorsRead) ||
            now >= firstStatusMs + CompleteReadingWaitMs) {
            const CliReading reading = Reading();
            Write(options.json ? JsonText(ReadingJson(reading)) + "\n" : ReadingStatusText(reading));
            Finish(options.failOnErrors && !reading.errors.empty() ? ExitRefused : ExitDone);
        }
    }

    long long NextDueMs() const override
    {
        const long long complete = firstStatusMs + CompleteReadingWaitMs;
        return firstStatusMs >= 0 && !done && complete > nowMs ? complete : CSessionTask::NextDueMs();
    }

private:
    long long firstStatusMs = -1;
    bool errorsRead = false;
};

// monitor and record: a reading per poll until stopped or N readings, outages as lines of their own.
class CStreamTask : public CSessionTask
{
public:
    CStreamTask(CLaserSession& session, const CliOptions& options) : CSessionTask(session, options)
    {
        boundedRun = false;
    }

    void Begin(long long now) override
    {
        if (options.command == CliCommand::Record) {
            if (!log.recorder.Open(options.file, CReadingRecorder::OpenMode::CreateNew)) {
                Fail(ExitUsage, log.recorder.lastError);
                return;
            }
        } else if (options.format == MonitorFormat::Csv && !Write(ReadingCsvHeaderLine())) {
            Finish(ExitDone);
            return;
        }
        CSessionTask::Begin(now);
    }

    void OnStop(int) override { Finish(ExitDone); }

    void OnStatusRead() override
    {
        // Streaming: from the first reading on, silence is the session's business (it reconnects).
        answerDeadlineMs = -1;
        const CliReading reading = Reading();
        bool written = true;
        if (options.command == CliCommand::Record) {
            if (!log.AddReading(reading.snapshot)) {
                Fail(ExitRefused, log.recorder.lastError);
                return;
            }
        } else if (options.format == MonitorFormat::Csv) {
            written = Write(ReadingCsvLine(reading));
        } else if (options.format == MonitorFormat::JsonLines) {
            written = Write(JsonText(ReadingJson(reading)) + "\n");
        } else {
            written = Write(ReadingTextLine(reading));
        }
        if (!written || (options.count > 0 && ++readings >= options.count))
            Finish(ExitDone);
    }

    // An alarm's change is a row of its own in the CSV forms, as in the window's recording, and a line
    // in the text form; each JSON reading carries the alarms itself.
    void OnAlarmChanged(const AlarmChange& change) override
    {
        const std::int64_t time = WallClockMs();
        const std::string text = AlarmChangeText(change);
        if (options.command == CliCommand::Record) {
            if (!log.AddEvent(time, text))
                Fail(ExitRefused, log.recorder.lastError);
        } else if (options.format == MonitorFormat::Csv) {
            Write(EventCsvRow(time, text));
        } else if (options.format == MonitorFormat::Text) {
            Write(FormatLocalIsoTime(time) + "  " + text + "\n");
        }
    }

    void OnOutage(const std::string& why) override
    {
        const std::int64_t time = WallClockMs();
        if (options.command == CliCommand::Record) {
            log.AddOutage(time, why);
            return;
        }
        CliReading outage;
        outage.snapshot.timeMs = time;
        outage.port = session.PortName();
        outage.reason = why;
        Write(options.format == MonitorFormat::Csv         ? ReadingCsvLine(outage)
              : options.format == MonitorFormat::JsonLines ? JsonText(ReadingJson(outage)) + "\n"
                                                           : ReadingTextLine(outage));
    }

private:
    CTrendLog log;
    int readings = 0;
};

// A person's answer on the terminal, read without stdio's buffer so a stop signal ends the wait at once
// (the signal's handler restarts a blocked read). 0 with the answer, else the stop signal.
int AskOnTerminal(const CStopSignals* stop, std::string& answer)
{
    answer.clear();
    while (true) {
        pollfd descriptors[2] = {{STDIN_FILENO, POLLIN, 0},
                                 {stop != nullptr ? stop->Descriptor() : -1, POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0 && errno != EINTR)
            return 0;
        if (stop != nullptr && stop->Requested())
            return stop->Signal();
        if (descriptors[0].revents == 0)
            continue;
        char byte = 0;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count <= 0 || byte == '\n')
            return 0;
        if (answer.size() < 64)
            answer += byte;
    }
}

// set mode|level|beam: the command once the laser's state is known, then its acknowledgement, and with
// --wait what the laser reports after it.
class CSetTask : public CSessionTask
{
public:
    using CSessionTask::CSessionTask;

    void Begin(long long now) override
    {
        if (options.command == CliCommand::SetBeam && options.value == "FIXED" && !options.yes) {
            // Asked before connecting: the laser does not wait in remote mode for a person.
            if (!::isatty(STDIN_FILENO)) {
                Fail(ExitUsage, std::string(varno::FixedBeamWarningText) +
                                    "\nset beam FIXED needs --yes without a terminal");
                return;
            }
            std::fprintf(stderr, "Warning\n%s [y/N] ", varno::FixedBeamWarningText);
            std::fflush(stderr);
            std::string answer;
            if (const int signal = AskOnTerminal(stopSignals, answer); signal != 0) {
                std::fputs("\n", stderr);
                Finish(128 + signal);
                return;
            }
            if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) {
                Fail(ExitRefused, "FIXED not confirmed: nothing sent");
                return;
            }
        }
        CSessionTask::Begin(now);
    }

    void OnStatusRead() override
    {
        if (firstStatusMs < 0)
            firstStatusMs = nowMs;
        if (acknowledged) {
            CheckReported(CLaserModel::Status);
            AskAgain();
        }
        SendOnceKnown(nowMs);
    }

    void OnModelChanged(unsigned parts) override
    {
        if (acknowledged && (parts & CLaserModel::Status) == 0)
            CheckReported(parts);
    }

    void OnAdvance(long long now) override
    {
        if (!done && acknowledged && answerDeadlineMs >= 0 && now >= answerDeadlineMs) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", options.timeoutSeconds);
            Fail(ExitRefused, sent.wire + " was acknowledged, but after " + seconds +
                                  " s the laser reports " + Reported() + ", not " + Asked());
            return;
        }
        CSessionTask::OnAdvance(now);
        SendOnceKnown(now);
    }

    long long NextDueMs() const override
    {
        const long long due = CSessionTask::NextDueMs();
        if (!WaitsForTheLevel())
            return due;
        return due < 0 ? firstStatusMs + CompleteReadingWaitMs
                       : std::min(due, firstStatusMs + CompleteReadingWaitMs);
    }

    void OnCommandAnswered(const CCommandAnswer& answer) override
    {
        if (answer.ticket != 0 && answer.ticket == askTicket)
            askTicket = 0;
        if (done || answer.ticket == 0 || answer.ticket != sent.ticket)
            return;
        if (answer.fate == CommandFate::Acknowledged) {
            if (options.wait) {
                // Only what the laser reports from now on counts.
                acknowledged = true;
                AskAgain();
                return;
            }
            Report(false);
        } else if (answer.fate == CommandFate::Refused) {
            Fail(ExitRefused, FateReason(answer));
        } else if (session.IsConnected()) {
            // Lost with the laser: the deadline says so, with the laser's reason.
            Fail(ExitNoAnswer, FateReason(answer));
        }
    }

private:
    const char* What() const
    {
        return options.command == CliCommand::SetMode    ? "mode"
               : options.command == CliCommand::SetLevel ? "level"
                                                         : "beam";
    }

    // What the laser is to report: "RUN", "40 %", "FIXED".
    std::string Asked() const
    {
        return options.command == CliCommand::SetLevel ? std::to_string(options.level) + " %" : options.value;
    }

    std::string Reported() const
    {
        const CLaserModel& model = session.Model();
        std::string text;
        if (options.command == CliCommand::SetMode)
            text = model.hasStatus ? ModeName(model.status.mode) : std::string();
        else if (options.command == CliCommand::SetLevel)
            text = model.hasLevel ? std::to_string(model.level) + " %" : std::string();
        else
            text = BeamModeText(model.beamMode);
        return text.empty() ? std::string("nothing") : text;
    }

    // The status is polled every second, the level and beam mode are not: asked for after the
    // acknowledgement, and again with each status reading until the laser reports what was asked.
    void AskAgain()
    {
        if (!done && askTicket == 0 && options.command != CliCommand::SetMode)
            askTicket = session.AskCurrentValues();
    }

    // --wait: a status reading (the mode), a level answer (the level) or a beam mode answer after the
    // acknowledgement that shows what was asked ends the command.
    void CheckReported(unsigned parts)
    {
        const CLaserModel& model = session.Model();
        bool reached = false;
        if (options.command == CliCommand::SetMode)
            reached = (parts & CLaserModel::Status) != 0 && model.hasStatus &&
                      ModeName(model.status.mode) == options.value;
        else if (options.command == CliCommand::SetLevel)
            reached = (parts & CLaserModel::LevelRead) != 0 && model.hasLevel && model.level == options.level;
        else
            reached =
                (parts & CLaserModel::BeamModeRead) != 0 && BeamModeText(model.beamMode) == options.value;
        if (reached && !done)
            Report(true);
    }

    void Report(bool waited)
    {
        nlohmann::ordered_json json = {{"command", sent.topic}, {"value", sent.value}, {"ok", true}};
        if (waited)
            json["reported"] = options.command == CliCommand::SetLevel
                                   ? nlohmann::ordered_json(options.level)
                                   : nlohmann::ordered_json(options.value);
        Write(options.json
                  ? JsonText(json) + "\n"
                  : sent.wire + ": acknowledged" + (waited ? "; the laser reports " + Asked() : "") + "\n");
        Finish(ExitDone);
    }

    // RUN goes on at the level the laser keeps: sent before its answer to "?LEV" it went on at 0. A
    // laser that never tells its level gets no RUN without a level asked.
    bool WaitsForTheLevel() const
    {
        return !sending && firstStatusMs >= 0 && options.command == CliCommand::SetMode &&
               options.value == "RUN" && options.runLevel < 0 && !session.Model().hasLevel;
    }

    // Once the laser's state is known: the key switch, the interlock and the firmware's level command
    // from the first reading, and for RUN its level.
    void SendOnceKnown(long long now)
    {
        if (sending || done || firstStatusMs < 0 || !session.IsConnected())
            return;
        if (WaitsForTheLevel() && now < firstStatusMs + CompleteReadingWaitMs)
            return;
        sending = true;
        std::string value =
            options.command == CliCommand::SetLevel ? std::to_string(options.level) : options.value;
        if (options.command == CliCommand::SetMode && options.runLevel >= 0)
            value += " " + std::to_string(options.runLevel);
        std::string reason;
        if (!SendSetCommand(session, What(), value, sent, reason)) {
            if (reason == LevelNotToldReason)
                reason += "; give one with --level PERCENT";
            Fail(ExitRefused, sent.wire.empty() ? "set " + std::string(What()) + " " + options.value +
                                                      " not sent: " + reason
                                                : sent.wire + ": " + reason);
            return;
        }
    }

    bool sending = false;
    bool acknowledged = false;
    CommandTicket askTicket = 0;
    long long firstStatusMs = -1;
    SetCommand sent;
};

class CClockTask : public CSessionTask
{
public:
    using CSessionTask::CSessionTask;

    void OnConnected() override
    {
        if (options.command == CliCommand::ClockSet) {
            const CDateTime value = options.clockNow
                                        ? CDateTime::Now()
                                        : CDateTime::FromParts(options.year, options.month, options.day,
                                                               options.hour, options.minute, options.second);
            ticket = session.SetClock(value);
            if (ticket == 0)
                Fail(ExitUsage, "the laser does not take that date");
            return;
        }
        // The laser's clock is read on request: the date, then the time.
        ticket = session.ReadClock();
    }

    void OnCommandAnswered(const CCommandAnswer& answer) override
    {
        if (done || answer.ticket != ticket)
            return;
        if (answer.fate == CommandFate::Refused) {
            Fail(ExitRefused, "the laser refused: " + PrintableLine(answer.answer));
            return;
        }
        if (answer.fate != CommandFate::Acknowledged) {
            // Lost with the laser: asked again once it is back, or the deadline says why.
            if (session.IsConnected())
                Fail(ExitNoAnswer, FateReason(answer));
            return;
        }
        if (options.command == CliCommand::ClockSet) {
            Write(options.json ? JsonText({{"command", "clock set"}, {"ok", true}}) + "\n" : "clock set\n");
            Finish(ExitDone);
            return;
        }
        // The answers have reached the model by now.
        const CDateTime& clock = session.Model().clock;
        if (!clock.IsValid()) {
            Fail(ExitNoAnswer, "the laser's clock answer could not be read");
            return;
        }
        char date[16], time[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", clock.Year(), clock.Month(), clock.Day());
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", clock.Hour(), clock.Minute(), clock.Second());
        // The laser's clock knows no time zone: ISO 8601 local time without an offset.
        Write(options.json ? JsonText({{"clock", std::string(date) + "T" + time}}) + "\n"
                           : std::string(date) + " " + time + "\n");
        Finish(ExitDone);
    }

private:
    CommandTicket ticket = 0;
};

// "10:16:23" (ISO 8601) from "H10 M16 S23"; null when a part is missing.
nlohmann::ordered_json IsoTime(const std::string& time)
{
    const std::string text = EntryTimeText(time);
    return text.size() == 8 ? nlohmann::ordered_json(text) : nlohmann::ordered_json();
}

// "2003-09-08" (ISO 8601) from "D08 N09 Y2003"; null for a daily entry or a missing part.
nlohmann::ordered_json IsoDate(const std::string& date)
{
    const std::string text = EntryDateText(date); // "08-09-2003"
    if (text.size() != 10 || text[2] != '-' || text[5] != '-')
        return nullptr;
    return text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

// An entry of the programme: the start-up entry has a state and beam mode only, the others switch at
// a time, daily or on a date.
nlohmann::ordered_json TimerJson(const TimerEntry& entry)
{
    const bool startUp = entry.index == 0;
    const std::string state = StateText(entry.state); // "OFF", "STANDBY", "Run 40%"
    const bool run = state.rfind("Run", 0) == 0;
    nlohmann::ordered_json object = {{"index", entry.index}};
    object["active"] = startUp ? nlohmann::ordered_json() : nlohmann::ordered_json(entry.active);
    object["time"] = startUp ? nlohmann::ordered_json() : IsoTime(entry.time);
    object["daily"] = startUp ? nlohmann::ordered_json() : nlohmann::ordered_json(entry.date == "daily");
    object["date"] = startUp ? nlohmann::ordered_json() : IsoDate(entry.date);
    object["mode"] = run             ? nlohmann::ordered_json("RUN")
                     : state.empty() ? nlohmann::ordered_json()
                                     : nlohmann::ordered_json(state);
    object["level_percent"] =
        run && entry.level >= 0 ? nlohmann::ordered_json(entry.level) : nlohmann::ordered_json();
    const std::string beam = BeamText(entry.beam);
    object["beam_mode"] = beam.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(beam);
    return object;
}

class CTimersTask : public CSessionTask
{
public:
    using CSessionTask::CSessionTask;

    void OnAdvance(long long now) override
    {
        CSessionTask::OnAdvance(now);
        const CLaserModel& model = session.Model();
        if (done || !session.IsConnected() ||
            !std::all_of(model.timerRead.begin(), model.timerRead.end(), [](bool read) { return read; }))
            return;
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        std::string text;
        for (const TimerEntry& entry : model.timers) {
            entries.push_back(TimerJson(entry));
            std::string shown = TimerEntryText(entry);
            std::replace(shown.begin(), shown.end(), '\n', ' ');
            text += "T" + std::to_string(entry.index) +
                    (entry.index == 0 ? " start-up "
                     : entry.active   ? " on  "
                                      : " off ") +
                    PrintableLine(shown) + "\n";
        }
        Write(options.json ? JsonText(entries) + "\n" : text);
        Finish(ExitDone);
    }
};

class CErrorsTask : public CSessionTask
{
public:
    using CSessionTask::CSessionTask;

    // The laser tells its errors when they change; asked once, it tells them now.
    void OnConnected() override { session.AskErrors(); }

    void OnSessionEvent(const CSessionEventInfo& event) override
    {
        CSessionTask::OnSessionEvent(event);
        if (event.kind != SessionEvent::ErrorReply || done || !everConnected)
            return;
        const CLaserModel& model = session.Model();
        const std::vector<CliError> errors = ActiveErrors(model);
        std::string text;
        for (const CliError& error : errors)
            text += error.device + ": " + error.text + "\n";
        const bool warning = model.errorSummary.warning;
        nlohmann::ordered_json object = {
            {"errors", ErrorsJson(errors)},
            {"warning",
             !model.errorReply.empty() ? nlohmann::ordered_json(warning) : nlohmann::ordered_json()},
            {"last_output", model.errorOutput.empty()
                                ? nlohmann::ordered_json()
                                : nlohmann::ordered_json(VisibleText(model.errorOutput, false))}};
        if (text.empty())
            text = "no errors\n";
        if (warning)
            text += "warning present\n";
        if (!model.errorOutput.empty())
            text += "last error output: " + PrintableLine(model.errorOutput) + "\n";
        Write(options.json ? JsonText(object) + "\n" : text);
        Finish(options.failOnErrors && !errors.empty() ? ExitRefused : ExitDone);
    }
};

// The laser's bytes for JSON: control bytes as \xNN, the others read as Latin-1, so every line is text.
std::string JsonLine(const std::string& line)
{
    std::string text;
    for (const unsigned char byte : PrintableLine(line)) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// send: the laser leaves remote mode and checksums as for the window's Terminal mode, then a raw
// terminal takes the port over (on "Remote" once the session's station link has let the station go),
// the line goes out exactly as given and every line the laser sends for a second is shown. A line the
// laser answers "ERR" ends with exit 1.
class CSendTask : public CSessionTask, private CRawTerminalObserver
{
public:
    CSendTask(CLaserSession& session, const CliOptions& options) : CSessionTask(session, options)
    {
        terminal.FollowSession(&session);
        // The station's and this machine's addresses the session was given.
        terminal.SetRemotePrompt(session.RemotePrompt());
        // The station link's listener wakes the loop for a delivery; the next turn takes it.
        terminal.SetRemoteWake(&CFrontEndLoop::Wake());
        // A line that can change the laser goes into the session's audit trail, as the shell tool's.
        varno::CAuditDesk& audit = terminal.Audit();
        audit.trail = session.AuditTrail();
        audit.source = session.Origin().source;
        audit.who = session.Origin().who;
        audit.reason = session.Origin().reason;
        terminal.AddObserver(this);
    }

    ~CSendTask() override
    {
        terminal.RemoveObserver(this);
        terminal.Leave();
    }

    void OnConnected() override { session.EnterTerminalMode(); }

    void OnSessionEvent(const CSessionEventInfo& event) override
    {
        CSessionTask::OnSessionEvent(event);
        if (event.kind == SessionEvent::TerminalHandOver && !done && !terminal.IsOpen())
            terminal.OpenWhenFree();
    }

    void OnAdvance(long long now) override
    {
        CSessionTask::OnAdvance(now);
        if (done)
            return;
        terminal.Advance(now);
        if (ticket != 0 && now >= listenUntilMs)
            End();
    }

    long long NextDueMs() const override
    {
        if (done)
            return -1;
        long long due = CSessionTask::NextDueMs();
        for (const long long at : {terminal.NextDueMs(), ticket != 0 ? listenUntilMs : -1LL}) {
            if (at >= 0 && (due < 0 || at < due))
                due = at;
        }
        return due;
    }

    void Watch(std::vector<pollfd>& descriptors) override
    {
        watched = terminal.WaitDescriptor();
        if (watched >= 0)
            descriptors.push_back({watched, POLLIN, 0});
    }

    void OnReady(const pollfd* descriptors, size_t count) override
    {
        if (watched >= 0 && count > 0 && descriptors[0].revents != 0)
            terminal.InputReady(std::max(nowMs, session.NowMs()));
    }

    void OnStop(int signal) override
    {
        terminal.Leave();
        CSessionTask::OnStop(signal);
    }

private:
    void OnTerminalEvent(TerminalEvent event, const std::string& text) override
    {
        if (done)
            return;
        if (event == TerminalEvent::OpenFailed) {
            Fail(ExitPortFailed, "COM-Port '" + session.PortName() + "' not available!\n" + text);
        } else if (event == TerminalEvent::Lost) {
            Fail(ExitPortFailed, "COM-Port '" + session.PortName() + "' lost: " + text);
        } else if (ticket == 0) {
            ticket = terminal.Send(options.value);
            if (ticket == 0) {
                Fail(ExitRefused, options.value + " not sent: " + terminal.LastRefusal());
                return;
            }
            // Opened from inside the session's step as well as the terminal's: the later clock counts.
            listenUntilMs = std::max(terminal.NowMs(), session.NowMs()) + SendListenMs;
            answerDeadlineMs = -1;
        }
    }

    void OnTerminalLine(const TerminalLine& line) override
    {
        if (done)
            return;
        if (line.kind == TerminalLine::Kind::Typed) {
            sentAtMs = line.timeMs;
            return;
        }
        if (line.kind != TerminalLine::Kind::Received)
            return;
        ++lines;
        if (options.json)
            answers.push_back({{"time", FormatLocalIsoTime(line.timeMs)}, {"line", JsonLine(line.text)}});
        else
            Write(PrintableLine(line.text) + "\n");
    }

    void OnLineAnswered(const CCommandAnswer& told) override
    {
        if (told.ticket == ticket && !answer)
            answer = told;
    }

    // The second is over: what came, and how the laser took the line.
    void End()
    {
        const bool refused = answer && answer->fate == CommandFate::Refused;
        const bool acknowledged = answer && answer->fate == CommandFate::Acknowledged;
        if (options.json) {
            const nlohmann::ordered_json object = {{"line", JsonLine(options.value)},
                                                   {"time", FormatLocalIsoTime(sentAtMs)},
                                                   {"result", acknowledged
                                                                  ? nlohmann::ordered_json("acknowledged")
                                                              : refused ? nlohmann::ordered_json("refused")
                                                                        : nlohmann::ordered_json()},
                                                   {"answers", answers}};
            Write(JsonText(object) + "\n");
        }
        terminal.Leave();
        if (refused)
            Fail(ExitRefused, "the laser refused " + options.value + ": " + PrintableLine(answer->answer));
        else if (lines == 0)
            Fail(ExitNoAnswer, "no answer to " + options.value + " within 1 s");
        else
            Finish(ExitDone);
    }

    CRawTerminal terminal;
    CommandTicket ticket = 0;
    std::optional<CCommandAnswer> answer;
    nlohmann::ordered_json answers = nlohmann::ordered_json::array();
    std::int64_t sentAtMs = 0;
    long long listenUntilMs = -1;
    int lines = 0;
    int watched = -1;
};

} // namespace

std::unique_ptr<CSessionTask> MakeCommandTask(CLaserSession& session, const CliOptions& options)
{
    switch (options.command) {
    case CliCommand::Status:
        return std::make_unique<CStatusTask>(session, options);
    case CliCommand::Monitor:
    case CliCommand::Record:
        return std::make_unique<CStreamTask>(session, options);
    case CliCommand::SetMode:
    case CliCommand::SetLevel:
    case CliCommand::SetBeam:
        return std::make_unique<CSetTask>(session, options);
    case CliCommand::Clock:
    case CliCommand::ClockSet:
        return std::make_unique<CClockTask>(session, options);
    case CliCommand::Timers:
        return std::make_unique<CTimersTask>(session, options);
    case CliCommand::Errors:
        return std::make_unique<CErrorsTask>(session, options);
    case CliCommand::Send:
        return std::make_unique<CSendTask>(session, options);
    default:
        return nullptr;
    }
}

} // namespace varno
