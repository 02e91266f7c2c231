#pragma once

#include "alarms/AlarmBoard.h"
#include "alarms/CommandLimits.h"
#include "audit/AuditTrail.h"
#include "laser/StatusCommands.h"
#include "laser/VersionReply.h"
#include "link/LaserLink.h"
#include "remote/RemoteLink.h"
#include "requests/BeamModeRequest.h"
#include "requests/BeamStopRequest.h"
#include "requests/ChecksumRequest.h"
#include "requests/DateTimeRequest.h"
#include "requests/ErrorRequest.h"
#include "requests/GainRequest.h"
#include "requests/NotifyTarget.h"
#include "requests/RemoteRequest.h"
#include "requests/RequestKinds.h"
#include "requests/RequestScheduler.h"
#include "requests/ScanfailRequest.h"
#include "requests/StatusRequest.h"
#include "requests/TimerRequest.h"
#include "requests/VersionRequest.h"
#include "session/LaserModel.h"
#include "session/SessionClock.h"
#include "time/DateTime.h"

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a session's link has carried and holds now.
struct LinkTraffic
{
    long long bytesWritten = 0;
    long long bytesReceived = 0;
    // bytesWritten when the last byte came in: more written since means a line is unanswered.
    long long writtenAtLastByte = 0;
    // Bytes the serial port holds unread now (0 when none is open, or on "Remote").
    int inputWaiting = 0;
    // Lines queued for writing or being written, and whether a request still has commands to hand out.
    int linesToWrite = 0;
    bool commandsWaiting = false;
    // The commands queued for the link to frame, the lines to go out as given (SendRawLine, SendLine),
    // and the replies it holds for the requests.
    int commandsQueued = 0;
    int rawLinesQueued = 0;
    int repliesWaiting = 0;
    // The line written last, as written (framed, without its carriage return).
    std::string lastWritten;
    // The beginning of a line received whose carriage return has not come yet.
    std::string lineBegun;
    // Steps until the silence check, counting down while a line written is unanswered.
    int silenceStepsLeft = 0;
    // The requests taking part in the connection's present stage, and the most commands one holds.
    int requestsTakingPart = 0;
    int mostCommandsInOneRequest = 0;
    // Over the session's life, for a plant's metrics: lines written again for want of an
    // acknowledgement, and replies dropped because the queue was full.
    long long resends = 0;
    long long repliesDropped = 0;
    bool open = false;
    // The port the link last opened or tried to.
    std::string portName;
};

// What happened in a session, for its observers.
enum class SessionEvent
{
    TryingToConnect,  // "Try to connect ..."; number 1: the status bars go back to unknown too
    Connecting,       // a port is about to be opened ("Connect!")
    PortFailed,       // text: "COM-Port '...' not available!"; detail: why, when known
    PortOpened,       // the port is open; the checksum negotiation starts
    Connected,        // the laser answered "/REMOTE+": polling runs
    Leaving,          // "/REMOTE-" is on its way (port change, Terminal mode, closing, unsupported)
    Lost,             // "Laser not responding!": silent for 3 s or refusing; reconnecting at once
    TerminalHandOver, // Terminal mode: the laser left remote mode and the port is closed and free
    ErrorReply,       // text: the "?ERROR ..." answer, for the error bar
    ErrorOutput,      // text: an error output line; number 1 for the first of this connection
    VersionRead,      // the version answer was read (model: laserVersion ...)
    Unsupported,      // the laser's hardware is not supported: leaving remote mode
    StatusRead,       // a status reading with a mode (model: status)
    TimerFired,       // number: the timer the laser reports as fired; polling is paused
    PollingResumed,   // the fired timer was acknowledged; polling goes on
    Outage,           // text: why readings stop ("Laser not responding!", "Port changed", ...)
    LineReceived,     // text: a line from the laser, every one, as received
    Closed,           // the session has ended; number 1 when the 5 s deadline ended it
    CommandRefused,   // text: why an action's command was not taken ("audit trail not writable: ...")
    AuditFailed,      // text: a command's record could not be written after it was sent
};

// Who hands the session the commands that change the laser, as the audit trail records them: the
// source ("window", "terminal", "cli", "mqtt", "line-gateway"), who (a user, a client), and the
// operator's reason where given.
// emissionConfirmed: a remote front end's command said it is meant to emit ("RUN confirm", the
// gateway's --allow-emission), which RemoteEmission=confirm asks for.
struct CommandOrigin
{
    std::string source;
    std::string who;
    std::string reason;
    bool emissionConfirmed = false;
};

