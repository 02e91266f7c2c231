// The service view (--service): the "&Service" menu, the windows it opens for the pages the operator
// never sees, and those pages against the simulated laser over a pseudo-terminal. The window's timers
// are held and stepped by calling OnTimer; after each step the test waits for the laser, not for time.
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "app/ServiceWindows.h"
#include "clock/TimerPage.h"
#include "diagnostics/TerminalPage.h"
#include "laser/TimerSettingForms.h"
#include "pages/geometry/EdgeWindowPage.h"
#include "pages/geometry/ProjectionPage.h"
#include "pages/operation/BeamModePage.h"
#include "widgets/SpinEdit.h"
#include "widgets/WindowTimers.h"

#include "support/ClickReach.h"
#include "support/MessageBoxAnswer.h"
#include "support/ModalVisit.h"
#include "support/RecordedLaser.h"
#include "support/WindowSteps.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Titles come back in menu order with their "&" mnemonics, so the expected lists must contain them
// as well.
QStringList MenuTitles(const QMenuBar* menuBar)
{
    QStringList titles;
    for (const QAction* action : menuBar->actions())
        titles << action->text();
    return titles;
}

// Open builds the window on a port name, and Step then moves it forward by hand. The recorded
// laser exists in each test, but it takes part only when Open is given the path of its
// pseudo-terminal; with the default name the window has no laser to reach.
class ServiceView : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // laser that did not come up. TearDown still runs, and resetting an empty pointer does
    // nothing.
    void SetUp() override { ASSERT_TRUE(laser.ok); }
    void TearDown() override { window.reset(); }

    void Open(bool service, const std::string& portName = "Nowhere")
    {
        QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
        settings.setValue(QStringLiteral("Settings/COM-Port"), QString::fromStdString(portName));
        settings.sync();
        window = std::make_unique<CControlDlg>();
        // Held before Initialise, so that timers started in there already wait for Step instead of
        // firing on their own.
        window->timers->held = true;
        // Must also be set before Initialise: when it is false, the service windows and their
        // pages are still null afterwards.
        window->serviceView = service;
        window->Initialise();
        window->terminalPage->timers->held = true;
    }

    // Usable only after Open(true), since serviceWindows is null without the service view. Page
    // and Window take a kind from 0 to KindCount - 1 as a plain index.
    CServiceWindows& Service() { return *window->serviceWindows; }
    QWidget* Page(int kind) { return Service().pages[kind]; }
    QWidget* Window(int kind) { return Service().windows[kind]; }

    // One 50 ms step of the window, the terminal page and the service view.
    void Step()
    {
        // The terminal page keeps timers of its own, which are stepped only when the window's step
        // returns true. OnTimer is called by hand, so IsActive has to be asked first; a stopped
        // timer would otherwise still act.
        if (StepWindowTimers(*window, steps, true)) {
            for (int id : {CTerminalPage::TimerSend, CTerminalPage::TimerService}) {
                if (window->terminalPage->timers->IsActive(id))
                    window->terminalPage->OnTimer(id);
            }
        }
        // The order matters: the timers may send something, pending events are then handled, and
        // last the test waits for the traffic to settle, so the next step starts from a finished
        // exchange.
        QCoreApplication::processEvents();
        SettleWindowTraffic(*window, traffic);
    }

    // The condition is tested before the first step and once more after the last, so a state
    // already reached costs no step. The default limit of 2000 steps stands for 100 s of the
    // window's time, not of real time. Running out returns false and fails nothing by itself; the
    // caller has to assert the result.
    bool StepUntil(const std::function<bool()>& condition, int maxSteps = 2000)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (condition())
                return true;
            Step();
        }
        return condition();
    }

    // Connected, and every page has had the laser's answer to its first query.
    bool ConnectedWithPagesFilled()
    {
        auto& beamMode = *window->beamModePage;
        auto& timers = *window->timerPage;
        // For each page one control is watched that changes with the laser's first answer: a
        // checked button, a filled field or an enabled button. All five pages are waited for even
        // where a test has opened only two of the windows, so the first queries do not depend on a
        // window being open.
        return StepUntil([&] {
            return window->session.IsConnected() && beamMode.modulatedButton->isChecked() &&
                   !window->beamStopPage->fields[CEdgeWindowPage::UpperEdge]->text().isEmpty() &&
                   !window->scanfailPage->fields[CEdgeWindowPage::UpperEdge]->text().isEmpty() &&
                   !window->projectionPage->fields[CProjectionPage::YAxis]->text().isEmpty() &&
                   timers.EditButton(6)->isEnabled();
        });
    }

    // The traffic object refers to the laser and must be declared after it. The window comes later
    // still and is destroyed before both.
    CRecordedLaser laser;
    CLaserTraffic traffic{laser};
    std::unique_ptr<CControlDlg> window;
    int steps = 0;
};

} // namespace

