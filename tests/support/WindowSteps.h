#pragma once

#include "app/ControlDlg.h"
#include "widgets/WindowTimers.h"

// One 50 ms step of the main window's held timers as its event loop would run them: the link's
// service timer every step, the 100 ms receive, send and tick timers every other step. The laser's
// pace is not the window's in tests, so silence is held off unless a test wants it. Returns true on
// a 100 ms step.
inline bool StepWindowTimers(CControlDlg& window, int& steps, bool holdSilence)
{
    CWindowTimers& timers = *window.timers;
    if (holdSilence)
        window.link.silenceCountdown = CLaserLink::WaitSteps;
    if (timers.IsActive(CControlDlg::TimerService))
        window.OnTimer(CControlDlg::TimerService);
    if (++steps % 2 != 0)
        return false;
    for (int id : {CControlDlg::TimerReceive, CControlDlg::TimerSend, CControlDlg::TimerTick}) {
        if (timers.IsActive(id))
            window.OnTimer(id);
    }
    return true;
}
