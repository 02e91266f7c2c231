#pragma once

#include "session/LaserSession.h"
#include "session/SessionClock.h"

#include <QObject>

#include <functional>

class CCommandNotifier;
class CWindowTimers;
class QSocketNotifier;

// Runs a laser session on the Qt event loop: one timer set for the session's next due time, a
// notifier on its serial port while it waits for input, and the remote station's wake. An action that
// hands the session work plans the timer anew (OnDueChanged); nothing is periodic. The timer is one of
// the owner's window timers, so a test that holds them steps the session itself.
class CSessionPump : public QObject, public CSessionObserver
{
    Q_OBJECT

public:
    // timerId: the owner's timer that ticks the session; its expiry comes back through the owner's
    // OnTimer, which calls OnTick. The session's time source is the pump's clock from now on.
    CSessionPump(CLaserSession& session, CWindowTimers& timers, int timerId, QObject* parent);
    ~CSessionPump() override;
    CSessionPump(const CSessionPump&) = delete;
    CSessionPump& operator=(const CSessionPump&) = delete;

    // The tick timer fired: the session runs what is due, and the next tick is planned.
    void OnTick();
    // Plans the tick and the port's notifier for what the session now waits for.
    void Schedule();
    // No more ticks, input or wakes (the window has ended).
    void Stop();
    // Milliseconds since the pump was made, as the session counts them.
    long long NowMs() const { return clock.NowMs(); }
    // When the tick was last set for (-1: not set).
    long long TickDueMs() const { return tickDueMs; }

    void OnDueChanged() override;

private:
    void OnPortInput();
    void OnRemoteText();

    CLaserSession& session;
    CWindowTimers& timers;
    const int timerId;
    CSteadySessionClock clock;
    // The station's listener thread wakes the session through it, on this thread.
    CCommandNotifier* remoteWake;
    QSocketNotifier* portInput = nullptr;
    int portInputDescriptor = -1;
    long long tickDueMs = -1;
    bool stopped = false;
};
