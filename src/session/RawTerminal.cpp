#include "session/RawTerminal.h"

#include "alarms/CommandLimits.h"

#include "link/ProtocolText.h"
#include "recording/ReadingCsv.h"
#include "session/LaserSession.h"

#include <algorithm>
#include <chrono>

namespace {

std::int64_t WallClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

void CRawTerminal::CLinkTrace::AddLine(const std::string& text)
{
    // The link traces every step; only what went wrong is worth the log's few lines.
    const bool trouble = everything || varno::Contains(text, "queue full") ||
                         varno::BeginsWith(text, "Port lost") || varno::Contains(text, "longer than");
    if (trouble)
        terminal.Log(text);
}

void CRawTerminal::CTicketDesk::OnTicketFate(long ticket, CommandFate fate, const std::string& answer)
{
    told.push_back(CCommandAnswer{ticket, fate, {}, answer});
}

CRawTerminal::CRawTerminal()
{
    link.logWindow = &linkTrace;
    link.remote = &remoteLink;
    link.remotePrompt = this;
    link.SetTicketSink(&ticketDesk);
    remoteLink.mainWindow = &remoteWake;
    remoteLink.logWindow = &remoteTrace;
    // A line the station refuses would otherwise reach nobody: the operator sees nothing come back.
    remoteLink.keepRefusedLines = true;
}

CRawTerminal::~CRawTerminal()
{
    // The station's listener may be handing over a delivery: it is given up before the terminal goes.
    link.CloseIfOpen();
    link.SetTicketSink(nullptr);
    link.logWindow = nullptr;
    remoteLink.logWindow = nullptr;
}

void CRawTerminal::AddObserver(CRawTerminalObserver* observer)
{
    if (observer != nullptr && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void CRawTerminal::RemoveObserver(CRawTerminalObserver* observer)
{
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void CRawTerminal::FollowSession(CLaserSession* session)
{
    followed = session;
    openPending = false;
    if (session == nullptr) {
        link.portProvider = nullptr;
        return;
    }
    // "Simulator" is the same simulated laser for the terminal as for the session.
    link.portProvider = session->Simulator();
    SetRemotePorts(session->StationPort(), session->CallbackPort());
    // The callback port and the station's connections to it pass from one link to the other at the
    // hand-over (set before either link's first call).
    SetCallbackHandOver(session->CallbackHandOver());
}

void CRawTerminal::SetRemotePorts(int stationPort, int callbackPort)
{
    if (stationPort > 0)
        remoteLink.stationPort = stationPort;
    if (callbackPort > 0)
        remoteLink.callbackPort = callbackPort;
}

void CRawTerminal::SetCallbackHandOver(std::shared_ptr<CCallbackHandOver> handOver)
{
    remoteLink.callbackHandOver = std::move(handOver);
}

bool CRawTerminal::AskAddresses(std::string& clientIp, std::string& remoteIp)
{
    if (!stationKnown) {
        if (askingStation || remotePrompt == nullptr)
            return false;
        askingStation = true;
        std::string client = stationClientIp;
        std::string station = stationRemoteIp;
        const bool answered = remotePrompt->AskAddresses(client, station);
        askingStation = false;
        if (!answered)
            return false;
        stationClientIp = client;
        stationRemoteIp = station;
        stationKnown = true;
    }
    clientIp = stationClientIp;
    remoteIp = stationRemoteIp;
    return true;
}

bool CRawTerminal::Open(const std::string& portName)
{
    // Asking for the station's addresses lets the owner's timers run: an Open from there leaves the
    // opening to the one already under way.
    if (opening)
        return false;
    opening = true;
    openPending = false;
    if (!transcriptOpen) {
        transcript.clear();
        transcriptLinesLost = 0;
        transcriptOpen = true;
    }
    if (link.IsOpen())
        link.Close();
    failureReason.clear();
    stationRefusal.clear();
    if (portName != CLaserLink::RemotePortName)
        stationKnown = false;
    const bool opened = link.Open(portName);
    if (opened) {
        nextStepMs = -1;
    } else {
        failureReason = link.LastErrorText();
        const std::string message = portName.empty() ? std::string("COM-Port not available!")
                                                     : "COM-Port '" + portName + "' not available!";
        Log(message + (failureReason.empty() ? std::string() : " (" + failureReason + ")"));
    }
    opening = false;
    TellAnswers();
    Emit(opened ? TerminalEvent::Opened : TerminalEvent::OpenFailed, failureReason);
    return opened;
}

void CRawTerminal::OpenWhenFree()
{
    openPending = followed != nullptr;
    OpenIfFree();
}

bool CRawTerminal::SessionHasLetGo() const
{
    // A session's link still open has lines of its own to send ("/REMOTE-", "!CHK-") that its station
    // link has not been given yet, so an idle station link alone says nothing.
    return followed != nullptr && !followed->IsOpen() && followed->IsStationLinkIdle();
}

void CRawTerminal::OpenIfFree()
{
    if (!openPending || opening || !SessionHasLetGo())
        return;
    openPending = false;
    Open(followed->PortName());
}

void CRawTerminal::Close()
{
    openPending = false;
    if (link.IsOpen())
        link.Close();
    stationRefusal.clear();
    TellAnswers();
}

void CRawTerminal::Leave()
{
    Close();
    transcriptOpen = false;
    stationKnown = false;
}

CommandTicket CRawTerminal::Send(const std::string& line)
{
    // Said until the next line goes out; that one may be refused again.
    stationRefusal.clear();
    lastRefusal.clear();
    if (!link.IsOpen()) {
        lastRefusal = "the terminal is not connected";
        return 0;
    }
    const auto refuse = [&](const std::string& why) {
        lastRefusal = why;
        AddLine(TerminalLine::Kind::Note, line + " not sent: " + why);
        Log(line + " not sent: " + why);
        return CommandTicket{0};
    };
    // The terminal is the operator's own, but no front end passes the level limit. The laser's level is
    // not followed here, so a bare RUN is held to the limit as at an unknown level.
    const varno::LimitSettings* heldTo = followed != nullptr ? &followed->Limits() : limits;
    if (heldTo != nullptr) {
        if (std::string why = varno::LimitRefusal(line, *heldTo, {}); !why.empty())
            return refuse(why);
    }
    long auditTicket = 0;
    if (varno::ChangesTheLaser(line) && audit.trail != nullptr) {
        std::string why;
        auditTicket = audit.Take(line, link.portName, why);
        // Nothing that changes the laser goes out unrecorded: the operator reads why.
        if (auditTicket == 0)
            return refuse(why);
    }
    const CommandTicket ticket = ++lastTicket;
    sentLines[ticket] = SentLine{line, auditTicket};
    link.QueueRawLine(line, ticket);
    AddLine(TerminalLine::Kind::Typed, line);
    TellAnswers();
    return ticket;
}

void CRawTerminal::Advance(long long now)
{
    nowMs = std::max(nowMs, now);
    OpenIfFree();
    if (remoteWake.waiting)
        TakeRemoteText();
    if (link.IsOpen()) {
        if (nextStepMs < 0)
            nextStepMs = nowMs;
        if (nextStepMs <= nowMs) {
            // Missed steps only count (no write for them, no burst afterwards); a wait longer than the
            // link's longest has nothing more to count.
            const long long missed =
                std::min<long long>((nowMs - nextStepMs) / StepMs, CLaserLink::WaitSteps);
            for (long long step = 0; step < missed; ++step)
                link.CountStep();
            link.Service();
            nextStepMs = nowMs - (nowMs - nextStepMs) % StepMs + StepMs;
        }
        TakeReplies();
        ReadWaiting();
        CloseIfLost();
    }
    TellAnswers();
}

long long CRawTerminal::NextDueMs() const
{
    if (remoteWake.waiting)
        return nowMs;
    if (link.IsOpen())
        return NextStepMs();
    // Waiting for the session to let the port go: asked again every step.
    if (openPending)
        return nowMs + StepMs;
    return -1;
}

int CRawTerminal::WaitDescriptor() const
{
    return link.IsOpen() && !link.remoteMode ? link.port.Descriptor() : -1;
}

void CRawTerminal::InputReady(long long now)
{
    nowMs = std::max(nowMs, now);
    if (!link.IsOpen())
        return;
    ReadWaiting();
    TellAnswers();
}

void CRawTerminal::ReadWaiting()
{
    // Every line waiting is taken now, a read at a time: the link's reply queue never fills.
    for (int reads = 0; reads < MaxReadsPerCall && link.IsOpen() && !link.remoteMode; ++reads) {
        if (link.ReceiveNow() <= 0)
            break;
        TakeReplies();
    }
}

void CRawTerminal::TakeRemoteText()
{
    remoteWake.waiting = false;
    // The station's listener waits until the text is taken, also when the link has closed meanwhile.
    std::string text;
    const bool delivered = remoteLink.TakeDelivery(text);
    TakeRefusedLines();
    if (delivered && link.IsOpen() && link.remoteMode)
        link.FeedAsReads(text, [this] { TakeReplies(); });
    TellAnswers();
}

void CRawTerminal::TakeRefusedLines()
{
    int dropped = 0;
    const std::vector<CRemoteLink::RefusedLine> refused = remoteLink.TakeRefusedLines(dropped);
    if (!link.IsOpen())
        return;
    for (const CRemoteLink::RefusedLine& line : refused) {
        std::string typed = line.text;
        while (!typed.empty() && (typed.back() == '\r' || typed.back() == '\n'))
            typed.pop_back();
        stationRefusal = typed + " refused by the station: " + line.reason;
        AddLine(TerminalLine::Kind::Note, stationRefusal);
    }
    if (dropped > 0)
        AddLine(TerminalLine::Kind::Note,
                "... " + std::to_string(dropped) + " more lines refused by the station ...");
}

void CRawTerminal::TakeReplies()
{
    if (link.repliesDropped > repliesDroppedSaid) {
        const long long count = link.repliesDropped - repliesDroppedSaid;
        repliesDroppedSaid = link.repliesDropped;
        AddLine(TerminalLine::Kind::Note, count == 1 ? std::string("... 1 line dropped ...")
                                                     : "... " + std::to_string(count) + " lines dropped ...");
    }
    std::string line;
    while (link.TakeReply(line)) {
        // The terminal's own silence is no news: the operator sees that nothing comes.
        if (line != CLaserLink::ConnectionError)
            AddLine(TerminalLine::Kind::Received, line);
    }
}

void CRawTerminal::CloseIfLost()
{
    // An unplugged adapter would otherwise go on counting as open; closed, it is chosen again like a port
    // that could not be opened.
    if (!link.IsOpen() || !link.PortLost())
        return;
    failureReason = link.LastErrorText();
    TakeReplies();
    link.Close();
    TellAnswers();
    Emit(TerminalEvent::Lost, failureReason);
}

void CRawTerminal::TellAnswers()
{
    while (!ticketDesk.told.empty()) {
        CCommandAnswer answer = std::move(ticketDesk.told.front());
        ticketDesk.told.pop_front();
        const auto sent = sentLines.find(answer.ticket);
        if (sent == sentLines.end())
            continue;
        answer.line = sent->second.line;
        if (sent->second.auditTicket != 0)
            audit.OnTicketFate(sent->second.auditTicket, answer.fate, answer.answer);
        sentLines.erase(sent);
        for (CRawTerminalObserver* observer : std::vector<CRawTerminalObserver*>(observers))
            observer->OnLineAnswered(answer);
    }
}

void CRawTerminal::AddLine(TerminalLine::Kind kind, const std::string& text)
{
    transcript.push_back(TerminalLine{WallClockMs(), kind, text});
    while (transcript.size() > MaxTranscriptLines) {
        transcript.pop_front();
        ++transcriptLinesLost;
    }
    const TerminalLine added = transcript.back();
    for (CRawTerminalObserver* observer : std::vector<CRawTerminalObserver*>(observers))
        observer->OnTerminalLine(added);
}

void CRawTerminal::Emit(TerminalEvent event, const std::string& text)
{
    for (CRawTerminalObserver* observer : std::vector<CRawTerminalObserver*>(observers))
        observer->OnTerminalEvent(event, text);
}

void CRawTerminal::Log(const std::string& text)
{
    if (log != nullptr)
        log->AddLine(text);
}

std::string CRawTerminal::TranscriptText() const
{
    std::string text;
    if (transcriptLinesLost > 0)
        text += "# " + std::to_string(transcriptLinesLost) + " earlier lines not kept\n";
    for (const TerminalLine& line : transcript) {
        const char* mark = line.kind == TerminalLine::Kind::Typed      ? "> "
                           : line.kind == TerminalLine::Kind::Received ? "< "
                                                                       : "# ";
        text += varno::FormatLocalIsoTime(line.timeMs);
        text += ' ';
        text += mark;
        text += varno::VisibleText(line.text, true);
        text += '\n';
    }
    return text;
}
