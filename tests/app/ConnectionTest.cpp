// The main window against the simulated laser over a pseudo-terminal. The window's timers are held
// and stepped by calling OnTimer, one 50 ms step at a time; after every step the test waits until
// the laser has read what it was sent and said what it had to say, so no real time is waited for.
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "app/LogoPage.h"
#include "app/errors/ErrorHistoryDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "audit/AuditTrail.h"
#include "clock/Calendar.h"
#include "clock/DateTimeDlg.h"
#include "clock/DateTimePage.h"
#include "clock/TimerEventDlg.h"
#include "clock/TimerPage.h"
#include "clock/TimerSettingDlg.h"
#include "clock/TypedEdit.h"
#include "diagnostics/MessagesDlg.h"
#include "diagnostics/TerminalPage.h"
#include "pages/geometry/EdgeWindowPage.h"
#include "pages/geometry/ProjectionPage.h"
#include "pages/geometry/WindowEditor.h"
#include "pages/operation/BeamModePage.h"
#include "pages/operation/StatusPage.h"
#include "widgets/ColorLabel.h"
#include "widgets/ImageButton.h"
#include "widgets/PageTabCtrl.h"
#include "widgets/PortComboBox.h"
#include "widgets/SessionPump.h"
#include "widgets/SpinEdit.h"
#include "widgets/WindowTimers.h"

#include "SimulatedLaserPort.h"
#include "link/ProtocolText.h"
#include "requests/CommandIds.h"
#include "support/LaserTraffic.h"
#include "support/ModalVisit.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"
#include "support/SyntheticMouse.h"
#include "support/WindowSteps.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

const QColor Green(0, 170, 0);
const QColor Orange(255, 100, 0);
const QColor Yellow(200, 200, 0);

class Connection : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(laser.ok); }
    void TearDown() override { window.reset(); }

    // service: the service view, whose pages show what the laser answered.
    void Open(const std::string& portName, bool service = false)
    {
        QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
        settings.setValue(QStringLiteral("Settings/COM-Port"), QString::fromStdString(portName));
        settings.sync();
        window = std::make_unique<CControlDlg>();
        window->timers->held = true;
        window->serviceView = service;
        if (!lockFolder.empty())
            window->session.SetPortLockFolder(lockFolder);
        window->Initialise();
        window->terminalPage->timers->held = true;
    }

    // One 50 ms step of the window's session: the link every step, the traffic every other step, and
    // the close deadline once its 5 s have passed.
    void Step()
    {
        if (StepWindowTimers(*window, steps, holdSilence)) {
            // The terminal page's own 100 ms timers.
            for (int id : {CTerminalPage::TimerSend, CTerminalPage::TimerService}) {
                if (window->terminalPage->timers->IsActive(id))
                    window->terminalPage->OnTimer(id);
            }
        }
        QCoreApplication::processEvents();
        Settle();
    }

    // Waits until every byte the links wrote has reached a laser and been answered, and everything
    // the lasers said is there for the next read of the link that has a port open (the window's or,
    // in Terminal mode, the terminal page's). Bytes lost on a closed line are written off.
    void Settle() { SettleWindowTraffic(*window, traffic); }

    bool StepUntil(const std::function<bool()>& condition, int maxSteps = 2000)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (condition())
                return true;
            Step();
        }
        return condition();
    }

    // A second laser on its own pseudo-terminal, waited for like the first.
    CRecordedLaser& SecondLaser()
    {
        secondLaser = std::make_unique<CRecordedLaser>();
        traffic.Add(*secondLaser);
        return *secondLaser;
    }

    // The laser stops answering, and the link is left to notice.
    void Silence()
    {
        laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
        holdSilence = false;
    }

    // The operator types a port into the selector and presses Enter.
    void ChoosePort(const std::string& path)
    {
        window->portSelector->setEditText(QString::fromStdString(path));
        window->OnPortSelected();
    }

    bool Connected()
    {
        return StepUntil([&] { return window->session.IsConnected(); });
    }

    // Terminal mode from the menu, and the steps until the terminal has the port.
    bool TerminalOnline()
    {
        window->terminalAction->trigger();
        return StepUntil([&] { return window->terminalPage->IsConnected(); });
    }

    // The operator types a line into the terminal's field and presses Enter; true once a line more
    // shows in its output.
    bool TypeInTerminal(const QString& text)
    {
        const int shown = window->terminalPage->outputList->count();
        window->terminalPage->commandBox->setEditText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(window->terminalPage->commandBox->lineEdit(), &press);
        return StepUntil([&] { return window->terminalPage->outputList->count() > shown; });
    }

    QString ErrorBarText() const { return window->errorStatusBar->Text(); }
    QString ShownPage() const
    {
        if (!window->logoPage->isHidden())
            return QStringLiteral("Startlogo");
        return window->statusPage->isHidden() ? QString() : QStringLiteral("Status");
    }

    static constexpr int StepMs = 50;

    CRecordedLaser laser;
    std::unique_ptr<CRecordedLaser> secondLaser;
    CLaserTraffic traffic{laser};
    // Where the window's port keeps its lock file; empty: the system's folder.
    std::string lockFolder;
    std::unique_ptr<CControlDlg> window;
    bool holdSilence = true;
    int steps = 0;
};

} // namespace

