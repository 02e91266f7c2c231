#pragma once

#include "alarms/SafetySettings.h"
#include "audit/AuditDesk.h"
#include "link/CommandFate.h"
#include "link/LaserLink.h"
#include "remote/RemoteLink.h"
#include "requests/NotifyTarget.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CLaserSession;

// One line of a terminal's transcript: typed by the operator, received from the laser, or a note of the
// terminal's own (lines dropped, a line the station or the audit trail refused).
struct TerminalLine
{
    enum class Kind
    {
        Typed,
        Received,
        Note,
    };
    // Wall-clock milliseconds since 1970.
    std::int64_t timeMs = 0;
    Kind kind = Kind::Received;
    // The bytes as typed or received, without the line end.
    std::string text;
};

enum class TerminalEvent
{
    Opened,     // the port is open: typed lines go out
    OpenFailed, // text: why, in the operator's words (may be empty: the station's dialog cancelled)
    Lost,       // text: why; the serial line hung up (an adapter unplugged) and the port was closed
};

// Told what a terminal does, on the thread that calls it, from inside its calls.
class CRawTerminalObserver
{
public:
    virtual ~CRawTerminalObserver() = default;
    // A line added to the transcript.
    virtual void OnTerminalLine(const TerminalLine& /*line*/) {}
    virtual void OnTerminalEvent(TerminalEvent /*event*/, const std::string& /*text*/) {}
    // What became of a line Send took (its ticket): the laser's line that holds its first word and
    // "ACK" or "ERR", no answer within the silence limit, or not sent when the port closed first.
    virtual void OnLineAnswered(const CCommandAnswer& /*answer*/) {}
};

// Raw command lines for the laser and every line it sends, over a link of the terminal's own: a
// session in Terminal mode has left remote mode and closed its port, and the terminal opens the port
// (or the remote station) instead. Lines go out exactly as given with a carriage return: no checksum,
// no key, no acknowledgement awaited. It keeps the transcript (the last 100,000 lines, with their
// times), closes a port that hung up, and takes the port over from a session (and gives it back) only
// once the other link has let the station go.
//
// Passive and single-threaded like the session: time enters through Advance, NextDueMs and
// WaitDescriptor say when to call again, so it runs in the front ends' loop or under a window's timer.
class CRawTerminal : private CRemoteAddressPrompt
{
public:
    // One step of the link: a typed line goes out at the next step, what arrived is read at every
    // call and every step.
    static constexpr int StepMs = 100;
    static constexpr size_t MaxTranscriptLines = 100000;
    // A line faster than one read a step moves is read on within the same call, up to this many reads
    // (256 bytes each), so a fast laser is shown as it sends.
    static constexpr int MaxReadsPerCall = 16;

    CRawTerminal();
    ~CRawTerminal() override;
    CRawTerminal(const CRawTerminal&) = delete;
    CRawTerminal& operator=(const CRawTerminal&) = delete;

    // ---- set-up ----
    void AddObserver(CRawTerminalObserver* observer);
    void RemoveObserver(CRawTerminalObserver* observer);
    // Where the terminal's trouble goes (a port that failed or was lost, lines not sent, the link's
    // overflows) and the station link's whole trace; null for none. Not owned.
    void SetLog(CLogSink* sink) { log = sink; }
    // Takes over the port of session in Terminal mode: its simulated laser, its station's ports and the
    // callback server's hand-over; OpenWhenFree and SessionHasLetGo ask it. Null forgets it (the
    // session is going). Not owned.
    void FollowSession(CLaserSession* session);
    // Lends device paths to "Simulator". Not owned.
    void SetPortProvider(CPortProvider* provider) { link.portProvider = provider; }
    // Asks for the station's addresses at the first opening of "Remote" in a transcript; later
    // openings reuse them. Not owned; without one, "Remote" does not open.
    void SetRemotePrompt(CRemoteAddressPrompt* prompt) { remotePrompt = prompt; }
    void SetRemotePorts(int stationPort, int callbackPort);
    int StationPort() const { return remoteLink.stationPort; }
    void SetCallbackHandOver(std::shared_ptr<CCallbackHandOver> handOver);
    // Told from the station's listener thread that a delivery waits: the owner should call
    // TakeRemoteText (or Advance) soon on its own thread. Not owned; may stay null.
    void SetRemoteWake(CNotifyTarget* wake) { remoteWake.forward = wake; }
    // Typed lines that can change the laser ("!..." and "/...") are recorded here, and not sent while
    // its trail cannot take them.
    varno::CAuditDesk& Audit() { return audit; }
    // The limits typed lines are held to (a level above the limit is not sent), when no session is
    // followed: a followed session's own limits hold then. Not owned; null for none.
    void SetLimits(const varno::LimitSettings* given) { limits = given; }

    // ---- the operator's actions ----
    // Opens the port afresh (closing it first); the first Open after Leave starts a new transcript. A
    // call from inside the station's address prompt of an Open under way does nothing.
    bool Open(const std::string& portName);
    // Opens the followed session's port at the first call that finds it let go (SessionHasLetGo).
    void OpenWhenFree();
    bool IsOpenPending() const { return openPending; }
    // Closes the port; the transcript goes on with the next Open.
    void Close();
    // Leaving Terminal mode: closes the port and ends the transcript; the station's addresses are
    // asked again next time.
    void Leave();
    // A line exactly as typed. The ticket whose fate OnLineAnswered tells, or 0 when nothing was taken:
    // the port is not open, the line passes the limits, or the audit trail cannot take its record
    // (LastRefusal says why; the transcript has a note).
    CommandTicket Send(const std::string& line);