struct CSessionEventInfo
{
    SessionEvent kind;
    std::string text;
    std::string detail;
    long number = 0;
};

// The connection's course: closed port, the port being opened (the station's addresses asked), the
// checksum negotiation, "/REMOTE+" sent, polling, leaving remote mode ("/REMOTE-", then "!CHK-"), leaving
// it to close, ended.
enum class ConnectionState
{
    Idle,
    Opening,
    Negotiating,
    EnteringRemote,
    Connected,
    Leaving,
    Closing,
    Closed,
};

// "Idle", "Opening", ... as the trace and the tests name them.
const char* ConnectionStateName(ConnectionState state);

// What follows once the laser has left remote mode (a close follows as the Closing state).
enum class AfterLeave
{
    Nothing,
    Reconnect,  // the same or another port is opened (port change, back from Terminal mode, a loss)
    Terminal,   // the port is handed to the terminal
    RetryLater, // the laser refused remote mode: asked again after the reopen period
};

// Told what a session does and what the laser said. Called on the thread that calls the session.
class CSessionObserver
{
public:
    virtual ~CSessionObserver() = default;
    virtual void OnSessionEvent(const CSessionEventInfo& /*event*/) {}
    // parts: the CLaserModel::Part bits an answer changed.
    virtual void OnModelChanged(unsigned /*parts*/) {}
    // The session has work sooner than its owner may have planned (an action queued a command, a box or
    // prompt that held it has ended): ask NextDueMs again. Never called from inside Advance.
    virtual void OnDueChanged() {}
    // What became of a command an action handed over (its ticket): once per ticket.
    virtual void OnCommandAnswered(const CCommandAnswer& /*answer*/) {}
    // An alarm was raised, acknowledged or cleared (the session's Alarms() already shows it).
    virtual void OnAlarmChanged(const varno::AlarmChange& /*change*/) {}
};

// One laser on one port: the link and its transports (serial port, the built-in simulated laser,
// the remote station), the eleven requests, the scheduler and the connection's course: open,
// checksum negotiation, remote mode, polling, "Laser not responding!" and reconnecting, port change,
// leaving remote mode, Terminal mode, reopening a lost port, closing within 5 s.
//
// Passive and single-threaded: nothing happens between calls. Time enters only through Advance (the
// milliseconds since the session was made, from a monotonic clock); the link works in 50 ms steps and the
// traffic (send, dispatch, poll) every other step, so every wait on the wire is a count of steps. Step() is
// one such step for tests.
//
// Public use:
//   CLaserSession session;
//   session.AddObserver(&observer);                 // events and model changes
//   session.SetSimulator(std::make_unique<CSimulatorPortProvider>()); // "Simulator" (varno_sim)
//   session.OpenPort("Simulator");                  // or "/dev/ttyUSB0", "COM2", "Remote"
//   session.SetTimeSource(&clock);                  // the clock the loop advances by (CSteadySessionClock)
//   loop: session.Advance(clock.NowMs());           // again at NextDueMs() or on WaitDescriptor() input
//   session.IsConnected(); session.Model().status.mode; session.Model().timers[3] ...
//   session.SetMode(varno::ModeLamp::Run, 40); session.SetLevel(40); session.SetBeamMode(...);
//   session.SetClock(...); session.SendRawLine("?LEV");   // answers: LineReceived events
//   session.Close(); loop until IsClosed();         // leaves remote mode; Closed within 5 s
// The link, the requests and the scheduler are its own: nothing outside reaches them (the
// session_parts test keeps it so).
class CLaserSession
{
public:
    static constexpr int StepMs = 50;
    static constexpr int TrafficStepMs = 100;
    // From the step that wakes the poll to the step that writes its command.
    static constexpr int PollToWriteSteps = 3;
    static constexpr int ReopenPeriodMs = 3000;
    static constexpr int CloseDeadlineMs = 5000;
    static constexpr int UnsupportedHardwareCode = 200;
    // The port names that are not devices.
    static constexpr const char* SimulatorPortName = "Simulator";
    static constexpr const char* RemotePortName = CLaserLink::RemotePortName;
    // The Lost event's text when the laser answers "/REMOTE+" with "ERR".
    static constexpr const char* RemoteRefused = "the laser refused remote mode";

