// The main window on "Remote" through the station stand-in to its simulated laser, over loopback with
// free high ports. The window's timers are held and stepped by calling OnTimer; after every step the
// test waits until the laser has answered and the station has delivered every byte it said, handling
// the window's events meanwhile (deliveries wait for the window thread), so no real time is waited for.
#include "app/ControlDlg.h"
#include "app/LogoPage.h"
#include "app/errors/ErrorIndicator.h"
#include "diagnostics/MessagesDlg.h"
#include "diagnostics/TerminalPage.h"
#include "remote/RemoteCalls.h"
#include "requests/CommandIds.h"
#include "widgets/ColorLabel.h"
#include "widgets/WindowTimers.h"

#include "RawPeer.h"
#include "SimulatedLaserPort.h"
#include "Station.h"
#include "support/FreePort.h"
#include "support/PtyPair.h"
#include "support/WindowSteps.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QSettings>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace std::chrono_literals;
using namespace varno::rpc;

namespace {

// The operator in front of the remote station dialog.
class CAnsweringPrompt : public CRemoteAddressPrompt
{
public:
    bool AskAddresses(std::string& clientIp, std::string& remoteIp) override
    {
        ++asked;
        EXPECT_EQ(clientIp, "127.0.0.1");
        EXPECT_EQ(remoteIp, "127.0.0.1");
        return confirm;
    }

    bool confirm = true;
    int asked = 0;
};

class RemoteEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        callbackPort = FreeTcpPort();
        station.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(stationLogMutex);
            stationLog.push_back(line);
        };
        ASSERT_TRUE(station.Start({0, callbackPort, CStation::SimulatorLaser})) << station.lastError;
        QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
        settings.setValue(QStringLiteral("Settings/COM-Port"), QStringLiteral("Remote"));
        settings.sync();
    }
    void TearDown() override { window.reset(); }

    void Open()
    {
        window = std::make_unique<CControlDlg>();
        window->timers->held = true;
        window->session.SetRemotePrompt(&prompt);
        window->settings.stationPort = station.Port();
        window->settings.callbackPort = callbackPort;
        window->Initialise();
    }

    // One 50 ms step of the window: timer 3 every step, timers 5, 1 and 2 every other step.
    void Step()
    {
        StepWindowTimers(*window, steps, holdSilence);
        Settle();
    }

    // Until the link has made its calls, the laser has answered what it was sent and every byte it
    // said has been taken by the window.
    void Settle()
    {
        WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return window->session.IsStationLinkIdle() && station.IsIdle();
            },
            2s);
        QCoreApplication::processEvents();
    }

    bool StepUntil(const std::function<bool()>& condition, int maxSteps = 1000)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (condition())
                return true;
            Step();
        }
        return condition();
    }

    // Stopped on another thread: its last delivery may be waiting for this (the window's) thread. From
    // then on the laser is silent, and the window counts the silence.
    void StopStation()
    {
        auto stopped = std::async(std::launch::async, [&] { station.Stop(); });
        ASSERT_TRUE(WaitUntil([&] {
            QCoreApplication::processEvents();
            return stopped.wait_for(0s) == std::future_status::ready;
        }));
        holdSilence = false;
    }

    bool LaserInRemoteMode()
    {
        bool on = false;
        station.Simulator()->Control([&](CLaserSimulator& laser) { on = laser.remoteMode; });
        return on;
    }

    bool LogHas(const QString& part) const
    {
        for (const QString& line : window->messagesDlg->Lines()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

    QString ErrorBarText() const { return window->errorStatusBar->Text(); }

    // The window and its terminal page as their timers would run them in Terminal mode: the session's
    // step, the terminal's hand-over check (timer 6) and the page's own steps every 100 ms.
    void OpenWithTerminal()
    {
        Open();
        CTerminalPage& terminal = *window->terminalPage;
        terminal.timers->held = true;
        terminal.remotePrompt = &prompt;
        terminal.terminal.SetRemotePorts(station.Port(), callbackPort);
    }
    bool StepBothUntil(const std::function<bool()>& condition, int maxSteps = 400)
    {
        CTerminalPage& terminal = *window->terminalPage;
        for (int i = 0; i < maxSteps && !condition(); ++i) {
            if (StepWindowTimers(*window, steps, holdSilence)) {
                window->OnTimer(CControlDlg::TimerTerminal);
                for (int id : {CTerminalPage::TimerSend, CTerminalPage::TimerService}) {
                    if (terminal.timers->IsActive(id))
                        terminal.OnTimer(id);
                }
            }
            WaitUntil(
                [&] {
                    QCoreApplication::processEvents();
                    return window->session.IsStationLinkIdle() && terminal.terminal.IsStationLinkIdle() &&
                           station.IsIdle();
                },
                2s);
            QCoreApplication::processEvents();
        }
        return condition();
    }
    bool TerminalShows(const QString& start) const
    {
        const QListWidget* list = window->terminalPage->outputList;
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text().startsWith(start))
                return true;
        }
        return false;
    }
    void Type(const QString& line)
    {
        window->terminalPage->commandBox->setEditText(line);
        window->terminalPage->OnEnter();
    }
    // The station's log lines from the first that contains part on; empty when none does.
    std::vector<std::string> StationLogFrom(size_t from)
    {
        std::lock_guard<std::mutex> lock(stationLogMutex);
        return {stationLog.begin() + static_cast<std::ptrdiff_t>(std::min(from, stationLog.size())),
                stationLog.end()};
    }
    size_t StationLogSize()
    {
        std::lock_guard<std::mutex> lock(stationLogMutex);
        return stationLog.size();
    }

    std::mutex stationLogMutex;
    std::vector<std::string> stationLog;
    CStation station;
    uint16_t callbackPort = 0;
    CAnsweringPrompt prompt;
    std::unique_ptr<CControlDlg> window;
    bool holdSilence = true;
    int steps = 0;
};

} // namespace