    // ---- time ----
    // Reads what arrived and runs the step when due: a late call counts the steps it missed toward the
    // link's waits (never writing for them) and acts once.
    void Advance(long long nowMs);
    // When the next step is due (at once after an Open); -1 while nothing is open or waiting.
    long long NextDueMs() const;
    long long NextStepMs() const { return nextStepMs < 0 ? nowMs : nextStepMs; }
    long long NowMs() const { return nowMs; }
    // The serial port's descriptor to wait on, -1 for none; with input, call InputReady.
    int WaitDescriptor() const;
    void InputReady(long long nowMs);
    // Takes what the remote station delivered (the remote wake's consequence) and the lines it refused.
    void TakeRemoteText();

    // ---- state ----
    bool IsOpen() const { return link.IsOpen(); }
    bool IsOpening() const { return opening; }
    const std::string& PortName() const { return link.portName; }
    // Why the last Open failed or the port was lost, in the operator's words; empty while open or with
    // nothing to say.
    const std::string& FailureReason() const { return failureReason; }
    // The last line the remote station refused, with its reason ("?STAT refused by the station: access
    // denied"); empty again once another line is sent or the port changes.
    const std::string& StationRefusal() const { return stationRefusal; }
    const std::string& LastRefusal() const { return lastRefusal; }
    // Closed, and its station link has made its last call: a session may take the port back.
    bool HasLetGo() const { return !link.IsOpen() && remoteLink.IsIdle(); }
    // The followed session's link is closed and its station link has made its last call (the station
    // serves one client at a time): the terminal may take the port.
    bool SessionHasLetGo() const;
    // The station link: no call waits or is under way; its callback server listens.
    bool IsStationLinkIdle() const { return remoteLink.IsIdle(); }
    bool IsStationListening() const { return remoteLink.IsListening(); }

    const std::deque<TerminalLine>& Transcript() const { return transcript; }
    // Transcript lines that no longer fit and were let go, oldest first.
    long long TranscriptLinesLost() const { return transcriptLinesLost; }
    // One line a transcript line: local time with milliseconds and offset, "> " typed, "< " received,
    // "# " a note; control bytes as \xNN. Lines let go are counted first.
    std::string TranscriptText() const;

    // The terminal's own link (never a session's), for counters and for tests that feed it bytes.
    CLaserLink& Link() { return link; }
    const CLaserLink& Link() const { return link; }

private:
    // The link's own trace: only its reports of trouble reach the log (the station link's all do).
    class CLinkTrace : public CLogSink
    {
    public:
        CLinkTrace(CRawTerminal& terminal, bool everything) : terminal(terminal), everything(everything) {}
        void AddLine(const std::string& text) override;

    private:
        CRawTerminal& terminal;
        bool everything;
    };
    // The link tells fates from inside its calls: kept until the terminal can tell its observers.
    class CTicketDesk : public CTicketSink
    {
    public:
        void OnTicketFate(long ticket, CommandFate fate, const std::string& answer) override;
        std::deque<CCommandAnswer> told;
    };
    struct SentLine
    {
        std::string line;
        long auditTicket = 0;
    };

    bool AskAddresses(std::string& clientIp, std::string& remoteIp) override;
    void OpenIfFree();
    void ReadWaiting();
    void TakeReplies();
    void TakeRefusedLines();
    void CloseIfLost();
    void TellAnswers();
    void AddLine(TerminalLine::Kind kind, const std::string& text);
    void Emit(TerminalEvent event, const std::string& text);
    void Log(const std::string& text);

    std::vector<CRawTerminalObserver*> observers;
    CLogSink* log = nullptr;
    CLinkTrace linkTrace{*this, false};
    CLinkTrace remoteTrace{*this, true};
    CNotifyFlag remoteWake;
    CTicketDesk ticketDesk;
    varno::CAuditDesk audit;
    CLaserSession* followed = nullptr;
    const varno::LimitSettings* limits = nullptr;
    CRemoteAddressPrompt* remotePrompt = nullptr;
    // Before the link: the link stops its transport when it goes.
    CRemoteLink remoteLink;
    CLaserLink link;

    std::deque<TerminalLine> transcript;
    long long transcriptLinesLost = 0;
    bool transcriptOpen = false;
    std::map<CommandTicket, SentLine> sentLines;
    CommandTicket lastTicket = 0;
    // The link's count of dropped replies that the transcript has already said.
    long long repliesDroppedSaid = 0;
    std::string failureReason;
    std::string stationRefusal;
    std::string lastRefusal;
    bool opening = false;
    bool openPending = false;
    // The station's addresses, asked once a transcript: the terminal's own reconnections reuse them.
    bool stationKnown = false;
    bool askingStation = false;
    std::string stationClientIp = "127.0.0.1";
    std::string stationRemoteIp = "127.0.0.1";
    long long nowMs = 0;
    // -1: the next Advance steps at once (just opened).
    long long nextStepMs = -1;
};