TEST_F(Connection, WholeSequenceReachesStatusWithFilledBars)
{
    laser.port.Control([](CLaserSimulator& sim) {
        sim.options.firmwareVersion = "4.3";
        sim.options.hardwareCode = "101";
        sim.options.hardwareRevision = "0604";
        sim.options.remoteVersion = "1.2";
    });
    Open(laser.port.SlavePath());
    // Each "?TIMR" answer names its entry in the model as it is read, before the next line is.
    struct CTimerAnswers : CSessionObserver
    {
        explicit CTimerAnswers(const CLaserSession& session) : session(session) {}
        void OnModelChanged(unsigned parts) override
        {
            if ((parts & CLaserModel::TimerRead) != 0)
                entries.insert("?TIMR T" + std::to_string(session.Model().lastTimer));
        }
        const CLaserSession& session;
        std::set<std::string> entries;
    } timerAnswers(window->session);
    window->session.AddObserver(&timerAnswers);
    ASSERT_TRUE(window->session.IsOpen());
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(window->session.IsChecksumOn()) << "the laser switched to checksums on request";
    EXPECT_EQ(laser.CountReceived("?CHK\r"), 1);
    EXPECT_EQ(laser.CountReceived("!CHK+"), 1);
    EXPECT_TRUE(laser.RemoteMode());
    EXPECT_EQ(window->session.State(), ConnectionState::Connected) << "the laser answered \"/REMOTE+\"";
    EXPECT_EQ(window->session.Traffic().requestsTakingPart, 10) << "the polled group is registered";
    EXPECT_EQ(ShownPage(), QStringLiteral("Status"));
    EXPECT_EQ(window->errorStatusBar->BackgroundColor(), Green);
    EXPECT_EQ(ErrorBarText(), QString());

    ASSERT_TRUE(
        StepUntil([&] { return window->laserStatusBar->Text() != QStringLiteral("Laserstatus: - - -"); }));
    EXPECT_TRUE(window->laserStatusBar->Text().startsWith(QStringLiteral("Laserstatus: ")));
    EXPECT_EQ(window->laserStatusBar->BackgroundColor(), Green);
    EXPECT_TRUE(window->session.Model().hasStatus) << "a status reading came";
    ASSERT_TRUE(StepUntil([&] { return window->versionText != CControlDlg::NotConnectedVersion; }));
    EXPECT_EQ(window->versionText, QStringLiteral("Laserversion: 4.3 (Rev. 0604)"));
    const CLaserModel& values = window->session.Model();
    EXPECT_EQ(values.laserVersion, "4.3");
    EXPECT_EQ(values.hardwareCode, "101");
    EXPECT_EQ(values.hardwareRevision, "0604");
    EXPECT_EQ(values.remoteVersion, "1.2");

    // The seven timer entries, each handed over synchronously.
    ASSERT_TRUE(StepUntil([&] { return timerAnswers.entries.size() == 7; }));
    EXPECT_EQ(timerAnswers.entries, (std::set<std::string>{"?TIMR T0", "?TIMR T1", "?TIMR T2", "?TIMR T3",
                                                           "?TIMR T4", "?TIMR T5", "?TIMR T6"}));
    window->session.RemoveObserver(&timerAnswers);

    // On the wire: "?CHK" first, then "!CHK+", "/REMOTE+", and the version query as the first polled
    // command.
    const std::string wire = laser.Received();
    EXPECT_EQ(wire.rfind("?CHK\r", 0), 0u) << wire;
    const size_t checksumOn = wire.find("!CHK+");
    const size_t remoteOn = wire.find("/REMOTE+");
    EXPECT_LT(checksumOn, remoteOn);
    ASSERT_NE(remoteOn, std::string::npos);
    EXPECT_EQ(wire.find("?VER RV1.1 MLV1.0"), wire.find('\r', remoteOn) + 1) << wire;
    // Nothing went wrong on the way.
    EXPECT_EQ(ErrorBarText(), QString());
    EXPECT_FALSE(window->errorStatusBar->errorScrolling);
    EXPECT_TRUE(!window->errorHistory || !window->errorHistory->isVisible());
}

TEST_F(Connection, LaserAlreadyExpectingChecksumsConnects)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.checksumMode = true; });
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(window->session.IsChecksumOn());
    EXPECT_EQ(laser.CountReceived("!CHK+"), 0) << "the refused plain ?CHK already meant checksums on";
}

TEST_F(Connection, TickThatFiresEarlyRunsTheStepItWasSetFor)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    window->OnTimer(CControlDlg::TimerTick); // sets the tick for the session's next step
    const long long due = window->session.NextDueMs();
    ASSERT_GT(due, window->pump->NowMs()) << "the steps above ran ahead of the clock";
    // Qt may fire a timer before its time to share a wake-up; the step is run then, not waited for.
    window->OnTimer(CControlDlg::TimerTick);
    EXPECT_EQ(window->session.NowMs(), due);
    EXPECT_GT(window->session.NextDueMs(), due);
}

TEST_F(Connection, SilentLaserShowsNotRespondingAndReconnectsAtOnce)
{
    Silence();
    Open(laser.port.SlavePath());
    ASSERT_TRUE(StepUntil([&] { return ErrorBarText() == QStringLiteral("Laser not responding!"); }, 200));
    EXPECT_EQ(window->errorStatusBar->BackgroundColor(), Orange);
    EXPECT_EQ(ShownPage(), QStringLiteral("Startlogo"));
    EXPECT_EQ(window->laserStatusBar->Text(), QStringLiteral("Laserstatus: - - -"));
    EXPECT_TRUE(window->session.IsOpen()) << "reconnected at once";
    EXPECT_EQ(window->session.State(), ConnectionState::Negotiating) << "the handshake runs again";

    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
    ASSERT_TRUE(Connected()) << "the laser answers again: the retried handshake completes";
}

// A laser lost while polling: the retry is a new handshake, so nothing may treat the window as
// connected until the laser has answered "/REMOTE+" again.
TEST_F(Connection, ConnectionErrorWhilePollingClearsConnected)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(StepUntil([&] { return window->versionText != CControlDlg::NotConnectedVersion; }));
    const QString version = window->versionText;

    Silence();
    ASSERT_TRUE(StepUntil([&] { return ErrorBarText() == QStringLiteral("Laser not responding!"); }, 200));
    EXPECT_FALSE(window->session.IsConnected());
    EXPECT_EQ(ShownPage(), QStringLiteral("Startlogo"));
    EXPECT_EQ(window->laserStatusBar->Text(), QStringLiteral("Laserstatus: - - -"));
    EXPECT_EQ(window->beamModeBar->Text(), QStringLiteral("Beammode: - - -"));
    EXPECT_EQ(window->versionText, version) << "a lost laser keeps its last version";
    EXPECT_TRUE(window->session.IsOpen()) << "reconnected at once";

    // Terminal mode waits for a completed handshake.
    window->OnCommand(CommandId::TerminalMode);
    EXPECT_FALSE(window->session.IsTerminalMode());
    EXPECT_FALSE(window->terminalAction->isChecked());
    EXPECT_TRUE(window->normalAction->isChecked());

    // A port change during the retry closes the silent port at once, without "/REMOTE-".
    ChoosePort(second.port.SlavePath());
    EXPECT_EQ(window->session.Traffic().portName, second.port.SlavePath());
    EXPECT_NE(window->session.AfterLeaving(), AfterLeave::Reconnect);
    ASSERT_TRUE(Connected());
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 0);
}

// The port is changed while the first laser has just gone silent: leaving remote mode ends with a
// connection error, and the window goes on to the new port as if the laser had answered.
TEST_F(Connection, ConnectionErrorWhileLeavingRemoteModeAfterPortChange)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());

    Silence();
    ChoosePort(second.port.SlavePath());
    EXPECT_EQ(window->session.State(), ConnectionState::Leaving);
    EXPECT_EQ(window->session.Traffic().portName, laser.port.SlavePath()) << "waits for the first laser";
    ASSERT_TRUE(
        StepUntil([&] { return window->session.Traffic().portName == second.port.SlavePath(); }, 200));
    EXPECT_NE(window->session.AfterLeaving(), AfterLeave::Reconnect)
        << "the reconnection it asked for has happened";
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(second.RemoteMode());

    // Terminal mode now hands the port over: leaving remote mode closes it and nothing reopens it.
    window->OnCommand(CommandId::TerminalMode);
    EXPECT_TRUE(window->session.IsTerminalMode());
    ASSERT_TRUE(StepUntil([&] { return !window->session.IsOpen(); }));
    StepUntil([] { return false; }, 40);
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_EQ(window->session.State(), ConnectionState::Idle) << "no traffic behind the terminal";
    EXPECT_FALSE(second.RemoteMode());
}