    CLaserSession();
    CLaserSession(const CLaserSession&) = delete;
    CLaserSession& operator=(const CLaserSession&) = delete;
    ~CLaserSession();

    // ---- set-up (before the first OpenPort) ----
    void AddObserver(CSessionObserver* observer);
    void RemoveObserver(CSessionObserver* observer);
    // The trace (every command, reply and step of the course); null for none.
    void SetLog(CLogSink* sink);
    CLogSink* LogSink() const { return log; }
    // Lends device paths to "Simulator" (the built-in simulated laser); the session owns it.
    void SetSimulator(std::unique_ptr<CPortProvider> provider);
    CPortProvider* Simulator() const { return simulator.get(); }
    // Asks for the remote station's addresses when "Remote" is opened; without one, the addresses
    // below are used as they stand. Not owned.
    void SetRemotePrompt(CRemoteAddressPrompt* prompt);
    // What "Remote" asks for the addresses: the prompt set, or the session's own addresses.
    CRemoteAddressPrompt* RemotePrompt() const { return link.remotePrompt; }
    // The station's port and the port its callbacks reach this machine on (1004 and 1005 unless set).
    void SetRemotePorts(int stationPort, int callbackPort);
    int StationPort() const { return remoteLink.stationPort; }
    int CallbackPort() const { return remoteLink.callbackPort; }
    // The callback server's port and the station's connections to it, shared with another remote link of
    // the same owner (a terminal's), so a hand-over loses no delivery. Made at the first ask.
    std::shared_ptr<CCallbackHandOver> CallbackHandOver();
    void SetCallbackHandOver(std::shared_ptr<CCallbackHandOver> handOver)
    {
        remoteLink.callbackHandOver = std::move(handOver);
    }
    // The station link has let go of the station (its ClientDisconnect made): another link may call it.
    bool IsStationLinkIdle() const { return remoteLink.IsIdle(); }
    std::string remoteClientIp = "127.0.0.1";
    std::string remoteStationIp = "127.0.0.1";
    // Called from the station's listener thread when it has text for the session: the owner should
    // call Advance (or TakeRemoteText) soon on its own thread. Not owned; may stay null.
    void SetRemoteWake(CNotifyTarget* wake) { remoteWake.forward = wake; }
    // The clock the owner hands to Advance, read by the session itself when it is called between wake-ups:
    // an action first runs what fell due up to now, and the time a box or prompt held the session is not
    // run afterwards. Without one (tests that step), time moves only through Advance. Not owned.
    void SetTimeSource(CSessionClock* clock) { timeSource = clock; }

    // The audit trail every command that changes the laser is recorded in, once its fate is known; a
    // command is not taken while the trail cannot take its record. Not owned; null records nothing.
    void SetAuditTrail(varno::CAuditTrail* trail) { audit = trail; }
    varno::CAuditTrail* AuditTrail() const { return audit; }
    const CommandOrigin& Origin() const { return origin; }
    // Who gives the actions, unless a COriginScope says otherwise.
    void SetOrigin(const CommandOrigin& given) { origin = given; }
    // For the actions called while it lives: another origin (an MQTT message's sender, a gateway client).
    class COriginScope
    {
    public:
        COriginScope(CLaserSession& session, const CommandOrigin& origin);
        ~COriginScope();
        COriginScope(const COriginScope&) = delete;
        COriginScope& operator=(const COriginScope&) = delete;

    private:
        CLaserSession& session;
        CommandOrigin saved;
    };
    // Why the last action took no command: not connected, a value the laser cannot take, the limits
    // ("above the limit of 80 %"), the audit trail; empty after one that was taken.
    const std::string& LastRefusal() const { return lastRefusal; }

    // The limits every command is held to, whoever gives it: no level above maxLevel goes out (nor a
    // RUN at one), and emission from a remote origin follows remoteEmission.
    void SetLimits(const varno::LimitSettings& given) { limits = given; }
    const varno::LimitSettings& Limits() const { return limits; }
    // The alarms watched on every reading; the old ones go, untold.
    void SetAlarmSettings(const varno::AlarmSettings& settings) { alarmBoard.Configure(settings); }
    // Every alarm and its state (All(), Listed() for those not normal), for the front ends to show.
    const varno::CAlarmBoard& Alarms() const { return alarmBoard; }
    // The alarm of this name, or "all", acknowledged by the origin's who, and recorded in the audit
    // trail. False with LastRefusal when there is no such alarm or the trail cannot take the record;
    // true also when it was acknowledged already.
    bool AcknowledgeAlarm(const std::string& name);