TEST_F(ServiceView, WithoutServiceThereIsNoServiceMenuAndNoServicePages)
{
    Open(false);
    EXPECT_EQ(MenuTitles(window->menuBar),
              (QStringList{QStringLiteral("&Program"), QStringLiteral("&Mode")}));
    EXPECT_EQ(window->serviceWindows, nullptr);
    // The operator's window never shows those pages, so it does not make them.
    for (QWidget* page :
         std::initializer_list<QWidget*>{window->beamModePage, window->beamStopPage, window->scanfailPage,
                                         window->projectionPage, window->timerPage})
        EXPECT_EQ(page, nullptr);

    // Open sets the service flag directly, so the way from the command line to that flag is
    // checked here on its own. The first argument is the program name, as in a real argument list.
    const struct
    {
        const char* name;
        QStringList arguments;
        bool service;
    } cases[] = {
        {"no option",
         {QStringLiteral("varno-control"), QStringLiteral("--port"), QStringLiteral("COM1")},
         false},
        {"--service", {QStringLiteral("varno-control"), QStringLiteral("--service")}, true},
        {"with others",
         {QStringLiteral("varno-control"), QStringLiteral("--trend"), QStringLiteral("--service")},
         true},
    };
    for (const auto& c : cases) {
        const CControlApp::Options options = CControlApp::ParseArguments(c.arguments);
        EXPECT_TRUE(options.error.isEmpty()) << c.name;
        EXPECT_EQ(options.service, c.service) << c.name;
    }
    EXPECT_TRUE(CControlApp::UsageText().contains(QStringLiteral("--service")));
}

TEST_F(ServiceView, EachItemOpensItsPageInAWindowOfItsOwnAndClosingHidesItAgain)
{
    Open(true);
    window->show();
    EXPECT_EQ(MenuTitles(window->menuBar),
              (QStringList{QStringLiteral("&Program"), QStringLiteral("&Mode"), QStringLiteral("&Service")}));
    QStringList items;
    for (const QAction* action : Service().menu->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Beam &Mode..."), QStringLiteral("Beam &Stop..."),
                                  QStringLiteral("Sc&an-Fail..."), QStringLiteral("&Projection..."),
                                  QStringLiteral("&Timers...")}));

    // Listed in the order of the kinds, which is also that of the menu items: kind 0 is the beam
    // mode page under the first item. Pages, windows and actions share this index, so a new kind
    // has to be added at the same place in each.
    const QWidget* expected[] = {window->beamModePage, window->beamStopPage, window->scanfailPage,
                                 window->projectionPage, window->timerPage};
    for (int kind = 0; kind < CServiceWindows::KindCount; ++kind) {
        SCOPED_TRACE(kind);
        QWidget* page = Page(kind);
        ASSERT_EQ(page, expected[kind]);
        // isHidden is the stricter question here: isVisible is false for any child whose window is
        // not shown, even if the page itself was never hidden.
        EXPECT_TRUE(page->isHidden()) << "nothing shows before the item is chosen";

        Service().actions[kind]->trigger();
        QWidget* shown = Window(kind);
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(shown->isWindow());
        EXPECT_NE(shown, window.get());
        EXPECT_EQ(page->window(), shown);
        EXPECT_EQ(shown->parentWidget(), window.get()) << "owned by the main window";
        // As plain windows they went behind the main window at its next click: a dialog window, kept
        // above the window it belongs to by window managers.
        EXPECT_EQ(shown->windowType(), Qt::Dialog);
        EXPECT_FALSE(shown->isModal());
        // A widget has a native window handle only after it has been created as a window, and the
        // next line dereferences it.
        ASSERT_NE(shown->windowHandle(), nullptr);
        EXPECT_EQ(shown->windowHandle()->transientParent(), window->windowHandle());
        EXPECT_EQ(shown->size(), page->size()) << "the page as its template lays it out, nothing cut off";
        EXPECT_TRUE(shown->screen()->availableGeometry().contains(shown->geometry())) << "on the screen";
        EXPECT_TRUE(ControlsCoveredAtCentre(page).empty());

        // Closing may only hide the window, not delete it: the page stays inside it, and the same
        // pointer is used again below.
        shown->close();
        EXPECT_TRUE(page->isHidden());
        EXPECT_EQ(page->window(), shown) << "kept for the requests";
        Service().actions[kind]->trigger();
        EXPECT_TRUE(page->isVisible()) << "opens again";
    }
}

