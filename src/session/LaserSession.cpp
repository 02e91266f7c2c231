#include "session/LaserSession.h"

#include "audit/AuditDesk.h"
#include "laser/StatusPageReply.h"
#include "laser/TimerReply.h"
#include "laser/TimerSettingForms.h"
#include "laser/VersionReply.h"
#include "link/ProtocolText.h"
#include "requests/CommandIds.h"
#include "requests/RequestKinds.h"
#include "time/ClockText.h"
#include "time/DateTimeSpan.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace {

// Steps missed beyond this (a suspended machine) are dropped rather than run in a burst.
constexpr long long MaxCatchUpMs = 5000;
// A line's rest is read this long after its beginning came, and a reply this long after its command
// went out: a 60-byte status line takes 62 ms at 9600 baud, and the port hands it over a few bytes at
// a time.
constexpr long long LineRestMs = 100;

} // namespace

// ---- notifications ------------------------------------------------------------------------------

bool CLaserSession::CFixedAddresses::AskAddresses(std::string& clientIp, std::string& remoteIp)
{
    clientIp = session.remoteClientIp;
    remoteIp = session.remoteStationIp;
    return true;
}

// ---- set-up -------------------------------------------------------------------------------------

CLaserSession::CLaserSession()
{
    for (size_t kind = 0; kind < requests.size(); ++kind) {
        assert(requests[kind]->kind == static_cast<RequestKind>(kind));
        requests[kind]->sink = &replyDesk;
        requests[kind]->SetTicketSink(&ticketDesk);
    }
    link.SetTicketSink(&ticketDesk);
    link.remote = &remoteLink;
    link.remotePrompt = &fixedAddresses;
    remoteLink.mainWindow = &remoteWake;
}

CLaserSession::~CLaserSession()
{
    SetLog(nullptr);
    link.CloseIfOpen();
    remoteLink.mainWindow = nullptr;
    scheduler.Clear();
    posted.clear();
    observers.clear();
}