    // ---- the operator's actions ----
    // Chooses the port and connects to it: at once when nothing is open or still negotiating, after
    // leaving remote mode when connected. An empty name keeps the current port.
    void OpenPort(const std::string& name);
    // Opens the current port again if it is not open (a retry).
    void Connect();
    // Terminal mode: leaves remote mode and closes the port for a terminal (TerminalHandOver).
    // False when not connected.
    bool EnterTerminalMode();
    // Back from Terminal mode: connects the port again.
    void LeaveTerminalMode();
    // Leaves remote mode and ends: the Closed event follows within CloseDeadlineMs (or the bound set
    // below). Repeated requests change nothing.
    void Close();
    // A shorter bound for the next Close, from 1 ms to CloseDeadlineMs, and at most as long again for the
    // station link's last calls when the session is destroyed: a front end that promised to end by a time (a
    // shell tool's --timeout) gives them what remains. Leave a few traffic steps, or "/REMOTE-" may not
    // be written before the bound.
    void SetCloseDeadline(int ms);
    // After TimerFired: the operator has seen it; polling goes on.
    void AcknowledgeTimerEvent();

    // Commands to the laser while connected. Each returns the ticket whose fate OnCommandAnswered tells
    // (acknowledged or refused with the laser's line, superseded by a newer one of its kind, not sent,
    // unanswered), or 0 when nothing was taken (not connected, a command the laser cannot take).
    CommandTicket SetMode(varno::ModeLamp lamp, int level);
    // "!LEV n", or on firmware up to 4.1 "!RUN n" while running (nothing while not).
    CommandTicket SetLevel(int level);
    CommandTicket SetBeamMode(varno::BeamMode mode);
    // The date; once the laser has taken it, the time follows as the clock set here has run on since.
    // The ticket is the date's.
    CommandTicket SetClock(const CDateTime& clock);
    // A timer entry as the operator changed it: sent as "/TIMR Tn ..." when it is marked changed; its
    // acknowledgement names the entry (TimerRead). 0 when nothing was sent.
    CommandTicket SetTimerEntry(const varno::TimerEntry& entry);
    // Asks the laser for its errors now (it tells them by itself when they change); ErrorReply follows.
    CommandTicket AskErrors();
    // Reads the laser's clock: its date, then its time (the model's clock, DateRead and TimeRead follow).
    // The ticket is answered with the time.
    CommandTicket ReadClock();
    // Asks for the level, for the timer settings' current values (CurrentValuesRead follows).
    CommandTicket AskCurrentValues();
    // A set or save command for the beam stop window, the scan-fail window or the gains (part is
    // BeamStop, Scanfail or Gains); word replaces a waiting command with the same word and is the echo
    // its acknowledgement holds.
    CommandTicket SendGeometry(CLaserModel::Part part, const std::string& command, const std::string& word);
    // A line exactly as typed, without checksum; the answers come as LineReceived events, and the
    // ticket's fate names the first line that holds its first word and "ACK" or "ERR".
    CommandTicket SendRawLine(const std::string& line);
    // A line as a program on the serial port sends it: framed with the checksum when the laser expects
    // one, written once before the next queued command and answered as SendRawLine's. 0 when not
    // connected or the line is empty or holds a carriage return.
    CommandTicket SendLine(const std::string& line);

    // ---- time ----
    // Runs what is due up to nowMs, counted from 0 when the session was made. Steps missed by a late
    // call are not replayed: the port's input is taken first, the missed steps only count (toward the
    // poll clock, the silence limit and the acknowledgement wait), and the last one acts, once. At most
    // 5 s of missed steps are counted; older ones are dropped. A call made while the session is inside
    // one of its own calls (from a box's or prompt's nested loop) does nothing.
    void Advance(long long nowMs);
    // One 50 ms step: Advance by StepMs.
    void Step();
    // When Advance has something to do next: the next step while anything is moving on the link, else
    // the next poll, silence limit, reopen or close deadline. -1 when nothing is due.
    long long NextDueMs() const;
    // The serial port's descriptor to wait on (-1 when none). When it has input, call InputReady with
    // the time: what came is read at once and a finished reply handed out. While InputPending, the
    // descriptor need not be watched: the rest of a line begun, and the reply to a line just written,
    // are read at NextDueMs (not chunk by chunk as they trickle in), and input that could not be read
    // (a hang-up, a held timer event) by the next step.
    int WaitDescriptor() const;
    void InputReady(long long nowMs);
    bool InputPending() const { return inputReady || restDueMs >= 0; }
    // Feeds text the remote station delivered (the remote wake's consequence).
    void TakeRemoteText();

