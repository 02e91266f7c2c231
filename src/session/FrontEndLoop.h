#pragma once

#include "requests/NotifyTarget.h"
#include "session/LaserSession.h"
#include "session/StopSignals.h"

#include <poll.h>

#include <vector>

namespace varno {

// Wakes the loop from another thread (a station link's listener with a delivery): a byte into a pipe
// that the loop polls beside the port.
class CLoopWake : public CNotifyTarget
{
public:
    CLoopWake();
    ~CLoopWake() override;
    CLoopWake(const CLoopWake&) = delete;
    CLoopWake& operator=(const CLoopWake&) = delete;

    void PostCommand(int id) override;
    void SendCommand(int id) override { PostCommand(id); }
    int Descriptor() const { return pipe[0]; }
    // Empties the pipe once the loop has woken.
    void Drain();

private:
    int pipe[2] = {-1, -1};
};

// One piece of a front end that the loop runs beside the session: a shell tool's command, a broker
// client, a gateway's sockets. Every call comes on the loop's thread, between the session's calls.
class CLoopParticipant
{
public:
    virtual ~CLoopParticipant() = default;
    // Once, before the first turn.
    virtual void OnStart(long long /*nowMs*/) {}
    // The first stop signal (SIGINT, SIGTERM, SIGHUP).
    virtual void OnStop(int /*signal*/) {}
    // The descriptors to wait on this turn, appended with the events wanted.
    virtual void Watch(std::vector<pollfd>& /*descriptors*/) {}
    // After the wait: its own descriptors, in the order Watch gave them, with what happened.
    virtual void OnReady(const pollfd* /*descriptors*/, size_t /*count*/) {}
    // After the session has advanced to nowMs.
    virtual void OnTurn(long long /*nowMs*/) {}
    // When it next has something to do without input (the session's clock); -1 for nothing.
    virtual long long NextDueMs() const { return -1; }
    // The front end's work is done: the loop closes the session (leaving remote mode) and ends with it.
    virtual bool Done() const { return false; }
};

// The poll-based loop every front end without a window shares: the session's port and deliveries, the
// stop signals and the participants' descriptors, one wait a turn until the next thing is due, and the
// session's clock for all of them. Runs until the session has closed.
class CFrontEndLoop
{
public:
    CFrontEndLoop(CLaserSession& session, CStopSignals& stop);
    ~CFrontEndLoop();
    CFrontEndLoop(const CFrontEndLoop&) = delete;
    CFrontEndLoop& operator=(const CFrontEndLoop&) = delete;

    // Not owned; in the order given, which is the order they are told.
    void Add(CLoopParticipant* participant);
    void Run();
    // Wakes the loop from another thread; lives as long as the program (a station link's listener may
    // still hand over a delivery after the loop).
    static CLoopWake& Wake();
    long long NowMs() const { return clock.NowMs(); }

private:
    void CloseWhenDone();

    CLaserSession& session;
    CStopSignals& stop;
    CSteadySessionClock clock;
    std::vector<CLoopParticipant*> participants;
};

} // namespace varno