// Ctrl+Q in a service window is the main window's Exit; the service windows close with it.
TEST_F(ServiceView, ExitKeyWorksInAServiceWindowAndClosesIt)
{
    Open(true);
    window->show();
    Service().Open(CServiceWindows::BeamStop);
    QWidget* shown = Window(CServiceWindows::BeamStop);
    // Qt matches shortcuts against the active window, so the key would go nowhere useful before
    // the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    // Sent to an input field on purpose: the key has to get past a control that takes text.
    QTest::keyClick(window->beamStopPage->fields[CEdgeWindowPage::LeftEdge], Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(window->session.IsClosing());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(window->beamStopPage->isHidden());
}

TEST_F(ServiceView, AnEditInEachWindowReachesTheLaser)
{
    Open(true, laser.port.SlavePath());
    for (int kind = 0; kind < CServiceWindows::KindCount; ++kind)
        Service().actions[kind]->trigger();
    ASSERT_TRUE(ConnectedWithPagesFilled());
    for (int kind = 0; kind < CServiceWindows::KindCount; ++kind)
        EXPECT_TRUE(Page(kind)->isEnabled()) << kind;

    // Has to exist before the click, because the warning runs modally inside click() and needs its
    // answer there.
    CMessageBoxAnswer confirm(QMessageBox::Ok);
    window->beamModePage->fixedButton->click();
    EXPECT_TRUE(confirm.shown);
    window->beamStopPage->fields[CEdgeWindowPage::UpperEdge]->setText(QStringLiteral("-80"));
    window->scanfailPage->fields[CEdgeWindowPage::UpperEdge]->setText(QStringLiteral("-40"));
    window->projectionPage->fields[CProjectionPage::XAxis]->setText(QStringLiteral("10"));
    window->timerPage->Check(2)->click();
    // The controls are disabled while their request is under way; being enabled again shows that
    // the exchange is over and the counts below are final.
    ASSERT_TRUE(StepUntil([&] { return window->timerPage->EditButton(2)->isEnabled(); }));
    ASSERT_TRUE(StepUntil([&] { return window->beamModePage->fixedButton->isEnabled(); }));

    // Each edit must go out exactly once. The numbers are the laser's units, not the fields': -80
    // in the beam stop field is sent as 229, -40 in the scan-fail field as 179, and 10 on the X
    // axis as a gain of 25. The blank after a number belongs to the search text, so a longer
    // number starting with the same digits does not match.
    EXPECT_EQ(laser.CountReceived("!FIXED"), 1);
    EXPECT_EQ(laser.CountReceived("!BLO 229 "), 1);
    EXPECT_EQ(laser.CountReceived("!WDO 179 "), 1);
    EXPECT_EQ(laser.CountReceived("!GAINX  25 "), 1);
    EXPECT_EQ(laser.CountReceived("/TIMR T2 AY "), 1);
    // The text sent is only half of the proof; the simulator's own state shows that the commands
    // were understood as well.
    laser.port.Control([](CLaserSimulator& sim) {
        EXPECT_TRUE(sim.beamFixed);
        EXPECT_EQ(sim.beamStop.upper, 229);
        EXPECT_EQ(sim.scanFail.upper, 179);
        EXPECT_EQ(sim.gainX, 25);
        EXPECT_TRUE(sim.timers[2].active);
    });
    EXPECT_TRUE(window->beamModePage->fixedButton->isChecked());
    EXPECT_TRUE(window->timerPage->Check(2)->isChecked());
}

// The warning comes before FIXED in the beam mode window and in the timer window's setting dialog;
// only OK lets FIXED through.
TEST_F(ServiceView, FixedWarningGuardsFixedFromTheBeamModeAndTimerWindows)
{
    Open(true, laser.port.SlavePath());
    Service().Open(CServiceWindows::BeamMode);
    Service().Open(CServiceWindows::Timers);
    ASSERT_TRUE(ConnectedWithPagesFilled());
    CBeamModePage& beamMode = *window->beamModePage;

    {
        // The answer lives for this block only, so that the second click is met by a fresh one
        // with the other button.
        CMessageBoxAnswer cancel(QMessageBox::Cancel);
        beamMode.fixedButton->click();
        ASSERT_TRUE(cancel.shown);
        EXPECT_EQ(cancel.title, QStringLiteral("Warning"));
        EXPECT_TRUE(cancel.text.startsWith(QStringLiteral("A STEADY BEAM WILL BE EMITTED \n")));
        EXPECT_EQ(cancel.owner, Window(CServiceWindows::BeamMode)) << "the box belongs to the page's window";
    }
    // The condition is never true, so exactly 20 steps run, one second of the window's time.
    // Without them a count of 0 would prove little, as a wrongly queued command might not have
    // left yet.
    StepUntil([] { return false; }, 20);
    EXPECT_EQ(laser.CountReceived("!FIXED"), 0);
    EXPECT_TRUE(beamMode.modulatedButton->isChecked());
    {
        CMessageBoxAnswer confirm(QMessageBox::Ok);
        beamMode.fixedButton->click();
        ASSERT_TRUE(confirm.shown);
    }
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("!FIXED") == 1; }));

    // Timer 1 in the setting dialog: FIXED cancelled goes back to MODULATED; confirmed, it is sent.
    CTimerPage& timers = *window->timerPage;
    // The dialog's results are kept in flags and checked after it has closed, where a failed check
    // can end the test itself.
    bool cancelShown = false;
    bool backToModulated = false;
    bool confirmShown = false;
    // Registered before the Edit button is clicked, since the setting dialog runs inside that
    // click.
    CModalVisit edit([&](QDialog*) {
        CTimerSettingDlg& dialog = timers.settingDlg;
        const auto chooseFixed = [&] {
            dialog.beamList->setCurrentIndex(varno::FixedChoice);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user, so the signal is sent by hand.
            emit dialog.beamList->activated(varno::FixedChoice);
        };
        {
            CMessageBoxAnswer cancel(QMessageBox::Cancel);
            chooseFixed();
            cancelShown = cancel.shown;
        }
        backToModulated = dialog.beamList->currentIndex() == varno::ModulatedChoice;
        {
            CMessageBoxAnswer confirm(QMessageBox::Ok);
            chooseFixed();
            confirmShown = confirm.shown;
        }
        // Closes the dialog and so lets the click on the Edit button return.
        dialog.okButton->click();
    });
    timers.EditButton(1)->click();
    // Asserted first: if the dialog never opened, the three flags would be false for no reason of
    // their own.
    ASSERT_TRUE(edit.seen);
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(backToModulated);
    EXPECT_TRUE(confirmShown);
    ASSERT_TRUE(StepUntil([&] { return timers.EditButton(1)->isEnabled(); }));
    EXPECT_EQ(laser.CountReceived("/TIMR T1 AN XOF BF "), 1);
    laser.port.Control([](CLaserSimulator& sim) { EXPECT_EQ(sim.timers[1].beam, 'F'); });
}