TEST_F(Connection, UnsupportedDeviceLeavesRemoteModeAndSaysSo)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.hardwareCode = "200"; });
    Open(laser.port.SlavePath());
    ASSERT_TRUE(StepUntil([&] { return !window->unsupportedBox.isNull(); }));
    EXPECT_EQ(window->unsupportedBox->text(), QStringLiteral("device not supported!"));
    EXPECT_EQ(window->unsupportedBox->windowTitle(), QStringLiteral("Error!"));
    EXPECT_FALSE(window->session.IsConnected());
    ASSERT_TRUE(StepUntil([&] { return !window->session.IsOpen(); })) << "the box does not stop the timers";
    EXPECT_FALSE(laser.RemoteMode());
    EXPECT_EQ(laser.CountReceived("!CHK-"), 1);
}

TEST_F(Connection, CloseLeavesRemoteModeAndChecksumsFirst)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    window->CloseRequest();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->session.CloseDueMs() - window->session.NowMs(), 5000);
    ASSERT_TRUE(StepUntil([&] { return window->ended; }));
    EXPECT_FALSE(laser.RemoteMode());
    const std::string received = laser.Received();
    EXPECT_LT(received.find("/REMOTE-"), received.find("!CHK-"));
    EXPECT_FALSE(window->session.IsOpen());
}

TEST_F(Connection, CloseWithSilentLaserEndsByConnectionErrorOrDeadline)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    Silence();
    window->CloseRequest();
    ASSERT_TRUE(StepUntil([&] { return window->ended; }, 200)) << "the connection error finishes the close";
    EXPECT_TRUE(laser.RemoteMode()) << "the laser never heard /REMOTE-";

    // When the laser keeps the link busy past 5 s, timer 4 ends the dialog anyway.
    Open(laser.port.SlavePath());
    window->CloseRequest();
    ASSERT_FALSE(window->ended);
    window->session.Advance(window->session.CloseDueMs());
    EXPECT_TRUE(window->ended);
}

// The operator (or the session manager) asks again and again while the laser does not answer
// "/REMOTE-": the first request's 5 s stand, and "/REMOTE-" goes out once.
TEST_F(Connection, RepeatedCloseRequestsChangeNothing)
{
    struct Case
    {
        const char* name;
        bool connectionError; // the link reports the silence (else it stays busy past 5 s)
        int stepsBetweenRequests;
        bool endedByConnectionError;
    } cases[] = {
        {"silent laser, a request every 2 s", true, 40, true},
        {"busy link, a request every step", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdSilence = true;
        laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
        Open(laser.port.SlavePath());
        ASSERT_TRUE(Connected());
        Silence();
        holdSilence = !c.connectionError;
        const int remoteOffBefore = laser.CountReceived("/REMOTE-");

        window->CloseRequest();
        const int firstRequest = steps;
        ASSERT_TRUE(StepUntil(
            [&] {
                if (!window->ended && (steps - firstRequest) % c.stepsBetweenRequests == 0)
                    window->CloseRequest();
                return window->ended;
            },
            400));
        EXPECT_LE(steps - firstRequest, 100) << "ended within 5 s of the first request";
        EXPECT_EQ(window->messagesDlg == nullptr, c.endedByConnectionError)
            << "the connection error finishes the close; the deadline ends the dialog directly";
        // Under load the laser may still be reading what the link wrote just before the end.
        WaitUntil([&] { return laser.CountReceived("/REMOTE-") > remoteOffBefore; });
        EXPECT_EQ(laser.CountReceived("/REMOTE-"), remoteOffBefore + 1);
    }
}

TEST_F(Connection, PortChangeWhileConnectedLeavesRemoteModeThenConnectsTheNewPort)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());

    ChoosePort(second.port.SlavePath());
    EXPECT_FALSE(window->session.IsConnected());
    EXPECT_EQ(window->session.AfterLeaving(), AfterLeave::Reconnect);
    ASSERT_TRUE(StepUntil([&] { return window->session.IsConnected(); }));
    EXPECT_EQ(window->session.Traffic().portName, second.port.SlavePath());
    EXPECT_FALSE(laser.RemoteMode()) << "the first laser was switched back before its port closed";
    EXPECT_TRUE(second.RemoteMode());
    EXPECT_NE(window->session.AfterLeaving(), AfterLeave::Reconnect);
}

TEST_F(Connection, PortChangeDuringHandshakeClosesAtOnceWithoutRemoteOff)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    Open(laser.port.SlavePath());
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("?CHK") > 0; }));
    ASSERT_FALSE(window->session.IsConnected());

    ChoosePort(second.port.SlavePath());
    EXPECT_EQ(window->session.Traffic().portName, second.port.SlavePath()) << "reopened at once";
    ASSERT_TRUE(StepUntil([&] { return window->session.IsConnected(); }));
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 0);
}

TEST_F(Connection, ErrorOutputShowsHistoryAndQueuesEoDOncePerConnection)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    laser.port.Control([](CLaserSimulator& sim) { sim.deviceErrors[0] = 0x0003; });
    ASSERT_TRUE(StepUntil([&] { return window->errorHistory && window->errorHistory->isVisible(); }));
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("/EO D") == 1; }));

    // A new error bit turns the laser's error output on again: shown, but no second "/EO D".
    window->errorHistory->hide();
    const QString firstCount = window->errorHistory->errorCount->text();
    laser.port.Control([](CLaserSimulator& sim) { sim.deviceErrors[1] = 0x0001; });
    ASSERT_TRUE(StepUntil([&] { return window->errorHistory->errorCount->text() != firstCount; }));
    StepUntil([] { return false; }, 40);
    EXPECT_EQ(laser.CountReceived("/EO D"), 1);
    EXPECT_FALSE(window->errorHistory->isVisible());
}

TEST_F(Connection, ClockDialogSetsTheLaserClockDateFirstThenTime)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    // The strip's computer clock stands still, so the time sent is the one chosen.
    CDateTimePage& strip = *window->dateTimePage;
    const CDateTime fixed = CDateTime::FromParts(2024, 5, 1, 12, 0, 0);
    strip.localTime = [fixed] { return fixed; };
    strip.lastTick = fixed;
    QTimer::singleShot(0, &strip, [&strip] {
        auto* dialog = strip.findChild<CDateTimeDlg*>();
        ASSERT_NE(dialog, nullptr);
        dialog->calendar->SetDate(CDateTime::FromParts(2007, 12, 24));
        dialog->timeField->setText(QStringLiteral("10:20:30"));
        dialog->okButton->click();
    });
    strip.clockButton->click();
    EXPECT_EQ(strip.dateText + QLatin1Char(' ') + strip.timeText, QStringLiteral("2007/12/24 10:20:30"));

    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("/TIME") > 0; }));
    const std::string received = laser.Received();
    EXPECT_LT(received.find("/DATE 24 12 2007"), received.find("/TIME 10 20 30"));
    const auto laserClock = [&] {
        int date[3] = {}, time[3] = {};
        laser.port.Control([&](CLaserSimulator& sim) {
            sim.GetClock(date[0], date[1], date[2], time[0], time[1], time[2]);
        });
        return CDateTime::FromParts(date[0], date[1], date[2], time[0], time[1], time[2]);
    };
    // The laser's clock runs on in real time from the moment it was set.
    ASSERT_TRUE(StepUntil([&] { return laserClock().Day() == 24 && laserClock().Hour() == 10; }));
    const CDateTime set = laserClock();
    EXPECT_EQ(set.Year(), 2007);
    EXPECT_EQ(set.Month(), 12);
    EXPECT_EQ(set.Minute(), 20);
    EXPECT_GE(set.Second(), 30);
}