    // ---- state ----
    const CLaserModel& Model() const { return model; }
    const std::string& PortName() const { return portName; }
    bool IsOpen() const { return link.IsOpen(); }
    ConnectionState State() const { return state; }
    AfterLeave AfterLeaving() const { return afterLeave; }
    bool IsConnected() const { return state == ConnectionState::Connected; }
    bool IsTerminalMode() const { return terminalMode; }
    bool IsClosing() const { return closing; }
    bool IsClosed() const { return state == ConnectionState::Closed; }
    // A fired timer holds all traffic until AcknowledgeTimerEvent.
    bool IsPausedByTimer() const { return timerEventHeld; }
    // A line written is still waiting for its acknowledgement: nothing else goes out until it comes.
    bool IsAwaitingAcknowledgement() const { return link.awaitingAck; }
    // The laser runs as its last status reading said, or RUN was asked for since: levels then go out
    // as "!RUN n" on older firmware.
    bool IsRunning() const { return running; }
    long PausedTimer() const { return pausedTimer; }
    // Why the port last failed to open (empty when it did not fail, or no reason is known).
    const std::string& PortFailureReason() const { return portFailureReason; }
    // Why the link failed last (a serial port's hang-up, the remote station's failure), or empty.
    std::string LinkFailureReason() const;
    long long NowMs() const { return nowMs; }

    // What the link has carried and holds now, for diagnostics and for tests that pace a peer.
    LinkTraffic Traffic() const;
    // The checksum negotiation switched checksums on: every command goes out framed.
    bool IsChecksumOn() const { return link.checksumMode; }
    // When the lost or absent port is tried again, and when a close ends by its deadline (-1: not due).
    long long ReopenDueMs() const { return reopenDueMs; }
    long long CloseDueMs() const { return closeDueMs; }
    // The callback server listens for the station's deliveries (on "Remote").
    bool IsCallbackListening() const { return remoteLink.IsListening(); }
    // Why the remote station failed last: its kind and the operator's text.
    CRemoteLink::Failure RemoteFailure() const { return remoteLink.LastFailure(); }

    // ---- the transports, for an owner that provides its own ----
    // The station client "Remote" talks through instead of the session's own remote link; its text is
    // handed over with FeedReceived. Null: the session's own. Not owned.
    void SetRemoteTransport(CRemoteTransport* transport);
    // How long a call to the station may wait for its answer (the remote link's default unless set).
    void SetRemoteCallTimeout(int ms);
    // The folder the serial port's lock files go to (tests keep theirs apart from the machine's).
    void SetPortLockFolder(const std::string& folder);
    // Text from the laser that reached the owner by its own transport (SetRemoteTransport): split into
    // lines as the port's bytes are, and what is complete handed out at once.
    void FeedReceived(const std::string& text);
    // The laser counts as heard from now: the silence limit starts again (a peer paced by a test, not
    // by the wire).
    void RestartSilenceWait();

    // ---- without a port (the tests of the pages that show a session) ----
    // Hands line to the request of kind as the scheduler routes a received line to it, and then what it
    // set off to the model and the observers.
    void RouteLine(RequestKind kind, const std::string& line);
    // The commands the request of kind would hand the link, oldest first, taken as the scheduler takes
    // them (while the request is active: its default command when nothing is queued) and never sent.
    std::vector<QueuedCommand> TakeWaitingCommands(RequestKind kind);

private:
    // ---- the engine's parts ----
    CLaserLink link;
    CRemoteLink remoteLink;
    CErrorRequest errorRequest;
    CRemoteRequest remoteRequest;
    CChecksumRequest checksumRequest;
    CStatusRequest statusRequest;
    CBeamModeRequest beamModeRequest;
    CDateTimeRequest dateTimeRequest;
    CVersionRequest versionRequest;
    CTimerRequest timerRequest;
    CGainRequest gainRequest;
    CBeamStopRequest beamStopRequest;
    CScanfailRequest scanfailRequest;
    CRequestScheduler scheduler;