void CLaserSession::AddObserver(CSessionObserver* observer)
{
    if (observer != nullptr && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void CLaserSession::RemoveObserver(CSessionObserver* observer)
{
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void CLaserSession::SetLog(CLogSink* sink)
{
    log = sink;
    link.logWindow = sink;
    remoteLink.logWindow = sink;
}

void CLaserSession::SetSimulator(std::unique_ptr<CPortProvider> provider)
{
    simulator = std::move(provider);
    link.portProvider = simulator.get();
}

void CLaserSession::SetRemotePrompt(CRemoteAddressPrompt* prompt)
{
    link.remotePrompt = prompt != nullptr ? prompt : &fixedAddresses;
}

void CLaserSession::SetRemoteTransport(CRemoteTransport* transport)
{
    link.remote = transport != nullptr ? transport : &remoteLink;
}

void CLaserSession::SetRemoteCallTimeout(int ms)
{
    if (ms > 0)
        remoteLink.callTimeoutMs = ms;
}

void CLaserSession::SetPortLockFolder(const std::string& folder)
{
    link.port.lockFolder = folder;
}

LinkTraffic CLaserSession::Traffic() const
{
    LinkTraffic traffic;
    traffic.bytesWritten = link.bytesWritten;
    traffic.bytesReceived = link.bytesReceived;
    traffic.writtenAtLastByte = link.writtenAtLastByte;
    traffic.inputWaiting = link.IsOpen() && !link.remoteMode ? std::max(link.port.BytesWaiting(), 0) : 0;
    traffic.linesToWrite =
        link.sendQueue.Count() + static_cast<int>(link.rawLines.size()) + (link.pendingText.empty() ? 0 : 1);
    traffic.commandsWaiting = scheduler.HasActive();
    traffic.commandsQueued = link.sendQueue.Count();
    traffic.rawLinesQueued = static_cast<int>(link.rawLines.size());
    traffic.repliesWaiting = link.replyQueue.Count();
    traffic.lineBegun = link.rxBuffer;
    traffic.lastWritten = link.lastSent;
    traffic.silenceStepsLeft = link.silenceCountdown;
    traffic.requestsTakingPart = scheduler.Count();
    for (int i = 0; i < scheduler.Count(); ++i)
        traffic.mostCommandsInOneRequest =
            std::max(traffic.mostCommandsInOneRequest, scheduler.At(i)->ownQueue.Count());
    traffic.resends = link.resendsWritten;
    traffic.repliesDropped = link.repliesDropped;
    traffic.open = link.IsOpen();
    traffic.portName = link.portName;
    return traffic;
}

void CLaserSession::FeedReceived(const std::string& text)
{
    CCall call(*this, false);
    if (!link.IsOpen() || text.empty())
        return;
    link.FeedAsReads(text, [this] {
        if (receiveRunning)
            DispatchReplies();
        DeliverPosted();
    });
}

void CLaserSession::RestartSilenceWait()
{
    link.silenceCountdown = CLaserLink::WaitSteps;
}

void CLaserSession::RouteLine(RequestKind kind, const std::string& line)
{
    // What the request accepts waits in the reply desk for the step, as after a line from the port.
    requests[static_cast<size_t>(kind)]->OnReply(line);
    Step();
}

std::vector<QueuedCommand> CLaserSession::TakeWaitingCommands(RequestKind kind)
{
    // As the scheduler takes them: only from an active request, which rests once its queue is empty.
    CLaserRequest& request = *requests[static_cast<size_t>(kind)];
    std::vector<QueuedCommand> commands;
    while (request.active && commands.size() <= CLaserLink::MaxCommands) {
        QueuedCommand entry;
        request.TakeEntry(entry);
        commands.push_back(std::move(entry));
        if (!request.HasQueued())
            request.SetActive(false);
    }
    return commands;
}

const char* ConnectionStateName(ConnectionState state)
{
    static constexpr const char* Names[] = {"Idle",      "Opening", "Negotiating", "EnteringRemote",
                                            "Connected", "Leaving", "Closing",     "Closed"};
    return Names[static_cast<int>(state)];
}

// ---- time ---------------------------------------------------------------------------------------

CLaserSession::CCall::CCall(CLaserSession& session, bool action) : session(session), action(action)
{
    ++session.callDepth;
}

CLaserSession::CCall::~CCall()
{
    if (session.callDepth == 1)
        session.DeliverPosted();
    if (--session.callDepth != 0 || !action)
        return;
    const std::vector<CSessionObserver*> told = session.observers;
    for (CSessionObserver* observer : told)
        observer->OnDueChanged();
}

void CLaserSession::CatchUpBeforeAction()
{
    // Only the outermost call: one made from an observer inside Advance finds the time current.
    if (timeSource != nullptr && callDepth == 1)
        AdvanceTo(timeSource->NowMs());
}

void CLaserSession::SkipHeldTime()
{
    // The session's own call held it (the station's address prompt): those steps never happened, so
    // they count toward no silence and no resend.
    if (timeSource == nullptr)
        return;
    const long long now = timeSource->NowMs();
    if (now <= nowMs)
        return;
    nowMs = now;
    nextStepMs = std::max(nextStepMs, now);
}

void CLaserSession::Advance(long long now)
{
    if (callDepth > 0)
        return;
    CCall call(*this, false);
    AdvanceTo(now);
}

void CLaserSession::AdvanceTo(long long now)
{
    now = std::max(now, nowMs);
    if (now - nextStepMs > MaxCatchUpMs)
        nextStepMs = now - MaxCatchUpMs;
    if (!IsClosed() && nextStepMs + StepMs <= now)
        CatchUp(now);
    while (!IsClosed()) {
        long long due = nextStepMs;
        for (long long deadline : {reopenDueMs, closeDueMs, restDueMs}) {
            if (deadline >= 0 && deadline < due)
                due = deadline;
        }
        if (due > now)
            break;
        nowMs = std::max(nowMs, due);
        if (closeDueMs >= 0 && closeDueMs <= due) {
            Log("Close deadline passed");
            FinishClose(true);
        } else if (reopenDueMs >= 0 && reopenDueMs <= due) {
            reopenDueMs = -1;
            ReopenLostPort();
        } else if (restDueMs >= 0 && restDueMs <= due) {
            restDueMs = -1;
            if (!timerEventHeld)
                ReceiveBetweenSteps();
        } else {
            RunStep();
            nextStepMs += StepMs;
        }
        DeliverPosted();
    }
    nowMs = std::max(nowMs, now);
    // A fired timer's pause is an outage told as one: readings are not stale while it holds them.
    TellAlarms(alarmBoard.CheckStale(IsConnected() && !timerEventHeld, nowMs));
}

void CLaserSession::CatchUp(long long now)
{
    // Steps that fell due while the owner slept only count: nothing is written in the past, so a
    // command and its resend never leave together. The deadlines that fell due meanwhile act after
    // them, at now.
    countingSteps = true;
    while (!IsClosed() && nextStepMs + StepMs <= now) {
        nowMs = std::max(nowMs, nextStepMs);
        RunStep();
        nextStepMs += StepMs;
        DeliverPosted();
    }
    countingSteps = false;
    nowMs = now;
    if (IsClosed() || timerEventHeld)
        return;
    // What the laser said meanwhile answers before any wait is judged: the last step then decides
    // once about a resend and about silence, counted from the last byte received.
    if (remoteWake.waiting.exchange(false))
        TakeRemoteText();
    ReceiveBetweenSteps();
}

void CLaserSession::Step()
{
    Advance(nextStepMs);
}

long long CLaserSession::NextDueMs() const
{
    // Inside one of the session's own calls (a prompt's nested loop): its end tells the owner.
    if (IsClosed() || callDepth > 0)
        return -1;
    long long due = -1;
    const auto consider = [&due](long long at) {
        if (at >= 0 && (due < 0 || at < due))
            due = at;
    };
    // Input held back by a fired timer waits for the operator, not for the next step.
    if (remoteWake.waiting || (inputReady && !timerEventHeld))
        consider(nextStepMs);
    if (!timerEventHeld && serviceRunning) {
        const long long nextTrafficStepMs = nextStepMs + ((stepCount + 1) % 2 == 0 ? 0 : StepMs);
        if (LinkBusy())
            consider(nextStepMs);
        else if (RepliesWaiting())
            consider(nextTrafficStepMs);
        else if (TrafficBusy())
            consider(nextTrafficStepMs + StepMs);
        else
            consider(NextQuietDueMs());
        consider(NextResendDueMs());
    }
    consider(reopenDueMs);
    consider(closeDueMs);
    consider(restDueMs);
    consider(alarmBoard.NextDueMs());
    return due;
}

bool CLaserSession::LinkBusy() const
{
    // A line to write or to finish writing. While an acknowledgement is awaited nothing else goes
    // out (NextResendDueMs), and the rest of a line begun wakes the owner through the descriptor.
    if (!link.IsOpen())
        return false;
    return !link.pendingText.empty() ||
           (!link.awaitingAck && (!link.sendQueue.IsEmpty() || !link.rawLines.empty()));
}

long long CLaserSession::NextResendDueMs() const
{
    const int steps = link.StepsToResend();
    return steps < 0 ? -1 : nextStepMs + steps * static_cast<long long>(StepMs);
}

bool CLaserSession::RepliesWaiting() const
{
    // Handed out at the next traffic step, where the pages show them.
    return link.IsOpen() && receiveRunning && !link.replyQueue.IsEmpty();
}

bool CLaserSession::TrafficBusy() const
{
    // A command to take: the traffic step hands it to the link, which writes it at the step after.
    // Nothing shows the hand-over, so the owner need only wake for the write, when both steps run.
    return link.IsOpen() && trafficRunning && scheduler.HasActive();
}

long long CLaserSession::NextQuietDueMs() const
{
    // Quiet steps only count (the step clock, the silence countdown); they are run together when the
    // next one that acts is due: a poll, or the silence limit.
    if (!link.IsOpen())
        return -1;
    const long long silence = nextStepMs + link.StepsToSilenceCheck() * static_cast<long long>(StepMs);
    const int poll = trafficRunning ? scheduler.StepsToPoll((stepCount + 1) % 2 == 0) : -1;
    if (poll < 0)
        return silence;
    // The poll's step only wakes the requests; the next traffic step takes the command and the step
    // after it writes it: the first that shows outside the session.
    return std::min(silence, nextStepMs + (poll + PollToWriteSteps) * static_cast<long long>(StepMs));
}

std::string CLaserSession::LinkFailureReason() const
{
    // On "Remote" the station's reason (unreachable, refused, callback not allowed ...); else the
    // serial port's.
    if (portName == RemotePortName)
        return remoteLink.LastFailure().text;
    return link.LastErrorText();
}

int CLaserSession::WaitDescriptor() const
{
    // A fired timer holds all traffic: input waits in the port until the operator has seen the box.
    return link.IsOpen() && !link.remoteMode && !timerEventHeld ? link.port.Descriptor() : -1;
}

void CLaserSession::InputReady(long long now)
{
    if (callDepth > 0)
        return;
    CCall call(*this, false);
    AdvanceTo(now);
    if (IsClosed() || timerEventHeld) {
        inputReady = true;
        return;
    }
    ReceiveBetweenSteps();
}

void CLaserSession::ReceiveBetweenSteps()
{
    // A reply is handed out as soon as its line is complete rather than at the next traffic step; the
    // commands it sets off still go out with the traffic steps, so the pacing on the wire stays.
    restDueMs = -1;
    const int count = link.ReceiveNow();
    if (count < 0) {
        inputReady = true;
        return;
    }
    if (receiveRunning)
        DispatchReplies();
    DeliverPosted();
    if (count > 0 && link.IsOpen() && !link.rxBuffer.empty())
        restDueMs = nowMs + LineRestMs;
}

void CLaserSession::RunStep()
{
    if (!countingSteps) {
        if (remoteWake.waiting.exchange(false))
            TakeRemoteText();
        inputReady = false;
    }
    // A fired timer holds all traffic, the step clock included, until the operator has seen it.
    if (timerEventHeld)
        return;
    if (serviceRunning) {
        scheduler.AdvanceClock();
    }
    if (serviceRunning && countingSteps) {
        link.CountStep();
    } else if (serviceRunning) {
        const long long writtenBefore = link.bytesWritten;
        link.Service();
        // The step read what there was: a line's rest no longer needs a read of its own.
        if (link.rxBuffer.empty())
            restDueMs = -1;
        // A line went out on the serial port: its reply is read once it can be whole, in one read,
        // rather than from its first piece on (a wake-up less for every command).
        if (link.bytesWritten != writtenBefore && WaitDescriptor() >= 0 && restDueMs < 0)
            restDueMs = nowMs + LineRestMs;
    }
    if (++stepCount % 2 != 0)
        return;
    if (receiveRunning)
        DispatchReplies();
    if (timerEventHeld)
        return;
    if (trafficRunning) {
        SendNextCommand();
        if (link.IsOpen())
            scheduler.Tick();
    }
}

void CLaserSession::SendNextCommand()
{
    if (!link.IsOpen())
        return;
    QueuedCommand entry;
    if (scheduler.NextCommand(entry)) {
        Log("Send:" + entry.command + "!");
        link.QueueCommand(entry.command, entry.key, entry.acknowledge, entry.echo, entry.ticket);
    } else {
        Log("Sendfailed!");
    }
}

void CLaserSession::DispatchReplies()
{
    // Every waiting line, each followed by what it set off, so a chatty laser cannot starve polling.
    std::string line;
    while (!timerEventHeld && link.TakeReply(line)) {
        // A reply is a C string to the requests: a NUL byte from a noisy line ends it there.
        line.resize(std::min(line.size(), line.find('\0')));
        if (line.empty())
            continue;
        if (line != CLaserLink::ConnectionError)
            Emit(SessionEvent::LineReceived, line);
        scheduler.DispatchReply(line);
        DeliverPosted();
    }
}

void CLaserSession::TakeRemoteText()
{
    CCall call(*this);
    CatchUpBeforeAction();
    // The station's listener waits until the text is taken here, so deliveries keep their order.
    std::string text;
    if (!remoteLink.TakeDelivery(text))
        return;
    link.Feed(text.data(), static_cast<int>(text.size()));
}

void CLaserSession::DeliverPosted()
{
    if (delivering)
        return;
    delivering = true;
    // A fate is told once the lines received before it have reached the model: whoever hears that a
    // query was answered finds its answer there.
    const auto fateDue = [this] {
        return !ticketDesk.told.empty() && (!receiveRunning || link.replyQueue.IsEmpty());
    };
    while (!posted.empty() || fateDue()) {
        if (!posted.empty()) {
            const Posted next = std::move(posted.front());
            posted.pop_front();
            Handle(next);
            continue;
        }
        CCommandAnswer answer = std::move(ticketDesk.told.front());
        ticketDesk.told.pop_front();
        // The date taken is half of setting the clock: the time's answer tells the ticket's fate.
        if (answer.ticket == clockTicket && answer.fate == CommandFate::Acknowledged &&
            varno::Contains(answer.answer, "/DATE"))
            continue;
        const auto line = ticketLines.find(answer.ticket);
        if (line == ticketLines.end())
            continue; // told twice: the first word stands
        answer.line = std::move(line->second);
        ticketLines.erase(line);
        RecordFate(answer);
        const std::vector<CSessionObserver*> told = observers;
        for (CSessionObserver* observer : told)
            observer->OnCommandAnswered(answer);
    }
    delivering = false;
}

void CLaserSession::CTicketDesk::OnTicketFate(long ticket, CommandFate fate, const std::string& answer)
{
    told.push_back(CCommandAnswer{ticket, fate, {}, answer});
}

CommandTicket CLaserSession::NewTicket(const std::string& line)
{
    lastRefusal.clear();
    ticketLines.emplace(++lastTicket, line);
    return lastTicket;
}

CLaserSession::COriginScope::COriginScope(CLaserSession& session, const CommandOrigin& origin)
    : session(session), saved(session.origin)
{
    session.origin = origin;
}

CLaserSession::COriginScope::~COriginScope()
{
    session.origin = saved;
}

CommandTicket CLaserSession::NewChangeTicket(const char* action, const std::string& line,
                                             std::optional<std::string> before,
                                             std::optional<std::string> after)
{
    const varno::LimitAsker asker{varno::IsRemoteSource(origin.source), origin.emissionConfirmed,
                                  model.hasLevel, model.level};
    if (const std::string limit = varno::LimitRefusal(line, limits, asker); !limit.empty()) {
        Refuse(line, limit);
        return 0;
    }
    // Nothing changes the laser unrecorded: a trail that cannot take the record refuses the command.
    std::string why;
    if (audit != nullptr && !audit->Ready(why)) {
        Refuse(line, why);
        return 0;
    }
    const CommandTicket ticket = NewTicket(line);
    if (audit != nullptr) {
        varno::AuditRecord record;
        record.source = origin.source;
        record.who = origin.who;
        record.port = portName;
        if (model.hasVersion)
            record.version = model.laserVersion;
        record.action = action;
        record.line = line;
        record.before = std::move(before);
        record.after = std::move(after);
        if (!origin.reason.empty())
            record.reason = origin.reason;
        pendingRecords.emplace(ticket, std::move(record));
    }
    return ticket;
}

void CLaserSession::Refuse(const std::string& line, const std::string& why)
{
    lastRefusal = why;
    Log("Command refused:" + line + " (" + why + ")");
    Emit(SessionEvent::CommandRefused, why);
}

bool CLaserSession::AcknowledgeAlarm(const std::string& name)
{
    const std::string line = "acknowledge " + name;
    if (name != "all" && alarmBoard.Find(name) == nullptr) {
        Refuse(line, "no alarm named " + name);
        return false;
    }
    // An acknowledgement says someone has seen the alarm: it is recorded with who, as a command is.
    std::string why;
    if (audit != nullptr && !audit->Ready(why)) {
        Refuse(line, why);
        return false;
    }
    lastRefusal.clear();
    bool found = false;
    const std::vector<varno::AlarmChange> changes = alarmBoard.Acknowledge(name, origin.who, found);
    if (changes.empty())
        return true;
    if (audit != nullptr) {
        varno::AuditRecord record;
        record.source = origin.source;
        record.who = origin.who;
        record.port = portName;
        if (model.hasVersion)
            record.version = model.laserVersion;
        record.action = "acknowledge alarm";
        record.line = name;
        std::string names;
        for (const varno::AlarmChange& change : changes)
            names += (names.empty() ? "" : " ") + change.name;
        record.after = names;
        record.result = "acknowledged";
        if (!origin.reason.empty())
            record.reason = origin.reason;
        if (!audit->Append(record, why)) {
            Log("Not recorded:" + line + " (" + why + ")");
            Emit(SessionEvent::AuditFailed, why);
        }
    }
    TellAlarms(changes);
    return true;
}

void CLaserSession::TellAlarms(const std::vector<varno::AlarmChange>& changes)
{
    for (const varno::AlarmChange& change : changes) {
        Log(varno::AlarmChangeText(change));
        const std::vector<CSessionObserver*> told = observers;
        for (CSessionObserver* observer : told)
            observer->OnAlarmChanged(change);
    }
}

void CLaserSession::RecordFate(const CCommandAnswer& answer)
{
    const auto pending = pendingRecords.find(answer.ticket);
    if (pending == pendingRecords.end())
        return;
    varno::AuditRecord record = std::move(pending->second);
    pendingRecords.erase(pending);
    record.result = CommandFateText(answer.fate);
    if (!answer.answer.empty())
        record.answer = answer.answer;
    std::string why;
    if (audit != nullptr && !audit->Append(record, why)) {
        Log("Not recorded:" + record.line + " (" + why + ")");
        Emit(SessionEvent::AuditFailed, why);
    }
}

void CLaserSession::DropWaitingCommands()
{
    for (CLaserRequest* request : requests)
        request->DropWaiting();
}

// ---- the model ----------------------------------------------------------------------------------

namespace {

// RUN carries the level the laser runs at, and only once this laser told it: never a 0 not read.
std::string ModelModeText(varno::OperatingMode mode, const CLaserModel& model)
{
    if (mode == varno::OperatingMode::Run && !model.hasLevel)
        return "RUN";
    return varno::OperatingModeText(mode, model.level);
}

} // namespace

// What each kind's accepted line changes in the model: one reader a kind, each reading the line once.
const CLaserSession::ReplyReader CLaserSession::ReplyReaders[] = {
    {RequestKind::Status, CommandId::NewReply, &CLaserSession::ReadStatusAnswer},
    {RequestKind::BeamMode, CommandId::NewReply, &CLaserSession::ReadBeamModeAnswer},
    {RequestKind::DateTime, CommandId::NewReply, &CLaserSession::ReadClockAnswer},
    {RequestKind::Timer, CommandId::NewReply, &CLaserSession::ReadTimerAnswer},
    {RequestKind::BeamStop, CommandId::NewReply, &CLaserSession::ReadBeamStopAnswer},
    {RequestKind::Scanfail, CommandId::NewReply, &CLaserSession::ReadScanfailAnswer},
    {RequestKind::Gain, CommandId::NewReply, &CLaserSession::ReadGainAnswer},
    {RequestKind::Version, CommandId::VersionUpdated, &CLaserSession::ReadVersionAnswer},
};

// What the connection's course does on an accepted line, after the model has taken it.
const CLaserSession::CourseStep CLaserSession::CourseSteps[] = {
    {RequestKind::Checksum, CommandId::ChecksumNegotiated, &CLaserSession::OnReceiveChecksum},
    {RequestKind::Remote, CommandId::RemoteAnswered, &CLaserSession::OnReceiveRemote},
    {RequestKind::Error, CommandId::ErrorText, &CLaserSession::OnReceiveError},
    {RequestKind::Version, CommandId::VersionUpdated, &CLaserSession::OnVersion},
    {RequestKind::Timer, CommandId::TimerReset, &CLaserSession::OnTimersReset},
    {RequestKind::Timer, CommandId::NewReply, &CLaserSession::OnTimerAnswer},
};

void CLaserSession::CReplyDesk::OnAccepted(RequestKind kind, int id, const std::string& text, bool now)
{
    if (now)
        session.Handle(Posted{kind, id, text});
    else
        session.posted.push_back(Posted{kind, id, text});
}

void CLaserSession::Handle(const Posted& accepted)
{
    for (const ReplyReader& reader : ReplyReaders) {
        if (reader.kind != accepted.kind || reader.id != accepted.id)
            continue;
        statusJustRead = false;
        if (const unsigned parts = (this->*reader.read)(accepted.text); parts != 0)
            ModelChanged(parts);
        if (statusJustRead) {
            TellAlarms(alarmBoard.TakeReading(model.status, nowMs));
            Emit(SessionEvent::StatusRead);
        }
    }
    for (const CourseStep& step : CourseSteps) {
        if (step.kind == accepted.kind && step.id == accepted.id)
            (this->*step.take)(accepted.text);
    }
}

unsigned CLaserSession::ReadStatusAnswer(const std::string& line)
{
    if (const varno::LevelCommandReply taken = varno::ReadLevelCommandReply(line); taken.taken) {
        // The laser runs at the level it acknowledged, not at the one "?LEV" told at connecting.
        varno::LevelReply level;
        level.hasLevel = true;
        level.level = taken.level;
        return TakeLevel(level, {}, CLaserModel::LevelTaken);
    }
    const varno::StatusPageReply reply = varno::ReadStatusPageReply(line);
    if (!reply.relevant)
        return 0;
    if (reply.resetMeasuredValues) {
        // The laser cannot measure: its values are unknown, not the last ones.
        model.status.valueCount = 0;
        model.status.values = {};
        return CLaserModel::Status | CLaserModel::MeasuringLost;
    }
    unsigned parts = 0;
    if (reply.work.isWork) {
        for (int counter = 0; counter < varno::WorkCounterCount; ++counter) {
            if (reply.work.found[counter]) {
                model.work.found[counter] = true;
                model.work.seconds[counter] = reply.work.seconds[counter];
            }
        }
        model.hasWork = model.work.isWork = true;
        parts |= CLaserModel::Work;
    }
    if (reply.status.hasMode) {
        model.status = reply.status;
        model.hasStatus = true;
        if (reply.status.mode != varno::OperatingMode::Unknown) {
            model.modeText = ModelModeText(reply.status.mode, model);
            running = reply.status.mode == varno::OperatingMode::Run;
        }
        parts |= CLaserModel::Status;
        statusJustRead = true;
    }
    return parts | TakeLevel(reply.level, reply.beamMode);
}

unsigned CLaserSession::ReadBeamModeAnswer(const std::string& line)
{
    return CLaserModel::Level | TakeLevel(varno::ReadLevelReply(line), varno::ReadBeamModeReply(line));
}

unsigned CLaserSession::ReadClockAnswer(const std::string& line)
{
    const varno::ClockReply reply = varno::ReadClockReply(line);
    const CDateTime base =
        model.clock.IsValid() ? model.clock : CDateTime::FromParts(CDateTime::FirstYear, 1, 1);
    if (reply.kind == varno::ClockReplyKind::Date) {
        const CDateTime next = base.WithDate(reply.year, reply.month, reply.day);
        if (next.IsValid()) {
            model.clock = next;
            return CLaserModel::Clock | CLaserModel::DateRead;
        }
        Log("Invalid date ignored:" + line + "!");
    } else if (reply.kind == varno::ClockReplyKind::Time) {
        const CDateTime next = base.WithTime(reply.hour, reply.minute, reply.second);
        if (next.IsValid()) {
            model.clock = next;
            return CLaserModel::Clock | CLaserModel::TimeRead;
        }
        Log("Invalid time ignored:" + line + "!");
    } else if (reply.kind == varno::ClockReplyKind::DateAcknowledged && clockTimePending) {
        // The laser took the date set here: the time follows, as the clock set has run on since.
        clockTimePending = false;
        const CDateTime now = clockToSet + CDateTimeSpan::Seconds((nowMs - clockSetMs) / 1000);
        const std::string command = varno::SetTimeCommand(now);
        if (!command.empty()) {
            // The clock's ticket is answered by the time's acknowledgement.
            dateTimeRequest.Queue(command, "/TIME", true, "/TIME", clockTicket);
            dateTimeRequest.SetActive(true);
        } else {
            ticketDesk.OnTicketFate(clockTicket, CommandFate::Acknowledged, line);
        }
    }
    return 0;
}

unsigned CLaserSession::ReadTimerAnswer(const std::string& line)
{
    unsigned parts = 0;
    const varno::TimerPageReply reply = varno::ReadTimerPageReply(line);
    if (reply.timer.NamesEntry()) {
        const auto index = static_cast<size_t>(reply.timer.index);
        varno::StoreTimerReply(reply.timer, model.timers[index]);
        model.timers[index].index = static_cast<int>(index);
        model.timerRead[index] = true;
        model.lastTimer = static_cast<int>(index);
        parts |= CLaserModel::Timers | CLaserModel::TimerRead;
    }
    if (reply.currentValueHandOvers > 0) {
        varno::ReadCurrentValueLine(line, model.timerCurrent);
        parts |= CLaserModel::CurrentValuesRead;
    }
    if (varno::KeepsDatedTimers(model.laserVersion))
        model.datedTimers = true;
    return parts;
}

unsigned CLaserSession::ReadBeamStopAnswer(const std::string& line)
{
    model.beamStop = varno::ReadWindowReply(line, beamStopRequest.queryWord);
    return CLaserModel::BeamStop;
}

unsigned CLaserSession::ReadScanfailAnswer(const std::string& line)
{
    model.scanfail = varno::ReadWindowReply(line, scanfailRequest.queryWord);
    return CLaserModel::Scanfail;
}

unsigned CLaserSession::ReadGainAnswer(const std::string& line)
{
    model.gains = varno::ReadGainReply(line);
    return CLaserModel::Gains;
}

unsigned CLaserSession::ReadVersionAnswer(const std::string& line)
{
    varno::ReadVersionReply(line, versions);
    statusRequest.laserVersion = versions.laserVersion;
    model.hasVersion = true;
    model.laserVersion = versions.laserVersion;
    model.hardwareCode = versions.hardwareCode;
    model.hardwareRevision = versions.hardwareRevision;
    model.remoteVersion = versions.remoteVersion;
    return CLaserModel::Version;
}

void CLaserSession::OnTimersReset(const std::string&)
{
    ModelChanged(CLaserModel::TimersReset);
}

void CLaserSession::OnTimerAnswer(const std::string& line)
{
    const varno::TimerEvent event = varno::ReadTimerEvent(line);
    if (event.fired)
        OnTimerFired(event.number);
}

unsigned CLaserSession::TakeLevel(const varno::LevelReply& level, const varno::BeamModeReply& beamMode,
                                  unsigned levelKind)
{
    unsigned parts = 0;
    if (level.hasLevel) {
        model.hasLevel = true;
        model.level = level.level;
        if (model.hasStatus && model.status.mode == varno::OperatingMode::Run)
            model.modeText = ModelModeText(varno::OperatingMode::Run, model);
        parts |= CLaserModel::Level | levelKind;
        if (level.beamMode != varno::BeamMode::Unchanged) {
            model.beamMode = level.beamMode;
            parts |= CLaserModel::BeamModeRead;
        }
    }
    if (beamMode.isBeamMode) {
        model.beamMode = beamMode.beamMode;
        parts |= CLaserModel::Level | CLaserModel::BeamModeTaken;
    }
    return parts;
}

void CLaserSession::ModelChanged(unsigned parts)
{
    const std::vector<CSessionObserver*> told = observers;
    for (CSessionObserver* observer : told)
        observer->OnModelChanged(parts);
}

void CLaserSession::Emit(SessionEvent kind, const std::string& text, const std::string& detail, long number)
{
    const CSessionEventInfo event{kind, text, detail, number};
    const std::vector<CSessionObserver*> told = observers;
    for (CSessionObserver* observer : told)
        observer->OnSessionEvent(event);
}

void CLaserSession::Log(const std::string& text)
{
    if (log != nullptr)
        log->AddLine(text);
}

// ---- the operator's actions ---------------------------------------------------------------------

CommandTicket CLaserSession::SetMode(varno::ModeLamp lamp, int level)
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!IsConnected())
        return 0;
    const std::string command = varno::ModeLampCommand(lamp, level);
    static constexpr const char* LampNames[] = {"OFF", "STANDBY", "TEST", "RUN"};
    const CommandTicket ticket =
        NewChangeTicket("set mode", command, model.hasStatus ? std::optional(model.modeText) : std::nullopt,
                        LampNames[static_cast<int>(lamp)]);
    if (ticket == 0)
        return 0;
    statusRequest.Submit(command, ticket);
    if (lamp == varno::ModeLamp::Run)
        running = true;
    return ticket;
}

CommandTicket CLaserSession::SetLevel(int level)
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!IsConnected())
        return 0;
    const std::string command = varno::LevelCommand(level, running, model.laserVersion);
    if (command.empty())
        return 0;
    const CommandTicket ticket = NewChangeTicket(
        "set level", command, model.hasLevel ? std::optional(std::to_string(model.level)) : std::nullopt,
        std::to_string(level));
    if (ticket != 0)
        statusRequest.Submit(command, ticket);
    return ticket;
}