// A port absent at start (an adapter not plugged in yet) is tried every 3 s like a port lost after
// opening, and the message log says so once for the whole outage, not twice per try.
TEST_F(Connection, NotAvailablePortSaysSoWithItsReasonAndIsTriedAgain)
{
    Open("varno-test-no-such-port");
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_EQ(ErrorBarText(), QStringLiteral("COM-Port 'varno-test-no-such-port' not available!"));
    EXPECT_EQ(window->errorStatusBar->toolTip(), QStringLiteral("no such device (unplugged?)"));
    EXPECT_EQ(window->errorStatusBar->BackgroundColor(), Orange);
    EXPECT_EQ(window->session.State(), ConnectionState::Idle);
    ASSERT_EQ(window->session.ReopenDueMs() - window->session.NowMs(), 3000);
    const auto logged = [&](const QString& part) {
        const QStringList lines = window->messagesDlg->Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.contains(part); });
    };
    const qsizetype tries = logged(QStringLiteral("Connect!"));
    for (int i = 0; i < 3; ++i)
        window->session.Advance(window->session.ReopenDueMs());
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_EQ(ErrorBarText(), QStringLiteral("COM-Port 'varno-test-no-such-port' not available!"));
    EXPECT_EQ(logged(QStringLiteral("not available")), 1);
    EXPECT_EQ(logged(QStringLiteral("Connect!")), tries);

    ChoosePort("/dev/null");
    EXPECT_EQ(ErrorBarText(), QStringLiteral("COM-Port '/dev/null' not available!"));
    EXPECT_EQ(window->errorStatusBar->toolTip(), QStringLiteral("not a serial port"));

    ChoosePort(laser.port.SlavePath());
    EXPECT_TRUE(window->session.IsOpen());
    EXPECT_EQ(window->errorStatusBar->toolTip(), QString()) << "the reason went with the failure";
}

// An adapter plugged in under a stable name (a symbolic link, as in /dev/serial/by-id), unplugged
// while open and plugged in again later.
class UnpluggedPort : public Connection
{
protected:
    void SetUp() override
    {
        Connection::SetUp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(adapter->IsValid());
        ASSERT_TRUE(QFile::link(QString::fromStdString(adapter->SlavePath()), StableName()));
        // The adapter goes while the port is open: its lock must not meet the next program's terminal.
        lockFolder = folder.path().toStdString();
        Open(StableName().toStdString());
        ASSERT_TRUE(window->session.IsOpen());
        Step();
    }

    QString StableName() const { return folder.filePath(QStringLiteral("usb-adapter-port0")); }

    // The adapter goes: the line hangs up and its name disappears.
    void Unplug()
    {
        adapter.reset();
        ASSERT_TRUE(QFile::remove(StableName()));
    }

    QTemporaryDir folder;
    std::unique_ptr<CPtyPair> adapter = std::make_unique<CPtyPair>();
};

TEST_F(UnpluggedPort, HangUpIsALostLaserAtOnceAndThePortIsTriedUntilItIsBack)
{
    Unplug();
    const QString notAvailable =
        QStringLiteral("COM-Port '") + StableName() + QStringLiteral("' not available!");
    ASSERT_TRUE(StepUntil([&] { return ErrorBarText() == notAvailable; }, 10))
        << "the hang-up needs no 3 s of silence";
    EXPECT_EQ(window->errorStatusBar->toolTip(), QStringLiteral("no such device (unplugged?)"));
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_EQ(ShownPage(), QStringLiteral("Startlogo"));
    ASSERT_TRUE((window->session.ReopenDueMs() >= 0));
    EXPECT_EQ(window->session.ReopenDueMs() - window->session.NowMs(), 3000);

    window->session.Advance(window->session.ReopenDueMs());
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_EQ(ErrorBarText(), notAvailable);
    EXPECT_TRUE((window->session.ReopenDueMs() >= 0)) << "still gone: tried again later";

    // Plugged in again: the same stable name now leads to a laser.
    ASSERT_TRUE(QFile::link(QString::fromStdString(laser.port.SlavePath()), StableName()));
    window->session.Advance(window->session.ReopenDueMs());
    EXPECT_TRUE(window->session.IsOpen());
    EXPECT_FALSE((window->session.ReopenDueMs() >= 0));
    EXPECT_EQ(window->errorStatusBar->toolTip(), QString());
    ASSERT_TRUE(Connected());
    EXPECT_EQ(window->session.Traffic().portName, StableName().toStdString());
}

TEST_F(UnpluggedPort, ChoosingAnotherPortRetriesThatPortInstead)
{
    Unplug();
    ASSERT_TRUE(StepUntil([&] { return (window->session.ReopenDueMs() >= 0); }, 10));
    ChoosePort("varno-test-no-such-port");
    EXPECT_TRUE((window->session.ReopenDueMs() >= 0)) << "the chosen port is tried until it comes";

    // The next try is the chosen port's, not the unplugged one's.
    ASSERT_TRUE(QFile::link(QString::fromStdString(laser.port.SlavePath()), StableName()));
    window->session.Advance(window->session.ReopenDueMs());
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_EQ(window->session.Traffic().portName, "varno-test-no-such-port");
}

TEST_F(Connection, VersionTextAndHardwareCodeRules)
{
    struct Case
    {
        const char* version;
        const char* hardwareCode;
        const char* text;
        bool refused;
    } cases[] = {
        {"1.20", "100", "Laserversion: 1.2  (Rev. 0503)", false},
        {"1.0", "199", "Laserversion: 1.0 (Rev. 0503)", false},
        {"10.0", "100", "Laserversion: 10.0 (Rev. 0503)", false},
        {"1.25", "100", "Laserversion: 1.25 (Rev. 0503)", false},
        {"4.2", "200", "Laserversion: 4.2 (Rev. 0503)", true},
        {"4.2", "", "Laserversion: 4.2 (Rev. 0503)", false},
    };
    for (const Case& c : cases) {
        Open("varno-test-no-such-port");
        const std::string hardware = *c.hardwareCode ? std::string(" LHW") + c.hardwareCode + "0503" : "";
        window->session.RouteLine(RequestKind::Version,
                                  std::string("?VER LV") + c.version + hardware + " ACK");
        EXPECT_EQ(window->versionText, QString::fromLatin1(c.text)) << c.version;
        EXPECT_EQ(!window->unsupportedBox.isNull(), c.refused) << c.hardwareCode;
    }
}