    bool serviceRunning = false; // the link's step
    bool receiveRunning = false; // replies taken every other step
    bool trafficRunning = false; // commands sent and requests ticked every other step
    bool eoRequested = false;
    // The last port opened in this run.
    std::string openedPort;
    long long reopenDueMs = -1;
    long long closeDueMs = -1;
    int closeDeadlineMs = CloseDeadlineMs;

    // What the requests accept, by kind: queued, then read into the model and acted on between lines.
    class CReplyDesk : public CReplySink
    {
    public:
        explicit CReplyDesk(CLaserSession& session) : session(session) {}
        void OnAccepted(RequestKind kind, int id, const std::string& text, bool now) override;
        CLaserSession& session;
    };
    // "Remote" without a prompt: the session's own addresses.
    class CFixedAddresses : public CRemoteAddressPrompt
    {
    public:
        explicit CFixedAddresses(CLaserSession& session) : session(session) {}
        bool AskAddresses(std::string& clientIp, std::string& remoteIp) override;
        CLaserSession& session;
    };
    // Where the queues and the link tell a ticket's fate: kept until the session can tell its observers.
    class CTicketDesk : public CTicketSink
    {
    public:
        void OnTicketFate(long ticket, CommandFate fate, const std::string& answer) override;
        std::deque<CCommandAnswer> told;
    };
    struct Posted
    {
        RequestKind kind;
        int id;
        std::string text;
    };
    struct ReplyReader
    {
        RequestKind kind;
        int id;
        // The model parts the line changed.
        unsigned (CLaserSession::*read)(const std::string& line);
    };
    struct CourseStep
    {
        RequestKind kind;
        int id;
        void (CLaserSession::*take)(const std::string& text);
    };
    static const ReplyReader ReplyReaders[];
    static const CourseStep CourseSteps[];

    // Marks a public call; the outermost one tells the observers that the due time may have moved.
    class CCall
    {
    public:
        explicit CCall(CLaserSession& session, bool action = true);
        ~CCall();
        CCall(const CCall&) = delete;
        CCall& operator=(const CCall&) = delete;

    private:
        CLaserSession& session;
        bool action;
    };
    // Runs what fell due up to the time source's now before an action acts on the session.
    void CatchUpBeforeAction();
    // A box or prompt held the session: the time it took is skipped, not counted.
    void SkipHeldTime();
    void AdvanceTo(long long now);
    // A late call: counts the steps due before the last one, then takes the port's input.
    void CatchUp(long long now);
    void RunStep();
    // Reads the port between steps and hands out the replies complete.
    void ReceiveBetweenSteps();
    // Whether the next step, or the next traffic step, may do more than count.
    bool LinkBusy() const;
    long long NextResendDueMs() const;
    bool RepliesWaiting() const;
    bool TrafficBusy() const;
    // When the command of the step clock's next poll is written, or the silence limit; -1 for
    // neither.
    long long NextQuietDueMs() const;
    void SendNextCommand();
    void DispatchReplies();
    void DeliverPosted();
    CommandTicket NewTicket(const std::string& line);
    // A command that changes the laser: its record waits for the fate. 0 when the trail cannot take it.
    CommandTicket NewChangeTicket(const char* action, const std::string& line,
                                  std::optional<std::string> before, std::optional<std::string> after);
    void RecordFate(const CCommandAnswer& answer);
    // Every request's waiting commands go unsent: the laser they were meant for is being left.
    void DropWaitingCommands();
    void Handle(const Posted& accepted);
    unsigned ReadStatusAnswer(const std::string& line);
    unsigned ReadBeamModeAnswer(const std::string& line);
    unsigned ReadClockAnswer(const std::string& line);
    unsigned ReadTimerAnswer(const std::string& line);
    unsigned ReadBeamStopAnswer(const std::string& line);
    unsigned ReadScanfailAnswer(const std::string& line);
    unsigned ReadGainAnswer(const std::string& line);
    unsigned ReadVersionAnswer(const std::string& line);
    // A level answer and a beam-mode acknowledgement into the model: the parts and kinds they changed.
    // levelKind: how the level came, read (LevelRead) or acknowledged (LevelTaken).
    unsigned TakeLevel(const varno::LevelReply& level, const varno::BeamModeReply& beamMode,
                       unsigned levelKind = CLaserModel::LevelRead);

