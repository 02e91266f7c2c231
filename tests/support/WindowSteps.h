#pragma once

#include "app/ControlDlg.h"
#include "diagnostics/TerminalPage.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"

#include <algorithm>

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

// Waits until one simulated laser has read every byte the window's links wrote and said what it had
// to say, and the link holding the port (the window's, or the terminal page's in Terminal mode) has
// it waiting for its next read. Bytes lost on a closed line are written off in lostOut and lostIn.
inline void SettleLaserTraffic(CControlDlg& window, CRecordedLaser& laser, long long& lostOut,
                               long long& lostIn)
{
    using namespace std::chrono_literals;
    CLaserLink& terminal = window.terminalPage->link;
    CLaserLink& link = terminal.IsOpen() ? terminal : window.session.link;
    const long long written = window.session.link.bytesWritten + terminal.bytesWritten;
    const long long received = window.session.link.bytesReceived + terminal.bytesReceived;
    if (!WaitUntil([&] { return laser.ReceivedCount() + lostOut >= written && laser.port.IsQuiet(); }, 1s))
        lostOut = written - laser.ReceivedCount();
    const auto owed = [&] { return laser.SentCount() - lostIn - received; };
    if (!link.IsOpen() ||
        !WaitUntil(
            [&] { return link.port.BytesWaiting() >= std::min<long long>(owed(), CLaserLink::ReadChunk); },
            300ms))
        lostIn = laser.SentCount() - received - link.port.BytesWaiting();
}