CommandTicket CLaserSession::SetBeamMode(varno::BeamMode mode)
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!IsConnected() || mode == varno::BeamMode::Unchanged)
        return 0;
    const std::string command = mode == varno::BeamMode::Fixed ? "!FIXED" : "!MODUL";
    const std::string before = varno::BeamModeText(model.beamMode);
    const CommandTicket ticket =
        NewChangeTicket("set beam", command, before.empty() ? std::nullopt : std::optional(before),
                        varno::BeamModeText(mode));
    if (ticket == 0)
        return 0;
    beamModeRequest.Submit(command, ticket);
    return ticket;
}

CommandTicket CLaserSession::SetClock(const CDateTime& clock)
{
    CCall call(*this);
    CatchUpBeforeAction();
    const std::string command = varno::SetDateCommand(clock);
    if (!IsConnected() || command.empty())
        return 0;
    const auto clockText = [](const CDateTime& value) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", value.Year(), value.Month(),
                      value.Day(), value.Hour(), value.Minute(), value.Second());
        return std::string(text);
    };
    const CommandTicket ticket = NewChangeTicket(
        "set clock", command, model.clock.IsValid() ? std::optional(clockText(model.clock)) : std::nullopt,
        clockText(clock));
    if (ticket == 0)
        return 0;
    clockToSet = clock;
    clockSetMs = nowMs;
    clockTimePending = true;
    clockTicket = ticket;
    dateTimeRequest.Queue(command, "/DATE", true, "/DATE", ticket);
    dateTimeRequest.SetActive(true);
    return ticket;
}