// Without its page the beam mode request ignored every answer and asked "?LEV" every second.
TEST_F(Connection, BeamModeIsAskedOnceAndSettlesWhenAnswered)
{
    Open(laser.port.SlavePath(), true);
    ASSERT_TRUE(Connected());
    StepUntil([] { return false; }, 200); // ten seconds of polling
    EXPECT_EQ(laser.CountReceived("?LEV"), 1);
    EXPECT_TRUE(window->beamModePage->modulatedButton->isChecked());
    EXPECT_TRUE(window->beamModePage->isHidden());
}

// After its first answer the request ignored the "?LEV" it asks on every new connection.
TEST_F(Connection, BeamModePageFollowsTheLaserAfterAReconnection)
{
    Open(laser.port.SlavePath(), true);
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(StepUntil([&] { return window->beamModePage->modulatedButton->isChecked(); }));
    // The next poll after the answer settles the request: it asks no more.
    StepUntil([] { return false; }, 40);
    ASSERT_EQ(laser.CountReceived("?LEV"), 1) << "settled";
    // Switched at the laser itself meanwhile; the operator then chooses the port again.
    laser.port.Control([](CLaserSimulator& sim) { sim.beamFixed = true; });
    ChoosePort(laser.port.SlavePath());
    ASSERT_TRUE(StepUntil([&] { return window->session.IsConnected(); }));
    EXPECT_TRUE(StepUntil([&] { return window->beamModePage->fixedButton->isChecked(); }, 100));
    StepUntil([] { return false; }, 100);
    EXPECT_EQ(laser.CountReceived("?LEV"), 2);
}

namespace {

// The mode flag, the menu marks, which of page frame and terminal page shows, and timer 6.
void ExpectMode(const CControlDlg& window, bool terminal)
{
    EXPECT_EQ(window.session.IsTerminalMode(), terminal);
    EXPECT_EQ(window.terminalAction->isChecked(), terminal);
    EXPECT_EQ(window.normalAction->isChecked(), !terminal);
    EXPECT_EQ(window.pageFrame->isHidden(), terminal);
    EXPECT_EQ(window.terminalPage->isHidden(), !terminal);
    EXPECT_EQ(window.timers->IsActive(CControlDlg::TimerTerminal), terminal);
}

bool CommandFieldHasFocus(const CControlDlg& window)
{
    const QWidget* focus = window.focusWidget();
    const QComboBox* field = window.terminalPage->commandBox;
    return focus == field || (focus && field->isAncestorOf(focus));
}

} // namespace

// Terminal mode while connected: the laser leaves remote mode and checksums, the window's link lets
// go of the port and the terminal takes it; typed lines go out as typed; "&Normal" connects again.
TEST_F(Connection, TerminalModeTakesThePortOverAndNormalModeReconnects)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    const size_t enteredAt = laser.Received().size();

    window->terminalAction->trigger();
    ExpectMode(*window, true);
    EXPECT_TRUE(window->statusPage->isHidden());
    EXPECT_EQ(window->terminalPage->geometry(), window->pageFrame->geometry());
    EXPECT_TRUE(CommandFieldHasFocus(*window));
    EXPECT_EQ(window->laserStatusBar->Text(), QStringLiteral("Laserstatus: - - -"));
    EXPECT_EQ(window->beamModeBar->Text(), QStringLiteral("Beammode: - - -"));
    EXPECT_EQ(window->timers->Interval(CControlDlg::TimerTerminal), 100);
    EXPECT_FALSE(window->terminalPage->IsConnected()) << "the window's link still holds the port";
    window->OnTimer(CControlDlg::TimerTerminal);
    EXPECT_EQ(ErrorBarText(), QStringLiteral("Terminal not connected"));
    EXPECT_EQ(window->errorStatusBar->BackgroundColor(), Orange);

    ASSERT_TRUE(StepUntil([&] { return window->terminalPage->IsConnected(); }));
    EXPECT_FALSE(window->session.IsOpen());
    EXPECT_EQ(window->session.State(), ConnectionState::Idle) << "no traffic behind the terminal";
    EXPECT_FALSE(laser.RemoteMode());
    const std::string leaving = laser.Received().substr(enteredAt);
    EXPECT_EQ(leaving.find("/REMOTE-"), 0u) << leaving;
    EXPECT_LT(leaving.find("/REMOTE-"), leaving.find("!CHK-")) << leaving;
    window->OnTimer(CControlDlg::TimerTerminal);
    EXPECT_EQ(ErrorBarText(), QStringLiteral("Terminal online"));
    EXPECT_EQ(window->errorStatusBar->BackgroundColor(), Green);

    // Checksums are off again: the laser answers the line exactly as typed.
    const size_t typedAt = laser.Received().size();
    ASSERT_TRUE(TypeInTerminal(QStringLiteral("?STAT")));
    EXPECT_EQ(laser.Received().substr(typedAt), "?STAT\r");
    EXPECT_TRUE(window->terminalPage->outputList->item(0)->text().startsWith(QStringLiteral("?STAT MD")));

    window->normalAction->trigger();
    ExpectMode(*window, false);
    EXPECT_FALSE(window->terminalPage->IsConnected());
    EXPECT_EQ(ShownPage(), QStringLiteral("Startlogo"));
    EXPECT_EQ(ErrorBarText(), QStringLiteral("Try to connect ..."));
    EXPECT_EQ(window->errorStatusBar->BackgroundColor(), Orange);
    EXPECT_TRUE(window->session.IsOpen()) << "the terminal let go of the port";
    ASSERT_TRUE(Connected());
    EXPECT_EQ(ShownPage(), QStringLiteral("Status"));
    EXPECT_TRUE(laser.RemoteMode());
}

TEST_F(Connection, PortChoiceInTerminalModeMovesTheTerminal)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(TerminalOnline());

    ChoosePort(second.port.SlavePath());
    EXPECT_TRUE(window->terminalPage->IsConnected());
    EXPECT_EQ(window->terminalPage->terminal.PortName(), second.port.SlavePath());
    EXPECT_EQ(window->session.PortName(), second.port.SlavePath());
    EXPECT_FALSE(window->session.IsOpen()) << "the window's link stays closed in Terminal mode";
    CLaserLink firstPortUser;
    EXPECT_TRUE(firstPortUser.Open(laser.port.SlavePath())) << "the first port was let go";
    firstPortUser.Close();

    ASSERT_TRUE(TypeInTerminal(QStringLiteral("?LEV")));
    EXPECT_EQ(second.CountReceived("?LEV\r"), 1);
    EXPECT_EQ(laser.CountReceived("?LEV\r"), 0);
}

