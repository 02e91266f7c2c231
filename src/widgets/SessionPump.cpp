#include "widgets/SessionPump.h"

#include "widgets/CommandNotifier.h"
#include "widgets/WindowTimers.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>

CSessionPump::CSessionPump(CLaserSession& session, CWindowTimers& timers, int timerId, QObject* parent)
    : QObject(parent), session(session), timers(timers), timerId(timerId),
      remoteWake(new CCommandNotifier(this, [this](int) { OnRemoteText(); }))
{
    session.SetTimeSource(&clock);
    session.SetRemoteWake(remoteWake);
    session.AddObserver(this);
}

CSessionPump::~CSessionPump()
{
    session.RemoveObserver(this);
    session.SetRemoteWake(nullptr);
    session.SetTimeSource(nullptr);
}

void CSessionPump::OnTick()
{
    if (stopped)
        return;
    // Qt lets a timer fire up to a twentieth of its interval early, to share wake-ups: the step the
    // timer was set for is run now rather than after another wake-up a few milliseconds later.
    session.Advance(std::max(clock.NowMs(), tickDueMs));
    Schedule();
}

void CSessionPump::Schedule()
{
    if (stopped)
        return;
    const int descriptor = session.WaitDescriptor();
    if (descriptor != portInputDescriptor) {
        delete portInput;
        portInput = nullptr;
        portInputDescriptor = descriptor;
        if (descriptor >= 0) {
            portInput = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
            connect(portInput, &QSocketNotifier::activated, this, &CSessionPump::OnPortInput);
        }
    }
    // Input is read as it comes, except while the session waits for the rest of a line or its next step.
    const long long due = session.NextDueMs();
    if (portInput != nullptr)
        portInput->setEnabled(!session.InputPending());
    tickDueMs = due;
    if (due < 0) {
        timers.Stop(timerId);
        return;
    }
    const long long wait = due - clock.NowMs();
    timers.Start(timerId, static_cast<int>(std::clamp<long long>(wait, 0, CLaserSession::CloseDeadlineMs)));
}

void CSessionPump::Stop()
{
    stopped = true;
    timers.Stop(timerId);
    delete portInput;
    portInput = nullptr;
    portInputDescriptor = -1;
}

void CSessionPump::OnDueChanged()
{
    // After the call that handed the work over has returned: the port's notifier may be remade here.
    QMetaObject::invokeMethod(this, &CSessionPump::Schedule, Qt::QueuedConnection);
}

void CSessionPump::OnPortInput()
{
    if (stopped)
        return;
    session.InputReady(clock.NowMs());
    Schedule();
}

void CSessionPump::OnRemoteText()
{
    if (stopped)
        return;
    session.TakeRemoteText();
    Schedule();
}
