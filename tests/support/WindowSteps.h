#pragma once

#include "app/ControlDlg.h"
#include "diagnostics/TerminalPage.h"
#include "support/LaserTraffic.h"

// One 50 ms step of the main window's laser session as its tick would run it: the link's step every
// time, the traffic every other step, and the reopen and close deadlines when due. The laser's pace
// is not the window's in tests, so silence is held off unless a test wants it. Returns true on a
// 100 ms step.
inline bool StepWindowTimers(CControlDlg& window, int& steps, bool holdSilence)
{
    if (holdSilence)
        window.session.RestartSilenceWait();
    window.session.Step();
    return ++steps % 2 == 0;
}

// Waits until the simulated lasers have read every byte the window's links wrote and said what they
// had to say, and the link holding the port (the window's, or the terminal page's in Terminal mode)
// has it waiting for its next read.
inline void SettleWindowTraffic(CControlDlg& window, CLaserTraffic& traffic)
{
    const CLaserLink& terminal = window.terminalPage->terminal.Link();
    const LinkTraffic session = window.session.Traffic();
    const bool terminalReads = terminal.IsOpen();
    traffic.Settle(session.bytesWritten + terminal.bytesWritten,
                   session.bytesReceived + terminal.bytesReceived, terminalReads || session.open, [&] {
                       return terminalReads ? terminal.port.BytesWaiting()
                                            : window.session.Traffic().inputWaiting;
                   });
}