CommandTicket CLaserSession::SetTimerEntry(const varno::TimerEntry& entry)
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!IsConnected() || !entry.changed || entry.index < 0 || entry.index >= varno::TimerEntry::Count)
        return 0;
    const std::string key = varno::TimerCommandKey(entry.index);
    const std::string command = varno::TimerCommand(entry, model.datedTimers);
    const CommandTicket ticket = NewChangeTicket("set timer", command, std::nullopt, command);
    if (ticket == 0)
        return 0;
    // The acknowledgement carries the entry's tokens.
    timerRequest.SetAcknowledge(true, key);
    timerRequest.QueueAndActivate(command, key, ticket);
    return ticket;
}

std::shared_ptr<CCallbackHandOver> CLaserSession::CallbackHandOver()
{
    if (!remoteLink.callbackHandOver)
        remoteLink.callbackHandOver = std::make_shared<CCallbackHandOver>();
    return remoteLink.callbackHandOver;
}

void CLaserSession::SetRemotePorts(int stationPort, int callbackPort)
{
    if (stationPort > 0)
        remoteLink.stationPort = stationPort;
    if (callbackPort > 0)
        remoteLink.callbackPort = callbackPort;
}

CommandTicket CLaserSession::AskErrors()
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!IsConnected())
        return 0;
    const CommandTicket ticket = NewTicket(errorRequest.command);
    errorRequest.Submit(errorRequest.command, ticket);
    errorRequest.SetActive(true);
    return ticket;
}