// Terminal mode takes the laser away from the pages: they take no input, a FIXED warning still open
// is cancelled, and nothing goes out when Normal mode connects again; then they read the laser anew.
TEST_F(ServiceView, PagesFollowTerminalModeAndTheReconnection)
{
    Open(true, laser.port.SlavePath());
    for (int kind = 0; kind < CServiceWindows::KindCount; ++kind)
        Service().actions[kind]->trigger();
    // No step has run since Open, so the link cannot be up yet.
    for (int kind = 0; kind < CServiceWindows::KindCount; ++kind)
        EXPECT_FALSE(Page(kind)->isEnabled()) << "not connected yet: " << kind;
    ASSERT_TRUE(ConnectedWithPagesFilled());
    ASSERT_TRUE(window->beamStopPage->isEnabled());

    // The operator is asked about FIXED when the link goes to the terminal.
    bool cancelledByTerminal = false;
    CModalVisit box([&](QDialog* warning) {
        window->terminalAction->trigger();
        // Called directly because the timers are held and no Step runs while the warning blocks
        // the test.
        Service().FollowLink();
        // Read in here, while the warning is still certain to exist; after the click has returned
        // it may be gone.
        cancelledByTerminal = !warning->isVisible();
    });
    window->beamModePage->fixedButton->click();
    ASSERT_TRUE(box.seen);
    EXPECT_TRUE(cancelledByTerminal);
    ASSERT_TRUE(StepUntil([&] { return window->terminalPage->IsConnected(); }));
    for (int kind = 0; kind < CServiceWindows::KindCount; ++kind) {
        EXPECT_FALSE(Page(kind)->isEnabled()) << kind;
        EXPECT_TRUE(Page(kind)->isVisible()) << "the windows stay open: " << kind;
    }
    // Clicks on a page that takes no input do nothing.
    window->beamStopPage->saveButton->click();
    // Qt ignores click() on a disabled button, and a disabled page disables its children, so
    // neither click may leave a trace now or after the reconnection.
    window->timerPage->Check(3)->click();
    EXPECT_FALSE(window->timerPage->Check(3)->isChecked());

    // Marks how much the laser had received before Normal mode, so that the search below covers
    // the reconnection alone.
    const size_t normalAt = laser.Received().size();
    // Changed in the simulator without the program's knowledge. The laser's 26 reads as 80 in the
    // field, so that text can only come from a new query and not from a value the page had kept.
    laser.port.Control([](CLaserSimulator& sim) { sim.beamStop.upper = 26; });
    window->normalAction->trigger();
    ASSERT_TRUE(
        StepUntil([&] { return window->session.IsConnected() && window->beamStopPage->isEnabled(); }));
    ASSERT_TRUE(StepUntil([&] {
        return window->beamStopPage->fields[CEdgeWindowPage::UpperEdge]->text() == QStringLiteral("80");
    })) << "read anew";
    // The timer page has to be filled again before the traffic is judged; a late command could
    // otherwise slip in after the copy is taken.
    ASSERT_TRUE(StepUntil([&] { return window->timerPage->EditButton(6)->isEnabled(); }));
    const std::string sentSince = laser.Received().substr(normalAt);
    // These belong to the cancelled warning and to the clicks on the disabled pages. One that had
    // been queued and sent late would show up here.
    for (const char* command : {"!FIXED", "!BLS", "/TIMR T3"})
        EXPECT_EQ(sentSince.find(command), std::string::npos) << command << " in " << sentSince;
    laser.port.Control([](CLaserSimulator& sim) { EXPECT_FALSE(sim.beamFixed); });
    EXPECT_TRUE(window->beamModePage->modulatedButton->isChecked());
}