TEST_F(RemoteEndToEnd, RemoteReachesStatusAndPollsThroughTheStation)
{
    Open();
    EXPECT_EQ(prompt.asked, 1);
    ASSERT_TRUE(window->session.IsOpen());
    ASSERT_TRUE(StepUntil([&] { return window->session.IsConnected(); }));
    EXPECT_TRUE(window->session.IsCallbackListening());
    EXPECT_TRUE(window->session.IsChecksumOn()) << "checksums negotiated through the station";
    EXPECT_TRUE(LaserInRemoteMode());
    EXPECT_TRUE(station.HasClient());
    ASSERT_TRUE(
        StepUntil([&] { return window->laserStatusBar->Text() != QStringLiteral("Laserstatus: - - -"); }));
    EXPECT_EQ(window->laserStatusBar->Text(), QStringLiteral("Laserstatus: OFF"));
    ASSERT_TRUE(StepUntil([&] { return window->versionText != CControlDlg::NotConnectedVersion; }));
    EXPECT_EQ(window->versionText, QStringLiteral("Laserversion: 4.2 (Rev. 0503)"));

    // Polling goes on: more lines out, more answers back, and the window stays connected.
    const long long sent = station.bytesToLaser;
    const long long delivered = station.bytesDelivered;
    StepUntil([] { return false; }, 60);
    EXPECT_GT(station.bytesToLaser, sent);
    EXPECT_GT(station.bytesDelivered, delivered);
    EXPECT_TRUE(window->session.IsConnected());
    EXPECT_EQ(ErrorBarText(), QString());
    EXPECT_EQ(station.bytesDropped, 0);

    // Closing leaves remote mode through the station and disconnects from it.
    window->CloseRequest();
    ASSERT_TRUE(StepUntil([&] { return window->ended; }));
    Settle();
    EXPECT_FALSE(LaserInRemoteMode());
    EXPECT_FALSE(station.HasClient()) << "ClientDisconnect";
    EXPECT_FALSE(window->session.IsCallbackListening());
}

