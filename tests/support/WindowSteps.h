#pragma once

#include "app/ControlDlg.h"

// One 50 ms step of the main window's laser session as its tick would run it: the link's step every
// time, the traffic every other step, and the reopen and close deadlines when due. The laser's pace
// is not the window's in tests, so silence is held off unless a test wants it. Returns true on a
// 100 ms step.
inline bool StepWindowTimers(CControlDlg& window, int& steps, bool holdSilence)
{
    if (holdSilence)
        window.session.link.silenceCountdown = CLaserLink::WaitSteps;
    window.session.Step();
    return ++steps % 2 == 0;
}