CommandTicket CLaserSession::ReadClock()
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!IsConnected())
        return 0;
    const CommandTicket ticket = NewTicket("TIME");
    dateTimeRequest.Queue("DATE", "DATE", true, "DATE");
    dateTimeRequest.Queue("TIME", "TIME", true, "TIME", ticket);
    dateTimeRequest.SetActive(true);
    return ticket;
}

CommandTicket CLaserSession::AskCurrentValues()
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!IsConnected())
        return 0;
    const CommandTicket ticket = NewTicket("?LEV");
    timerRequest.QueueAndActivate("?LEV", "?LEV", ticket);
    return ticket;
}

CommandTicket CLaserSession::SendGeometry(CLaserModel::Part part, const std::string& command,
                                          const std::string& word)
{
    CCall call(*this);
    CatchUpBeforeAction();
    CGeometryRequest* request = nullptr;
    if (part == CLaserModel::BeamStop)
        request = &beamStopRequest;
    else if (part == CLaserModel::Scanfail)
        request = &scanfailRequest;
    else if (part == CLaserModel::Gains)
        request = &gainRequest;
    if (!IsConnected() || request == nullptr || command.empty())
        return 0;
    // A word alone ("!BLS") makes the laser keep what it has; a word with a value sets one.
    const bool save = command.find(' ') == std::string::npos;
    const CommandTicket ticket =
        NewChangeTicket(save ? "save geometry" : "set geometry", command, std::nullopt,
                        save ? std::nullopt : std::optional(command.substr(command.find(' ') + 1)));
    if (ticket == 0)
        return 0;
    request->QueueAndActivate(command, word, word, ticket);
    return ticket;
}