TEST_F(RemoteEndToEnd, StationStoppingEndsInConnectionError)
{
    Open();
    ASSERT_TRUE(StepUntil([&] { return window->session.IsConnected(); }));
    StopStation();
    const int stoppedAt = steps;
    ASSERT_TRUE(StepUntil([&] { return ErrorBarText() == QStringLiteral("Laser not responding!"); }, 200));
    EXPECT_LE(steps - stoppedAt, CLaserLink::WaitSteps + 2) << "at the silence limit, not later";
    EXPECT_EQ(prompt.asked, 2) << "reconnecting asks for the station again";
    EXPECT_TRUE(window->session.IsOpen()) << "open whatever the station said";
    EXPECT_FALSE(window->session.IsCallbackListening()) << "ClientConnect failed: no listener";
    EXPECT_EQ(window->session.RemoteFailure().kind, CRemoteLink::FailureKind::StationUnreachable);
    window->OnTimer(CControlDlg::TimerTick); // the window's tick shows what the remote link found
    EXPECT_TRUE(window->errorStatusBar->toolTip().contains(
        QString::fromStdString(window->session.RemoteFailure().text)))
        << "the station's reason in the error bar's tooltip";
}

TEST_F(RemoteEndToEnd, StationThatNeverAnswersLeavesTheWindowFree)
{
    // Takes every connection and says nothing: each call waits for its time-out on the link's thread,
    // while the window's steps go on (made one by one here, as its timers would, none settled).
    CMuteListener mute;
    ASSERT_NE(mute.Port(), 0);
    window = std::make_unique<CControlDlg>();
    window->timers->held = true;
    window->session.SetRemotePrompt(&prompt);
    window->settings.stationPort = mute.Port();
    window->settings.callbackPort = callbackPort;
    window->session.SetRemoteCallTimeout(1000);
    window->Initialise();
    holdSilence = false;
    int stepsTaken = 0;
    while (stepsTaken < CLaserLink::WaitSteps + 4 &&
           ErrorBarText() != QStringLiteral("Laser not responding!")) {
        StepWindowTimers(*window, steps, holdSilence);
        QCoreApplication::processEvents();
        ++stepsTaken;
    }
    EXPECT_EQ(ErrorBarText(), QStringLiteral("Laser not responding!"));
    EXPECT_LE(stepsTaken, CLaserLink::WaitSteps + 2);
    EXPECT_FALSE(window->session.IsStationLinkIdle()) << "the calls still wait for the station";
    window.reset();
}

TEST_F(RemoteEndToEnd, DialogCancelledOnReconnectingIsNotAskedAgain)
{
    Open();
    ASSERT_TRUE(StepUntil([&] { return window->session.IsConnected(); }));
    StopStation();
    prompt.confirm = false;
    ASSERT_TRUE(StepUntil([&] { return prompt.asked == 2; }, 200));
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_EQ(ErrorBarText(), QStringLiteral("COM-Port 'Remote' not available!"));
    // The operator said no: the window does not come back with the dialog on its own.
    EXPECT_FALSE((window->session.ReopenDueMs() >= 0));
}

TEST_F(RemoteEndToEnd, CallbackFromAForeignAddressIsRefusedAndTraced)
{
    Open();
    ASSERT_TRUE(StepUntil([&] { return window->session.IsConnected(); }));
    CRawPeer foreign;
    EXPECT_FALSE(foreign.DeliverTextCall(callbackPort, EncodeDeliverText("?ERROR DI0001 ACK\r"), "127.0.0.2"))
        << "closed as it connects";
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return LogHas(QStringLiteral("1 callback connection(s) from 127.0.0.2 refused: only the station "
                                     "127.0.0.1 (\"Remote IP\") may call back."));
    }));
    EXPECT_TRUE(window->session.Traffic().lineBegun.find("?ERROR DI0001") == std::string::npos);
    StepUntil([] { return false; }, 20);
    EXPECT_TRUE(window->session.IsConnected());
    EXPECT_EQ(window->errorStatusBar->Text(), QString()) << "the invented error never reached the window";
}

