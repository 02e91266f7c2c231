#pragma once

#include "app/ControlDlg.h"
#include "diagnostics/TerminalPage.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"
#include "widgets/WindowTimers.h"

#include <algorithm>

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

// Waits until one simulated laser has read every byte the window's links wrote and said what it had
// to say, and the link holding the port (the window's, or the terminal page's in Terminal mode) has
// it waiting for its next read. Bytes lost on a closed line are written off in lostOut and lostIn.
inline void SettleLaserTraffic(CControlDlg& window, CRecordedLaser& laser, long long& lostOut,
                               long long& lostIn)
{
    using namespace std::chrono_literals;
    CLaserLink& terminal = window.terminalPage->link;
    CLaserLink& link = terminal.IsOpen() ? terminal : window.link;
    const long long written = window.link.bytesWritten + terminal.bytesWritten;
    const long long received = window.link.bytesReceived + terminal.bytesReceived;
    if (!WaitUntil([&] { return laser.ReceivedCount() + lostOut >= written && laser.port.IsQuiet(); }, 1s))
        lostOut = written - laser.ReceivedCount();
    const auto owed = [&] { return laser.SentCount() - lostIn - received; };
    if (!link.IsOpen() ||
        !WaitUntil(
            [&] { return link.port.BytesWaiting() >= std::min<long long>(owed(), CLaserLink::ReadChunk); },
            300ms))
        lostIn = laser.SentCount() - received - link.port.BytesWaiting();
}