CommandTicket CLaserSession::SendRawLine(const std::string& line)
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!link.IsOpen() || line.find('\r') != std::string::npos)
        return 0;
    // A line that can change the laser ("!..." or "/...") is recorded; a query is not.
    const CommandTicket ticket = varno::ChangesTheLaser(line)
                                     ? NewChangeTicket("raw", line, std::nullopt, std::nullopt)
                                     : NewTicket(line);
    if (ticket == 0)
        return 0;
    Log("Send raw:" + line);
    link.QueueRawLine(line, ticket);
    return ticket;
}

CommandTicket CLaserSession::SendLine(const std::string& line)
{
    CCall call(*this);
    CatchUpBeforeAction();
    // Only while connected is the checksum setting the laser's; the negotiation and the leave own the line.
    if (!IsConnected() || line.empty() || line.find('\r') != std::string::npos)
        return 0;
    // A line that can change the laser ("!..." or "/...") is recorded; a query is not.
    const CommandTicket ticket = varno::ChangesTheLaser(line)
                                     ? NewChangeTicket("raw", line, std::nullopt, std::nullopt)
                                     : NewTicket(line);
    if (ticket == 0)
        return 0;
    Log("Send line:" + line);
    link.QueueRawLine(link.checksumMode ? CLaserLink::AddChecksum(line) : line, ticket);
    return ticket;
}