    void StopPolling();
    void StartTraffic();
    void RegisterHandshakeRequests();
    void CheckCheckSum();
    void LeaveRemote();
    void RetryConnection();
    void RetryAfterRefusal();
    bool IsLeaving() const { return state == ConnectionState::Leaving || state == ConnectionState::Closing; }
    void ReopenLostPort();
    void FinishClose(bool byDeadline);
    void OnReceiveChecksum(const std::string& text);
    void OnReceiveRemote(const std::string& answer);
    void OnReceiveError(const std::string& text);
    void OnVersion(const std::string& text);
    void OnTimersReset(const std::string& text);
    void OnTimerAnswer(const std::string& line);
    void OnTimerFired(long number);

    void Emit(SessionEvent kind, const std::string& text = {}, const std::string& detail = {},
              long number = 0);
    void TellAlarms(const std::vector<varno::AlarmChange>& changes);
    // Refuses the action: the reason for LastRefusal, the trace and the CommandRefused event.
    void Refuse(const std::string& line, const std::string& why);
    void ModelChanged(unsigned parts);
    void Log(const std::string& text);

    CLaserModel model;
    std::vector<CSessionObserver*> observers;
    std::unique_ptr<CPortProvider> simulator;
    CFixedAddresses fixedAddresses{*this};
    // The station's listener thread says text is waiting.
    CNotifyFlag remoteWake;
    CLogSink* log = nullptr;
    // Every request of the session, indexed by its kind.
    const std::array<CLaserRequest*, RequestKindCount> requests{
        &errorRequest,    &remoteRequest,   &checksumRequest, &statusRequest,
        &beamModeRequest, &dateTimeRequest, &versionRequest,  &timerRequest,
        &gainRequest,     &beamStopRequest, &scanfailRequest};
    CReplyDesk replyDesk{*this};
    // Set by the status reader when a reading with a mode came.
    bool statusJustRead = false;
    std::deque<Posted> posted;
    CTicketDesk ticketDesk;
    // What this port's laser reported of its versions, answer after answer.
    varno::LaserVersions versions;
    CommandTicket lastTicket = 0;
    // The ticket of the last SetClock: its date's acknowledgement sends the time, which answers it.
    CommandTicket clockTicket = 0;
    // The line of each ticket not yet answered.
    std::map<CommandTicket, std::string> ticketLines;
    // The records of the commands that change the laser, until their fates are known.
    std::map<CommandTicket, varno::AuditRecord> pendingRecords;
    varno::CAuditTrail* audit = nullptr;
    CommandOrigin origin{"cli", {}, {}};
    std::string lastRefusal;
    varno::LimitSettings limits;
    varno::CAlarmBoard alarmBoard;

    std::string portName;
    std::string portFailureReason;
    // The port failed and that was said once; retries stay quiet until it opens or changes.
    bool portOutageReported = false;
    ConnectionState state = ConnectionState::Idle;
    AfterLeave afterLeave = AfterLeave::Nothing;
    bool terminalMode = false;
    bool closing = false;
    bool timerEventHeld = false;
    bool inputReady = false;
    // A line begun between steps: the rest is read then.
    long long restDueMs = -1;
    long pausedTimer = 0;
    bool delivering = false;
    CSessionClock* timeSource = nullptr;
    // Nesting of the session's own calls: a nested loop's call waits for the outer one to end.
    int callDepth = 0;
    // The steps of a late call that only count.
    bool countingSteps = false;
    // "!CHK-" went out in this leave: the checksum answer that follows ends it.
    bool checksumOffQueued = false;
    bool running = false;
    // SetClock sent the date; the time follows once the laser has taken it.
    bool clockTimePending = false;
    CDateTime clockToSet = CDateTime::Invalid();
    long long clockSetMs = 0;
    long long nowMs = 0;
    long long nextStepMs = StepMs;
    long long stepCount = 0;
};

// A view of one session at a time (a page, a window): SetSession attaches it as an observer and
// detaches it from the session before; it detaches itself when it goes.
class CSessionView : public CSessionObserver
{
public:
    CSessionView() = default;
    CSessionView(const CSessionView&) = delete;
    CSessionView& operator=(const CSessionView&) = delete;
    ~CSessionView() override;

    // The session shown and sent through; not owned. Null: nothing is shown or sent.
    void SetSession(CLaserSession* shown);
    CLaserSession* Session() const { return session; }

protected:
    // The view now follows Session(): it may show what its model holds.
    virtual void OnSessionSet() {}

    CLaserSession* session = nullptr;
};
