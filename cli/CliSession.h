#pragma once

#include "CliOptions.h"
#include "CliReading.h"
#include "session/FrontEndLoop.h"
#include "session/LaserSession.h"

#include <string>

namespace varno {

class CMqttClient;
class CStopSignals;

// One piece of work on the laser session: it opens the port, reacts to what the session tells, and ends
// the session (leaving remote mode) when it is done, has failed or was asked to stop.
class CSessionTask : public CSessionObserver, public CLoopParticipant
{
public:
    CSessionTask(CLaserSession& session, const CliOptions& options);
    ~CSessionTask() override;

    // Opens the port; a task that needs more before (a question, a file) does it first.
    virtual void Begin(long long nowMs);
    // After every step of the loop: deadlines and the checks a task makes on the model.
    virtual void OnAdvance(long long nowMs);
    // A stop signal: one-shot work ends with 128 + the signal, a stream ends as done.
    void OnStop(int signal) override;
    // When OnAdvance next has something to do; -1 for nothing.
    long long NextDueMs() const override { return done ? -1 : answerDeadlineMs; }

    void OnStart(long long nowMs) override { Begin(nowMs); }
    void OnTurn(long long nowMs) override { OnAdvance(nowMs); }
    bool Done() const override { return done; }

    void OnSessionEvent(const CSessionEventInfo& event) override;

    // The status the program ends with, once the session has closed.
    int exitStatus = ExitDone;
    bool done = false;
    // The stop signals, for a task that waits for a person before the loop runs (the FIXED question).
    const CStopSignals* stopSignals = nullptr;

protected:
    virtual void OnConnected() {}
    virtual void OnStatusRead() {}
    virtual void OnLine(const std::string& /*line*/) {}
    virtual void OnOutage(const std::string& /*reason*/) {}

    // Ends the work with this exit status (the first call counts); the loop then closes the session.
    void Finish(int status);
    // Says why on standard error, then Finish.
    void Fail(int status, const std::string& message);
    // Data to standard output, a whole line at a time and at once; false when nobody reads any more.
    bool Write(const std::string& text);
    // The current reading from the session's laser model; values are null while not connected.
    CliReading Reading() const;

    CLaserSession& session;
    const CliOptions& options;
    long long nowMs = 0;
    // The laser must have answered by then (exit 4); -1 for no deadline.
    long long answerDeadlineMs = -1;
    bool everConnected = false;
    // Why the laser is not connected, for the reading.
    std::string reason = "Try to connect ...";
    // The remote station's last failure, for the reason of a time-out.
    std::string stationReason;
    // A port that fails before the first connection ends the task (exit 3); the bridge waits for it.
    bool failOnPort = true;
    // A one-shot command ends, close included, within --timeout and 1 s from Begin; a stream has no end.
    bool boundedRun = true;
    long long runEndMs = -1;
};

// Runs the task in the front ends' loop until the session has closed; extra (the bridge's broker client)
// is served before the task in every turn. The task's exit status.
int RunSession(CLaserSession& session, CSessionTask& task, CStopSignals& stop,
               CLoopParticipant* extra = nullptr);

// A set command as the laser's acknowledgement names it.
struct SetCommand
{
    std::string topic; // "set/mode", "set/level", "set/beam"
    std::string value; // "RUN", "40", "FIXED"
    std::string wire;  // what went to the laser: "!RUN 40"
    // The session's handle on it: its OnCommandAnswered says what became of it.
    CommandTicket ticket = 0;
};

// Why a command the laser did not take failed, in the operator's words: "the laser refused !RUN 40",
// "superseded by a newer command", "not sent", "no answer".
std::string FateReason(const CCommandAnswer& answer);
// Why the laser as last read cannot take a set command, or empty: a mode other than OFF with the key
// switch off or the interlock open (the laser acknowledges it and stays OFF), RUN before the laser has
// told its state or its level.
constexpr const char* LevelNotToldReason = "the laser has not told its level";
std::string SetRefusal(const CLaserModel& model, const std::string& what, const std::string& value);
// Reads a set command's value (mode OFF|STANDBY|TEST|RUN, "RUN N" for RUN at N percent, level 0 to 100,
// beam MODULATED|FIXED) and hands it to the session; false with the reason when the value is bad or the
// laser cannot take it (SetRefusal). RUN without a level goes on at the level the laser reported.
bool SendSetCommand(CLaserSession& session, const std::string& what, const std::string& value,
                    SetCommand& sent, std::string& reason);

// The command of the options as a task; null for commands that need no laser.
std::unique_ptr<CSessionTask> MakeCommandTask(CLaserSession& session, const CliOptions& options);

// The reading of a session's model at a time; values are null while not connected.
CliReading SessionReading(const CLaserSession& session, std::int64_t timeMs, const std::string& reason);
// The laser's active device errors as texts: "Diode: too hot".
std::vector<std::string> ActiveErrorTexts(const CLaserModel& model);
// The same errors as the readings carry them: the device ("Diode") and the text ("too hot").
std::vector<CliError> ActiveErrors(const CLaserModel& model);
// Wall-clock milliseconds since 1970 for stamping readings.
std::int64_t WallClockMs();

} // namespace varno