void CLaserSession::AcknowledgeTimerEvent()
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!timerEventHeld)
        return;
    timerEventHeld = false;
    pausedTimer = 0;
    // The port was not watched while the box was up: what waits there is read at the next step.
    inputReady = true;
    // A fired timer may have set the level itself ("RN n"): it is read again.
    if (IsConnected()) {
        statusRequest.Queue("?LEV", "?LEV", false, "?LEV");
        statusRequest.SetActive(true);
    }
    Emit(SessionEvent::PollingResumed);
}

void CLaserSession::OnTimerFired(long number)
{
    if (timerEventHeld || closing)
        return;
    timerEventHeld = true;
    pausedTimer = number;
    Emit(SessionEvent::Outage, "Polling paused");
    Emit(SessionEvent::TimerFired, {}, {}, number);
}

// ---- the connection's course --------------------------------------------------------------------

void CLaserSession::StopPolling()
{
    trafficRunning = false;
    scheduler.Clear();
    DropWaitingCommands();
}

void CLaserSession::StartTraffic()
{
    receiveRunning = true;
    trafficRunning = true;
}

void CLaserSession::RegisterHandshakeRequests()
{
    RegisterStage(scheduler, RequestStage::Handshake, requests);
}

void CLaserSession::OpenPort(const std::string& name)
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (closing || IsClosed())
        return;
    Emit(SessionEvent::Outage, "Port changed");
    if (!name.empty())
        portName = name;
    // Another port (or the same chosen again) is a new outage to report, not a retry.
    portOutageReported = false;
    reopenDueMs = -1;
    if (terminalMode) {
        // The terminal has the port; the view hands it the new one.
    } else if (!link.IsOpen()) {
        Emit(SessionEvent::TryingToConnect);
        Connect();
    } else if (IsConnected()) {
        // The new port is opened once the laser has left remote mode.
        afterLeave = AfterLeave::Reconnect;
        LeaveRemote();
    } else {
        // Still negotiating: nothing to leave, so close at once and start again.
        Emit(SessionEvent::TryingToConnect, {}, {}, 1);
        link.Close();
        StopPolling();
        link.ResetQueues();
        state = ConnectionState::Idle;
        Connect();
    }
    DeliverPosted();
}

void CLaserSession::Connect()
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (link.IsOpen() || IsClosed())
        return;
    if (!portOutageReported)
        Log("Connect!");
    Emit(SessionEvent::Connecting);
    reopenDueMs = -1;
    link.checksumMode = false;
    state = ConnectionState::Opening;
    const bool opened = link.Open(portName);
    // "Remote" asks the operator for the station's addresses first: however long that took, the
    // handshake starts now.
    SkipHeldTime();
    state = opened ? ConnectionState::Negotiating : ConnectionState::Idle;
    if (opened) {
        if (portName != openedPort) {
            // Another laser, perhaps: nothing the last one said may stand for this one.
            model.Clear();
            versions = {};
            statusRequest.laserVersion.clear();
            ModelChanged(CLaserModel::All);
        }
        // The same port may have another laser behind it: its timer programme is read anew, and an
        // entry queued for the last one is not sent to it.
        model.ClearTimers();
        timerRequest.ClearQueue();
        ModelChanged(CLaserModel::Timers | CLaserModel::TimersCleared);
        openedPort = portName;
        portFailureReason.clear();
        portOutageReported = false;
        serviceRunning = true;
        Emit(SessionEvent::PortOpened);
        CheckCheckSum();
        return;
    }
    const std::string message = portName.empty() ? std::string("COM-Port not available!")
                                                 : "COM-Port '" + portName + "' not available!";
    // The remote link keeps its own reason once it offers one; the serial port's otherwise.
    portFailureReason = link.LastErrorText();
    if (!portOutageReported)
        Log(message + (portFailureReason.empty() ? std::string() : " (" + portFailureReason + ")"));
    Emit(SessionEvent::PortFailed, message, portFailureReason);
    // A chosen port that is absent or lost is tried every 3 s until it is back. "Remote" fails only
    // when the operator cancels its dialog: that is an answer, not a lost port.
    if (!portName.empty() && !closing && !terminalMode && portName != RemotePortName) {
        portOutageReported = true;
        reopenDueMs = nowMs + ReopenPeriodMs;
    }
}

void CLaserSession::ReopenLostPort()
{
    if (!link.IsOpen() && !terminalMode && !closing && !IsClosed())
        Connect();
}

void CLaserSession::CheckCheckSum()
{
    if (!link.IsOpen())
        return;
    Log("CheckCheckSum()!");
    checksumRequest.leaving = false;
    checksumOffQueued = false;
    RegisterHandshakeRequests();
    checksumRequest.SetActive(true);
    scheduler.RestartClock();
    StartTraffic();
}

void CLaserSession::OnReceiveChecksum(const std::string&)
{
    link.checksumMode = checksumRequest.checksumOn;
    Log("OnReceiveChecksum()!");
    if (!link.IsOpen())
        return;
    if (!IsLeaving()) {
        link.QueueCommand("/REMOTE+", "/REMOTE", true, "/REMOTE+");
        state = ConnectionState::EnteringRemote;
    } else if (!checksumOffQueued) {
        // A switch-on acknowledged after the leave began: "!CHK-" goes out framed, and ends the leave.
    } else if (afterLeave == AfterLeave::Reconnect) {
        StopPolling();
        link.Close();
        state = ConnectionState::Idle;
        afterLeave = AfterLeave::Nothing;
        Connect();
    } else {
        StopPolling();
        link.Close();
        state = ConnectionState::Idle;
        if (afterLeave == AfterLeave::Terminal)
            afterLeave = AfterLeave::Nothing;
        if (terminalMode)
            Emit(SessionEvent::TerminalHandOver);
        if (closing)
            FinishClose(false);
        else
            RetryAfterRefusal();
    }
}

void CLaserSession::RetryAfterRefusal()
{
    // As after a silent laser, though not at once: a laser that refuses remote mode is asked again
    // after the reopen period, not in a loop.
    if (afterLeave != AfterLeave::RetryLater)
        return;
    afterLeave = AfterLeave::Nothing;
    if (!terminalMode && !closing)
        reopenDueMs = nowMs + ReopenPeriodMs;
}

void CLaserSession::OnReceiveRemote(const std::string& answer)
{
    Log("OnReceiveRemote()!");
    if (IsLeaving()) {
        // The laser has left remote mode; its answer to "!CHK-" then closes the link.
        Log("Send:!CHK-");
        link.QueueCommand("!CHK-", "!CHK-", false, "");
        checksumOffQueued = true;
        return;
    }
    if (varno::ContainsWord(answer, "ERR")) {
        // A refusal is no connection: nothing is polled, the laser leaves checksums again, and the port
        // is tried once more after a while.
        Log("Remote mode refused:" + answer + "!");
        afterLeave = AfterLeave::RetryLater;
        LeaveRemote();
        Emit(SessionEvent::Lost, RemoteRefused);
        return;
    }
    StopPolling();
    RegisterStage(scheduler, RequestStage::Polling, requests);
    timerRequest.QueueAllTimers();
    StartTraffic();
    scheduler.RestartClock();
    state = ConnectionState::Connected;
    Emit(SessionEvent::Connected);
}