// "&Normal" before the laser has answered "/REMOTE-": once leaving remote mode is over (the laser
// answers, or the link gives it up as a connection error) the window connects again.
TEST_F(Connection, NormalBeforeRemoteOffIsAnsweredStillReconnects)
{
    const struct
    {
        const char* name;
        bool silent;
    } cases[] = {{"the laser answers", false}, {"the laser is silent, then answers again", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        holdSilence = true;
        laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
        Open(laser.port.SlavePath());
        ASSERT_TRUE(Connected());
        if (c.silent)
            Silence();
        const int remoteOffBefore = laser.CountReceived("/REMOTE-");

        window->terminalAction->trigger();
        window->normalAction->trigger();
        ExpectMode(*window, false);
        EXPECT_FALSE(window->terminalPage->IsConnected());
        EXPECT_EQ(window->session.State(), ConnectionState::Leaving) << "still leaving remote mode";
        if (c.silent) {
            ASSERT_TRUE(
                StepUntil([&] { return ErrorBarText() == QStringLiteral("Laser not responding!"); }, 300))
                << "the handshake was tried again after the connection error";
            laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
        }
        ASSERT_TRUE(Connected());
        // A silent laser may leave a polled command unacknowledged at the head of the link's queue
        // until the link gives up; "/REMOTE-" then never goes out, and the reconnection still comes.
        if (c.silent) {
            EXPECT_LE(laser.CountReceived("/REMOTE-"), remoteOffBefore + 1);
        } else {
            EXPECT_EQ(laser.CountReceived("/REMOTE-"), remoteOffBefore + 1);
        }
        EXPECT_TRUE(laser.RemoteMode());
        EXPECT_NE(window->session.AfterLeaving(), AfterLeave::Reconnect);
        EXPECT_EQ(ShownPage(), QStringLiteral("Status"));
    }
}

// The laser does not answer "/REMOTE-": the terminal found the port busy and stays without it until
// the operator chooses a port again.
TEST_F(Connection, TerminalWaitsForAPortChoiceWhenTheLaserIgnoresRemoteOff)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    Silence();
    window->terminalAction->trigger();
    ASSERT_TRUE(StepUntil([&] { return !window->session.IsOpen(); }, 200));
    StepUntil([] { return false; }, 20);
    EXPECT_FALSE(window->session.IsOpen()) << "nothing reconnects the window's link in Terminal mode";
    EXPECT_FALSE(window->terminalPage->IsConnected());
    window->OnTimer(CControlDlg::TimerTerminal);
    EXPECT_EQ(ErrorBarText(), QStringLiteral("Terminal not connected"));

    ChoosePort(laser.port.SlavePath());
    EXPECT_TRUE(window->terminalPage->IsConnected());
    window->OnTimer(CControlDlg::TimerTerminal);
    EXPECT_EQ(ErrorBarText(), QStringLiteral("Terminal online"));
}

// Ctrl+I and Ctrl+Q reach the window from the terminal's command field.
TEST_F(Connection, InfoAndExitKeysWorkFromTheTerminalField)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(TerminalOnline());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(CommandFieldHasFocus(*window));
    QWidget* field = QApplication::focusWidget();

    QString opened;
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            opened = QString::fromLatin1(box->metaObject()->className());
            box->close();
        }
    });
    QTest::keyClick(field, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(opened, QStringLiteral("CAboutDlg"));
    EXPECT_FALSE(window->session.IsClosing());

    // The offscreen platform gives the activation back only when asked.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(window->session.IsClosing());
}

// A silent laser replaced the status page by the logo page with the focus on a lamp: the focus went to
// the window's next control, Exit, and stayed there after the reconnection; the next Space ended the
// program.
TEST_F(Connection, LaserOutageLeavesTheFocusOnThePortSelectorAndGivesItBackToTheLamp)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->statusPage->standbyLamp->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(window->statusPage->standbyLamp->hasFocus());

    Silence();
    ASSERT_TRUE(StepUntil([&] { return ErrorBarText() == QStringLiteral("Laser not responding!"); }, 200));
    EXPECT_EQ(ShownPage(), QStringLiteral("Startlogo"));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, window->exitButton);
    EXPECT_TRUE(focus == window->portSelector || window->portSelector->isAncestorOf(focus))
        << focus->metaObject()->className();

    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
    holdSilence = true;
    ASSERT_TRUE(StepUntil([&] { return ShownPage() == QStringLiteral("Status"); }));
    EXPECT_TRUE(window->statusPage->standbyLamp->hasFocus()) << "back on the lamp the operator was on";

    // Space where the next outage leaves the focus ends nothing; the operator who used the port field
    // meanwhile keeps the focus there.
    Silence();
    ASSERT_TRUE(StepUntil([&] { return ShownPage() == QStringLiteral("Startlogo"); }, 200));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(window->session.IsClosing());
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
    holdSilence = true;
    ASSERT_TRUE(StepUntil([&] { return ShownPage() == QStringLiteral("Status"); }));
    focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == window->portSelector || window->portSelector->isAncestorOf(focus));
}

// Leaving Terminal mode hid the terminal with the focus in its field: the focus went on to Exit.
TEST_F(Connection, LeavingTerminalModeLeavesTheFocusOnThePortSelector)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(TerminalOnline());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(CommandFieldHasFocus(*window));
    window->normalAction->trigger();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == window->portSelector || window->portSelector->isAncestorOf(focus))
        << focus->metaObject()->className();
}

// The Date/Time dialog blocked the window's keys: Ctrl+Q and F7 did nothing, the process ran on.
TEST_F(Connection, WindowKeysWorkFromTheDateTimeDialogAndCtrlQEndsIt)
{
    Open(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    window->show();
    bool messagesShown = false;
    bool dialogLeftOpen = true;
    CModalVisit visit([&](QDialog* dialog) {
        ASSERT_NE(qobject_cast<CDateTimeDlg*>(dialog), nullptr);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(dialog, Qt::Key_F7);
        messagesShown = window->messagesDlg->isVisible();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(dialog, Qt::Key_Q, Qt::ControlModifier);
        dialogLeftOpen = dialog->isVisible();
        // Not from inside the dialog's own loop.
        EXPECT_FALSE(window->session.IsClosing());
    });
    window->dateTimePage->clockButton->click();
    EXPECT_TRUE(visit.seen);
    EXPECT_TRUE(messagesShown) << "F7 from the dialog";
    EXPECT_FALSE(dialogLeftOpen) << "the close request cancels the dialog";
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->session.IsClosing()) << "Ctrl+Q from the dialog, once its loop has ended";
    EXPECT_EQ(laser.CountReceived("/DATE"), 0) << "a cancelled dialog sets no clock";
    ASSERT_TRUE(StepUntil([&] { return window->ended; }, 200));
}