TEST_F(RemoteEndToEnd, CancelledDialogMakesNoCall)
{
    prompt.confirm = false;
    Open();
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_FALSE(station.HasClient());
    EXPECT_FALSE(window->session.IsCallbackListening());
    EXPECT_EQ(ErrorBarText(), QStringLiteral("COM-Port 'Remote' not available!"));
}

// Entering Terminal mode on "Remote" let the station see the terminal's ClientConnect before the main
// link's "!CHK-" and ClientDisconnect: the station took it for the same client again, and the main
// link's disconnect then ended it. The hand-over waits until the main link has closed, both ways.
TEST_F(RemoteEndToEnd, TerminalHandOverWaitsUntilTheOtherLinkHasLeftTheStation)
{
    OpenWithTerminal();
    ASSERT_TRUE(StepBothUntil([&] { return window->session.IsConnected(); }));
    const size_t entered = StationLogSize();
    window->OnCommand(CommandId::TerminalMode);
    CTerminalPage& terminal = *window->terminalPage;
    ASSERT_TRUE(
        StepBothUntil([&] { return terminal.IsConnected() && terminal.terminal.IsStationListening(); }));
    const auto calls = [](const std::vector<std::string>& lines) {
        std::string order;
        for (const std::string& line : lines) {
            const bool connect = line.rfind("ClientConnect", 0) == 0;
            const bool disconnect = line.rfind("ClientDisconnect", 0) == 0;
            if (connect || disconnect)
                order += (connect ? "connect" : "disconnect") +
                         std::string(line.find(" again") != std::string::npos ? " again" : "") +
                         (line.find("refused") != std::string::npos ? " refused" : "") + ";";
        }
        return order;
    };
    EXPECT_EQ(calls(StationLogFrom(entered)), "disconnect;connect;") << "the main link left first";
    EXPECT_FALSE(LaserInRemoteMode());

    Type(QStringLiteral("?STAT"));
    ASSERT_TRUE(StepBothUntil([&] { return TerminalShows(QStringLiteral("?STAT MD")); }))
        << "the first delivery after the hand-over reaches the terminal";

    const size_t left = StationLogSize();
    window->OnCommand(CommandId::NormalMode);
    ASSERT_TRUE(StepBothUntil([&] { return window->session.IsConnected(); }));
    EXPECT_EQ(calls(StationLogFrom(left)), "disconnect;connect;") << "the terminal left first";
    EXPECT_TRUE(LaserInRemoteMode());
}

// A line the station refused showed nothing in the terminal: the operator typed into a void.
TEST_F(RemoteEndToEnd, LineTheStationRefusesIsShownInTheTerminalAndTheErrorBar)
{
    OpenWithTerminal();
    ASSERT_TRUE(StepBothUntil([&] { return window->session.IsConnected(); }));
    window->OnCommand(CommandId::TerminalMode);
    CTerminalPage& terminal = *window->terminalPage;
    ASSERT_TRUE(
        StepBothUntil([&] { return terminal.IsConnected() && terminal.terminal.IsStationListening(); }));
    // The station starts afresh on the same ports: it knows no client, so it refuses the lines.
    StopStation();
    holdSilence = true;
    ASSERT_TRUE(station.Start({terminal.terminal.StationPort(), callbackPort, CStation::SimulatorLaser}))
        << station.lastError;
    Type(QStringLiteral("?STAT"));
    ASSERT_TRUE(StepBothUntil(
        [&] { return TerminalShows(QStringLiteral("?STAT refused by the station: access denied")); }));
    window->OnTimer(CControlDlg::TimerTerminal);
    EXPECT_EQ(ErrorBarText(), QStringLiteral("?STAT refused by the station: access denied"));
    EXPECT_EQ(terminal.terminal.Transcript().back().kind, TerminalLine::Kind::Note);
}