void CLaserSession::LeaveRemote()
{
    StopPolling();
    link.ResetQueues();
    state = closing ? ConnectionState::Closing : ConnectionState::Leaving;
    Emit(SessionEvent::Leaving);
    Log("Send:/REMOTE-");
    link.QueueCommand("/REMOTE-", "/REMOTE", false, "/REMOTE-");
    checksumOffQueued = false;
    // A negotiation still under way switches nothing on now; only the answer to "!CHK-" ends the leave.
    checksumRequest.leaving = true;
    // Nothing is polled now: the traffic carries only "/REMOTE-", "!CHK-" and their answers.
    RegisterHandshakeRequests();
    errorRequest.SetActive(false);
    checksumRequest.SetActive(false);
    StartTraffic();
}

void CLaserSession::OnReceiveError(const std::string& text)
{
    Log("OnReceiveError(" + text + ")");
    if (text == CLaserLink::ConnectionError) {
        StopPolling();
        link.ResetQueues();
        link.CloseIfOpen();
        eoRequested = false;
        if (IsLeaving()) {
            link.Close();
            state = ConnectionState::Idle;
            if (afterLeave == AfterLeave::Reconnect) {
                // Done with, as when the laser answers: a later leave must not reconnect again.
                afterLeave = AfterLeave::Nothing;
                Connect();
            } else if (closing) {
                FinishClose(false);
            } else {
                if (afterLeave == AfterLeave::Terminal)
                    afterLeave = AfterLeave::Nothing;
                RetryAfterRefusal();
            }
        } else {
            // The retry is a new handshake: until it completes, nothing is connected.
            state = ConnectionState::Idle;
            Emit(SessionEvent::Outage, "Laser not responding!");
            Emit(SessionEvent::Lost, "Laser not responding!");
            link.Close();
            RetryConnection();
        }
    } else if (varno::Contains(text, "Error occured")) {
        const size_t arrow = text.find("->");
        model.errorOutput = arrow == std::string::npos ? std::string() : text.substr(arrow + 2);
        ModelChanged(CLaserModel::Errors);
        const bool first = !eoRequested;
        Emit(SessionEvent::ErrorOutput, model.errorOutput, {}, first ? 1 : 0);
        if (first) {
            // "/EO D" stops the laser's error output; once per connection.
            eoRequested = true;
            link.QueueCommand("/EO D", "/EO D", false, "/EO D");
        }
    } else if (const size_t at = text.find("?ERROR"); at != std::string::npos) {
        model.errorReply = text.substr(at);
        model.errorSummary = varno::ReadErrorStatusReply(model.errorReply);
        model.errors.Reset();
        model.errors.Update(model.errorReply, false);
        ModelChanged(CLaserModel::Errors);
        Emit(SessionEvent::ErrorReply, model.errorReply);
    }
}

void CLaserSession::RetryConnection()
{
    if (terminalMode) {
        Emit(SessionEvent::TerminalHandOver);
    } else if (!link.IsOpen()) {
        Connect();
    } else if (IsConnected()) {
        afterLeave = AfterLeave::Reconnect;
        LeaveRemote();
    } else {
        Emit(SessionEvent::TryingToConnect);
    }
}

void CLaserSession::OnVersion(const std::string&)
{
    // The station's version is read but nothing compares it with anything.
    if (!versions.hardwareCode.empty() && varno::ReadInt(versions.hardwareCode) >= UnsupportedHardwareCode) {
        LeaveRemote();
        Emit(SessionEvent::Unsupported);
    }
    Emit(SessionEvent::VersionRead);
}

bool CLaserSession::EnterTerminalMode()
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (terminalMode || !link.IsOpen() || !IsConnected() || closing)
        return false;
    terminalMode = true;
    Emit(SessionEvent::Outage, "Terminal mode");
    afterLeave = AfterLeave::Terminal;
    LeaveRemote();
    // The view shows the terminal now; it gets the port once the laser has let go of it.
    Emit(SessionEvent::TerminalHandOver);
    DeliverPosted();
    return true;
}

void CLaserSession::LeaveTerminalMode()
{
    CCall call(*this);
    CatchUpBeforeAction();
    if (!terminalMode)
        return;
    terminalMode = false;
    if (link.IsOpen()) {
        // The laser has not left remote mode yet: connect again once it has, as after a port change.
        afterLeave = AfterLeave::Reconnect;
    } else {
        Connect();
    }
    DeliverPosted();
}

void CLaserSession::Close()
{
    CCall call(*this);
    CatchUpBeforeAction();
    // Once closing, the first request's deadline and handshake stand: asking again changes nothing.
    if (IsClosed() || closing)
        return;
    closing = true;
    afterLeave = AfterLeave::Nothing;
    // A fired timer's box must not hold the close: "/REMOTE-" goes out now.
    timerEventHeld = false;
    pausedTimer = 0;
    Emit(SessionEvent::Outage, "Closed");
    closeDueMs = nowMs + closeDeadlineMs;
    reopenDueMs = -1;
    if (link.IsOpen())
        LeaveRemote();
    else
        FinishClose(false);
    DeliverPosted();
}

void CLaserSession::SetCloseDeadline(int ms)
{
    closeDeadlineMs = std::clamp(ms, 1, static_cast<int>(CloseDeadlineMs));
    remoteLink.endWaitMs = std::min(closeDeadlineMs, remoteLink.callTimeoutMs);
}

void CLaserSession::FinishClose(bool byDeadline)
{
    if (IsClosed())
        return;
    state = ConnectionState::Closed;
    closing = true;
    // At the deadline the port stays open until the session goes: what was written still drains.
    if (!byDeadline) {
        link.CloseIfOpen();
        scheduler.Clear();
    }
    serviceRunning = receiveRunning = trafficRunning = false;
    reopenDueMs = closeDueMs = -1;
    Emit(SessionEvent::Closed, {}, {}, byDeadline ? 1 : 0);
}

// ---- views --------------------------------------------------------------------------------------

CSessionView::~CSessionView()
{
    if (session != nullptr)
        session->RemoveObserver(this);
}

void CSessionView::SetSession(CLaserSession* shown)
{
    if (session != nullptr)
        session->RemoveObserver(this);
    session = shown;
    if (session != nullptr)
        session->AddObserver(this);
    OnSessionSet();
}