// The hidden geometry pages show the laser's windows and gains once connected, without sending them
// back, and their edits reach the laser in the exact command forms.
TEST_F(Connection, GeometryPagesShowTheLaserAndTheirEditsReachIt)
{
    laser.port.Control([](CLaserSimulator& sim) {
        sim.beamStop = {128, 0, 255, 0}; // left, right, lower, upper
        sim.scanFail = {200, 100, 230, 20};
        sim.gainX = 252;
        sim.gainY = -128;
    });
    Open(laser.port.SlavePath(), true);
    ASSERT_TRUE(Connected());
    CBeamStopPage& beamStop = *window->beamStopPage;
    CScanfailPage& scanfail = *window->scanfailPage;
    CProjectionPage& projection = *window->projectionPage;
    ASSERT_TRUE(StepUntil([&] {
        return !beamStop.fields[CEdgeWindowPage::UpperEdge]->text().isEmpty() &&
               !scanfail.fields[CEdgeWindowPage::UpperEdge]->text().isEmpty() &&
               !projection.fields[CProjectionPage::YAxis]->text().isEmpty();
    }));
    const auto texts = [](CSpinEdit* const* fields, int count) {
        QStringList shown;
        for (int i = 0; i < count; ++i)
            shown << fields[i]->text();
        return shown.join(QLatin1Char(' '));
    };
    // Left, right, upper, lower; X, Y.
    EXPECT_EQ(texts(beamStop.fields, CEdgeWindowPage::EdgeCount), QStringLiteral("0 100 100 -100"));
    EXPECT_EQ(texts(scanfail.fields, CEdgeWindowPage::EdgeCount), QStringLiteral("-57 22 84 -80"));
    EXPECT_EQ(texts(projection.fields, CProjectionPage::AxisCount), QStringLiteral("98 -50"));
    EXPECT_GT(projection.editor->window.top, projection.editor->window.bottom) << "Y mirrored";
    for (QWidget* page : {static_cast<QWidget*>(&beamStop), static_cast<QWidget*>(&scanfail),
                          static_cast<QWidget*>(&projection)})
        EXPECT_TRUE(page->isHidden());
    StepUntil([] { return false; }, 20);
    for (const char* word : {"!BL", "!WD", "!GAIN"})
        EXPECT_EQ(laser.CountReceived(word), 0) << "a reply sends nothing back: " << word;

    beamStop.fields[CEdgeWindowPage::UpperEdge]->setText(QStringLiteral("-80"));
    scanfail.fields[CEdgeWindowPage::UpperEdge]->setText(QStringLiteral("-40"));
    projection.fields[CProjectionPage::XAxis]->setText(QStringLiteral("10"));
    // The Y gain's bottom edge dragged up to the centre line: gain 0, sent two wide.
    const QPoint bottom = projection.editor->handles[CWindowEditor::Bottom].center() + QPoint(1, 1);
    const int centre = (projection.editor->bounds.top + projection.editor->bounds.bottom) / 2;
    const QPoint to(bottom.x(), centre);
    PressLeft(projection.editor, bottom);
    DragLeftTo(projection.editor, to);
    ReleaseLeft(projection.editor, to);
    // The page reads the editor when the posted drag notification comes, as the window's loop does.
    QCoreApplication::sendPostedEvents();
    beamStop.saveButton->click();
    scanfail.saveButton->click();
    projection.saveButton->click();
    ASSERT_TRUE(StepUntil([&] {
        return laser.CountReceived("!BLS") == 1 && laser.CountReceived("!WDS") == 1 &&
               laser.CountReceived("!GAINS") == 1;
    }));

    EXPECT_EQ(laser.CountReceived("!BLO 229 "), 1);
    EXPECT_EQ(laser.CountReceived("!WDO 179 "), 1);
    EXPECT_EQ(laser.CountReceived("!GAINX  25 "), 1) << "typed: three wide";
    EXPECT_EQ(laser.CountReceived("!GAINY  0 "), 1) << "dragged: two wide";
    EXPECT_EQ(projection.fields[CProjectionPage::YAxis]->text(), QStringLiteral("0"));
    laser.port.Control([](CLaserSimulator& sim) {
        EXPECT_EQ(sim.savedBeamStop.upper, 229);
        EXPECT_EQ(sim.savedBeamStop.left, 128);
        EXPECT_EQ(sim.savedScanFail.upper, 179);
        EXPECT_EQ(sim.savedGainX, 25);
        EXPECT_EQ(sim.savedGainY, 0);
    });
}

TEST_F(Connection, FiredTimerShowsItsBoxAndHoldsTheWindowsTimersUntilClosed)
{
    Open(laser.port.SlavePath(), true);
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(StepUntil([&] { return window->timerPage->EditButton(6)->isEnabled(); }))
        << "the seven timer answers reach the hidden page";
    EXPECT_TRUE(window->timerPage->isHidden());

    QString text;
    QString pausedText;
    bool visible = false;
    bool timersHeld = true;
    const QString barBefore = ErrorBarText();
    CModalVisit visit([&](QDialog* dialog) {
        auto* box = qobject_cast<CTimerEventDlg*>(dialog);
        ASSERT_NE(box, nullptr);
        text = box->textLabel->text();
        visible = box->isVisible();
        // The window's timers keep firing while the box is up; every one is dropped.
        const long long written = window->session.Traffic().bytesWritten;
        const long long received = window->session.Traffic().bytesReceived;
        for (int i = 0; i < 60; ++i)
            Step();
        pausedText = ErrorBarText();
        // Nothing is due either: the session asks for no wake-up until the box is closed.
        timersHeld = window->session.IsPausedByTimer() && window->session.Traffic().bytesWritten == written &&
                     window->session.Traffic().bytesReceived == received && window->session.NextDueMs() < 0;
        box->closeButton->click();
    });
    laser.port.Control([](CLaserSimulator& sim) { sim.FireTimer(4); });
    ASSERT_TRUE(StepUntil([&] { return visit.seen; }));
    EXPECT_EQ(text, QStringLiteral("Timer 4 active!"));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(timersHeld) << "nothing was sent, received or counted while the box was open";

    // The display says it is not current while polling waits, and is itself again after.
    EXPECT_EQ(pausedText, QStringLiteral("Polling paused: timer 4 active"));
    EXPECT_EQ(ErrorBarText(), barBefore);

    // Closed: polling goes on where it stopped.
    EXPECT_FALSE(window->session.IsPausedByTimer());
    const int statusQueries = laser.CountReceived("?STAT");
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("?STAT") > statusQueries; }, 100));
    EXPECT_TRUE(window->session.IsConnected());
}

// A close request (SIGTERM, Ctrl+Q, the close box) while the timer's box is open: the box goes and
// the program ends within the 5 s, with the laser out of remote mode.
TEST_F(Connection, CloseWhileTheTimerBoxIsOpenEndsInTime)
{
    Open(laser.port.SlavePath(), true);
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(StepUntil([&] { return window->timerPage->EditButton(6)->isEnabled(); }));
    int stepsToEnd = -1;
    CModalVisit visit([&](QDialog* dialog) {
        ASSERT_NE(qobject_cast<CTimerEventDlg*>(dialog), nullptr);
        window->CloseRequest();
        const int asked = steps;
        StepUntil([&] { return window->ended; }, 200);
        stepsToEnd = steps - asked;
    });
    laser.port.Control([](CLaserSimulator& sim) { sim.FireTimer(3); });
    ASSERT_TRUE(StepUntil([&] { return visit.seen; }));
    EXPECT_TRUE(window->ended);
    EXPECT_GE(stepsToEnd, 0);
    EXPECT_LE(stepsToEnd, 100) << "within the 5 s of the close";
    EXPECT_TRUE(window->timerEventBox.isNull() || !window->timerEventBox->isVisible());
    WaitUntil([&] { return laser.CountReceived("/REMOTE-") > 0; });
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 1);
    EXPECT_FALSE(laser.RemoteMode());
}

TEST_F(Connection, TimerEditedInTheDialogReachesTheLaserAndFires)
{
    Open(laser.port.SlavePath(), true);
    ASSERT_TRUE(Connected());
    CTimerPage& page = *window->timerPage;
    ASSERT_TRUE(StepUntil([&] { return page.EditButton(6)->isEnabled(); }));
    EXPECT_TRUE(window->session.Model().datedTimers) << "the simulated laser runs firmware 4.2";

    // The operator edits timer 1 and then switches it on.
    CModalVisit visit([&](QDialog*) {
        CTimerSettingDlg& dialog = page.settingDlg;
        EXPECT_TRUE(dialog.dateBox->isEnabled());
        dialog.timeField->setText(QStringLiteral("12:00"));
        dialog.dateBox->setEditText(QStringLiteral("24-12-2030"));
        dialog.stateList->setCurrentIndex(varno::RunChoice);
        emit dialog.stateList->activated(varno::RunChoice);
        dialog.levelField->setText(QStringLiteral("40"));
        dialog.okButton->click();
    });
    page.EditButton(1)->click();
    ASSERT_TRUE(visit.seen);
    EXPECT_FALSE(page.EditButton(1)->isEnabled()) << "until the laser has acknowledged the entry";
    ASSERT_TRUE(StepUntil([&] { return page.EditButton(1)->isEnabled(); }));
    EXPECT_EQ(laser.CountReceived("/TIMR T1 AN XRN40 BM H12 M00 S00 D24 N12 Y2030"), 1);
    page.Check(1)->click();
    ASSERT_TRUE(StepUntil([&] { return page.EditButton(1)->isEnabled(); }));
    EXPECT_EQ(laser.CountReceived("/TIMR T1 AY XRN40 BM H12 M00 S00 D24 N12 Y2030"), 1);

    // The page's entries are the laser's programme.
    laser.port.Control([&](CLaserSimulator& sim) {
        for (int i = 0; i < CLaserSimulator::TimerCount; ++i) {
            const CLaserSimulator::Timer& timer = sim.timers[static_cast<size_t>(i)];
            const varno::TimerEntry& entry = page.Entry(i);
            char time[16];
            std::snprintf(time, sizeof time, "H%02d M%02d S%02d", timer.hour, timer.minute, timer.second);
            EXPECT_EQ(entry.time, time) << i;
            EXPECT_EQ(entry.state, timer.state) << i;
            EXPECT_EQ(entry.beam, std::string(1, timer.beam)) << i;
            EXPECT_EQ(entry.active, timer.active) << i;
            EXPECT_EQ(entry.date == "daily", !timer.dated) << i;
        }
        EXPECT_EQ(sim.timers[1].day, 24);
        EXPECT_EQ(sim.timers[1].month, 12);
        EXPECT_EQ(sim.timers[1].year, 2030);
    });
    EXPECT_EQ(page.entryTexts[1]->text(),
              QStringLiteral(" Time: 12:00:00, Date: 24-12-2030\n State: Run 40%, Beam: MODULATED"));

    // Its time comes: the laser switches and reports it, and the box names the timer.
    QString text;
    CModalVisit eventBox([&](QDialog* dialog) {
        auto* box = qobject_cast<CTimerEventDlg*>(dialog);
        ASSERT_NE(box, nullptr);
        text = box->textLabel->text();
        box->closeButton->click();
    });
    laser.port.Control([](CLaserSimulator& sim) {
        sim.SetClock(2030, 12, 24, 11, 59, 59);
        sim.clockMs += 900;
    });
    ASSERT_TRUE(StepUntil([&] { return eventBox.seen; }, 400));
    EXPECT_EQ(text, QStringLiteral("Timer 1 active!"));
}

TEST_F(Connection, OldFirmwareGetsTimersWithoutDate)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.firmwareVersion = "3.7"; });
    Open(laser.port.SlavePath(), true);
    ASSERT_TRUE(Connected());
    CTimerPage& page = *window->timerPage;
    ASSERT_TRUE(StepUntil([&] { return page.EditButton(6)->isEnabled(); }));
    EXPECT_FALSE(window->session.Model().datedTimers);

    CModalVisit visit([&](QDialog*) {
        CTimerSettingDlg& dialog = page.settingDlg;
        EXPECT_FALSE(dialog.dateBox->isEnabled());
        EXPECT_EQ(dialog.dateBox->currentText(), QStringLiteral("daily"));
        dialog.timeField->setText(QStringLiteral("06:30:00"));
        dialog.stateList->setCurrentIndex(varno::StandbyChoice);
        emit dialog.stateList->activated(varno::StandbyChoice);
        dialog.okButton->click();
    });
    page.EditButton(2)->click();
    ASSERT_TRUE(StepUntil([&] { return page.EditButton(2)->isEnabled(); }));
    EXPECT_EQ(laser.CountReceived("/TIMR T2 AN XSL BM H06 M30 S00"), 1);
    EXPECT_EQ(laser.CountReceived("/TIMR T2 AN XSL BM H06 M30 S00 D"), 0) << "no date for firmware 3.7";
    EXPECT_EQ(page.Entry(2).date, "daily");
    laser.port.Control([](CLaserSimulator& sim) {
        EXPECT_EQ(sim.timers[2].state, "SL");
        EXPECT_EQ(sim.timers[2].hour, 6);
        EXPECT_EQ(sim.timers[2].minute, 30);
        EXPECT_FALSE(sim.timers[2].dated);
    });
}

namespace {

// The window's lamps reach the laser through the session, so the session records them as the window's.
TEST_F(Connection, ALampClickedIsRecordedInTheAuditTrailAsTheWindows)
{
    const QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("audit.jsonl")).toStdString();
    varno::CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(path, why)) << why;
    Open(laser.port.SlavePath());
    // As the application sets the window up.
    window->session.SetAuditTrail(&trail);
    window->session.SetOrigin({"window", "operator", {}});
    ASSERT_TRUE(
        StepUntil([&] { return window->session.IsConnected() && window->session.Model().hasStatus; }));
    window->statusPage->standbyLamp->Click();
    ASSERT_TRUE(StepUntil([&] { return trail.LastSeq() == 1; }));
    std::ifstream file(path);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    for (const char* part : {"\"source\":\"window\"", "\"who\":\"operator\"", "\"action\":\"set mode\"",
                             "\"after\":\"STANDBY\"", "\"result\":\"acknowledged\""})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    window->session.SetAuditTrail(nullptr);
}

} // namespace
