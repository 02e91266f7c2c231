/*
 * Runs the main window, its about box and its logo page as live widgets and reads their members
 * directly. The tests built on the fixture first store a port name, then create the window, hand
 * it its options, initialise it and show it; it is destroyed again when the test ends. Where the
 * port cannot be opened the window stays unconnected, so those tests see how keys, menus and
 * closing behave without a laser. The remaining tests leave that path: centring is checked as
 * plain arithmetic, and the station dialog is caught while initialisation is still running.
 */
#include "app/ControlDlg.h"
#include "app/AboutDlg.h"
#include "app/ControlApp.h"
#include "app/LogoPage.h"
#include "app/errors/ErrorHistoryDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "clock/DateTimePage.h"
#include "diagnostics/MessagesDlg.h"
#include "pages/operation/StatusPage.h"
#include "widgets/ColorLabel.h"
#include "widgets/PageTabCtrl.h"
#include "widgets/PortComboBox.h"
#include "widgets/WindowTimers.h"

#include "support/ClickReach.h"
#include "support/ModalVisit.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Names that no machine has, so that no test opens a real port.
const QString MissingPort = QStringLiteral("varno-test-no-such-port");

// An absent key gives an invalid QVariant, not an empty string, and so a test can tell "nothing
// was written" from "an empty name was written".
QVariant StoredPort()
{
    QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
    return settings.value(QStringLiteral("Settings/COM-Port"));
}

// A null QString removes the key and stands for a first run; an empty string that is not null
// would still be stored as a value.
void SetStoredPort(const QString& name)
{
    QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
    if (name.isNull())
        settings.remove(QStringLiteral("Settings/COM-Port"));
    else
        settings.setValue(QStringLiteral("Settings/COM-Port"), name);
}

// The search goes through nested children too. A widget without the property reads as 0, so an id
// of 0 would match the first unmarked widget; ask for nonzero ids.
QWidget* FindControl(QWidget* window, int id)
{
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->property("controlId").toInt() == id)
            return child;
    }
    return nullptr;
}

// The event is delivered before the call returns and goes to the given widget whatever has the
// focus. If that widget ignores the key, Qt passes it on to the parents, as with a real key press.
void SendKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class MainWindow : public ::testing::Test
{
protected:
    // given: a port from the command line, which stands in for the stored one.
    void Start(const QString& stored, const std::optional<QString>& given = std::nullopt)
    {
        // Stored before the window exists, so that whichever later step reads the settings finds
        // this port.
        SetStoredPort(stored);
        window = std::make_unique<CControlDlg>();
        CControlApp::Options options;
        options.port = given;
        // Must come before Initialise, after which the selector is expected to show the given port
        // already.
        window->settings = CControlApp::SettingsFor(options);
        window->Initialise();
        window->show();
    }
    void TearDown() override { window.reset(); }

    std::unique_ptr<CControlDlg> window;
};

} // namespace

TEST_F(MainWindow, StartsWithResetBarsStoredPortAndLogoPage)
{
    Start(QStringLiteral("Simulator"));
    // The first two bars are expected in the window's own button colour, which depends on the
    // style and so is read here instead of being written as a fixed value.
    const QColor face = window->palette().color(QPalette::Button);
    const struct
    {
        CColorLabel* bar;
        const char* name;
        const char* text;
        QColor background;
    } bars[] = {
        {window->laserStatusBar, "Laserstatic", "Laserstatus: - - -", face},
        {window->beamModeBar, "Beammodestatus", "Beammode: - - -", face},
        {window->errorStatusBar, "Errorstatus", "Try to connect ...", QColor(255, 100, 0)},
    };
    for (const auto& b : bars) {
        EXPECT_EQ(b.bar->objectName(), QString::fromLatin1(b.name));
        EXPECT_EQ(b.bar->Text(), QString::fromLatin1(b.text)) << b.name;
        EXPECT_EQ(b.bar->BackgroundColor(), b.background) << b.name;
        EXPECT_EQ(b.bar->TextColor(), QColor(Qt::black)) << b.name;
        EXPECT_EQ(b.bar->height(), 25) << b.name;
        EXPECT_EQ(b.bar->width(), window->width()) << b.name;
    }
    EXPECT_EQ(window->portSelector->currentText(), QStringLiteral("Simulator"));
    EXPECT_EQ(window->session.PortName(), "Simulator");
    // Registered second, after "Status".
    EXPECT_EQ(window->pageFrame->Current(), 1);
    EXPECT_TRUE(window->logoPage->isVisible());
    EXPECT_FALSE(window->statusPage->isVisible());
    EXPECT_EQ(window->logoPage->prompt->Text(),
              QStringLiteral("Please select COM-Port for the Ostrel VARNO!"));
    EXPECT_TRUE(window->normalAction->isChecked());
    EXPECT_FALSE(window->terminalAction->isChecked());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VARNO Control"));
    EXPECT_EQ(window->versionText, QStringLiteral("Laserversion: not available"));
    EXPECT_NE(window->session.Simulator(), nullptr);
    EXPECT_EQ(window->session.LogSink(), window->messagesDlg.get());
    EXPECT_FALSE(window->messagesDlg->isVisible());
    for (const int id : {1, 101, 102, 103, 107, 1000, 1001, 1002, 1003})
        EXPECT_NE(FindControl(window.get(), id), nullptr) << id;
}

TEST_F(MainWindow, RowsAndBarsFollowTheLayoutRules)
{
    Start(MissingPort);
    // QRect's bottom() and right() name the last pixel inside, hence the "+ 1" wherever the next
    // free pixel is meant: a strip at top 100 with height 30 has bottom 129, and the row below it
    // starts at 130.
    const QRect frame = window->pageFrame->geometry();
    const QRect strip = window->dateTimePage->geometry();
    const QRect port = window->portGroup->geometry();
    const QRect program = window->programGroup->geometry();
    EXPECT_EQ(frame.height(), window->logoPage->height() + 5);
    EXPECT_EQ(window->logoPage->pos(), frame.topLeft() + QPoint(2, 3));
    EXPECT_TRUE(window->dateTimePage->isVisible());
    EXPECT_EQ(strip.top(), frame.bottom() + 1 + 5);
    EXPECT_EQ(strip.left(), frame.left() + 12);
    EXPECT_EQ(port.top(), strip.bottom() + 1);
    EXPECT_EQ(port.left(), strip.left() + 10);
    EXPECT_THAT(ControlsCoveredAtCentre(window.get()), testing::IsEmpty());
    EXPECT_EQ(program.top(), port.top());
    EXPECT_EQ(program.height(), port.height());
    // Nine free pixels lie between the two group boxes.
    EXPECT_EQ(program.left(), port.right() + 1 + 9);
    EXPECT_EQ(program.right(), frame.right() - 60);
    EXPECT_EQ(window->portSelector->x(), port.left() + 12);
    const int portBottom = port.bottom() + 1;
    // The bars lie in the status area; their places are the window's.
    const auto top = [&](QWidget* bar) { return bar->mapTo(window.get(), QPoint(0, 0)).y(); };
    // The bars follow each other at 24 px (14, 38, 62) but are 25 px high, so each of the lower
    // two begins on the last pixel row of the one above. A change of height or spacing has to keep
    // both in view.
    EXPECT_EQ(top(window->laserStatusBar), portBottom + 14);
    EXPECT_EQ(top(window->beamModeBar), portBottom + 38);
    EXPECT_EQ(top(window->errorStatusBar), portBottom + 62);
    EXPECT_GE(window->height(), top(window->errorStatusBar) + window->errorStatusBar->height());
}

TEST_F(MainWindow, DateTimeStripHearsItsRequestAndTracesToTheMessageLog)
{
    Start(MissingPort);
    EXPECT_EQ(window->dateTimePage->Session(), &window->session);
    // The line is handed to the session as if the laser had answered, so no connection is needed.
    // 31 September does not exist, which makes the date one to be refused.
    window->session.RouteLine(RequestKind::DateTime, "DATE D31 M09 Y2003 ACK");
    const auto& log = window->messagesDlg->Lines();
    ASSERT_FALSE(log.empty());
    // Only the end is compared, which leaves room for anything the log puts in front of the
    // message.
    EXPECT_TRUE(log.back().endsWith(QStringLiteral("Invalid date ignored:DATE D31 M09 Y2003 ACK!")));
}

TEST_F(MainWindow, FirstRunLeavesSelectorEmptyAndWritesNothing)
{
    // The null name removes the stored key; merely opening the window must not create it again.
    Start(QString());
    EXPECT_TRUE(window->portSelector->currentText().isEmpty());
    EXPECT_FALSE(StoredPort().isValid());
}

TEST_F(MainWindow, EnterAndEscDoNotCloseButTheCloseBoxDoes)
{
    Start(MissingPort);
    int ends = 0;
    QObject::connect(window.get(), &CControlDlg::dialogEnded, [&] { ++ends; });
    window->exitButton->setFocus();
    // Qt has separate codes for the main Return key and the Enter key of the keypad, so both are
    // sent.
    SendKey(window->exitButton, Qt::Key_Return);
    SendKey(window->exitButton, Qt::Key_Enter);
    SendKey(window.get(), Qt::Key_Return);
    SendKey(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->session.IsClosing());
    EXPECT_EQ(ends, 0);

    // Not connected: the close request ends the dialog at once, the log window goes with it.
    window->close();
    EXPECT_TRUE(window->session.IsClosing());
    EXPECT_TRUE(window->ended);
    EXPECT_FALSE(window->isVisible());
    // The log window is also the session's log sink. Both pointers have to be cleared together, or
    // the session would go on tracing into a destroyed dialog.
    EXPECT_EQ(window->messagesDlg, nullptr);
    EXPECT_EQ(window->session.LogSink(), nullptr);
    EXPECT_EQ(ends, 1);
}

TEST_F(MainWindow, ModeMenuChangesNothingWhileNotConnected)
{
    Start(MissingPort);
    window->terminalAction->trigger();
    window->normalAction->trigger();
    window->OnCommand(32775);
    EXPECT_FALSE(window->session.IsTerminalMode());
    // Triggering a checkable action can move its check mark by itself, so a refused change of mode
    // must also leave the mark on Normal.
    EXPECT_TRUE(window->normalAction->isChecked());
    EXPECT_FALSE(window->terminalAction->isChecked());
    EXPECT_TRUE(window->pageFrame->isVisible());
    EXPECT_TRUE(window->logoPage->isVisible());
    EXPECT_FALSE(window->timers->IsActive(CControlDlg::TimerTerminal));
}

TEST_F(MainWindow, EnterWithTypedNameSelectsAndStoresIt)
{
    Start(MissingPort);
    // The suffix makes the typed name differ from the stored one; otherwise the checks would pass
    // with what Start left behind.
    const QString typed = MissingPort + QStringLiteral("-typed");
    window->portSelector->setEditText(typed);
    SendKey(window->portSelector->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(window->session.PortName(), typed.toStdString());
    EXPECT_EQ(StoredPort().toString(), typed);
}

TEST_F(MainWindow, PortFromCommandLineIsUsedButNotStored)
{
    // Two different names, so the selector and the settings show which of them each has taken.
    Start(MissingPort, MissingPort + QStringLiteral("-override"));
    EXPECT_EQ(window->portSelector->currentText(), MissingPort + QStringLiteral("-override"));
    EXPECT_EQ(StoredPort().toString(), MissingPort);
}

TEST_F(MainWindow, F7ShowsTheMessageLogAgainAtNormalSize)
{
    Start(MissingPort);
    EXPECT_EQ(window->messagesAction->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_TRUE(window->actions().contains(window->messagesAction));
    window->messagesAction->trigger();
    EXPECT_TRUE(window->messagesDlg->isVisible());
    window->messagesDlg->showMinimized();
    window->OnCommand(32773);
    EXPECT_TRUE(window->messagesDlg->isVisible());
    // A minimised window still counts as visible in Qt, so isVisible alone would not show that the
    // command restored it.
    EXPECT_FALSE(window->messagesDlg->isMinimized());
    // The list may already hold lines from the start of the window, so the check counts from here.
    const int before = window->messagesDlg->messageList->count();
    window->Log("Connect!");
    EXPECT_EQ(window->messagesDlg->messageList->count(), before + 1);
}

TEST_F(MainWindow, CloseWithNothingOpenEndsAtOnceAndStopsTheTick)
{
    Start(MissingPort);
    // Not open: the close request ends at once, and the deadline has nothing left to do.
    window->CloseRequest();
    EXPECT_TRUE(window->ended);
    EXPECT_FALSE(window->timers->IsActive(CControlDlg::TimerTick));
}

// The window was centred with the size it had before the layout (about 614 px high, 534 after), and
// its frame stood off the top of a 1024x600 screen.
TEST(MainWindowPlacement, FrameIsCentredOnTheFreeAreaAndItsTitleStaysOnTheScreen)
{
    const QSize window(460, 534);
    // Each expected point is the free area's corner plus half of what the framed window leaves
    // over. With the title bar on 1280x1024 the frame measures 462x563, giving (1280 - 462) / 2 =
    // 409 and (1024 - 563) / 2 = 230, rounded down. On 800x480 the height would give a negative y,
    // so the top edge of the free area is used instead.
    const struct
    {
        const char* name;
        QRect available;
        QMargins frame;
        QPoint expected;
    } cases[] = {
        {"1280x1024, no window manager", QRect(0, 0, 1280, 1024), QMargins(), QPoint(410, 245)},
        {"1280x1024, a title bar", QRect(0, 0, 1280, 1024), QMargins(1, 28, 1, 1), QPoint(409, 230)},
        {"1024x600 below a panel", QRect(0, 27, 1024, 573), QMargins(1, 28, 1, 1), QPoint(281, 32)},
        {"800x480: taller than the screen", QRect(0, 0, 800, 480), QMargins(1, 28, 1, 1), QPoint(169, 0)},
        {"a second screen to the right", QRect(1920, 0, 1024, 768), QMargins(), QPoint(2202, 117)},
    };
    for (const auto& c : cases) {
        const QPoint at = CControlDlg::CentredFramePosition(window, c.frame, c.available);
        EXPECT_EQ(at, c.expected) << c.name;
        EXPECT_GE(at.y(), c.available.top()) << c.name << ": the title bar is on the screen";
    }
}

TEST_F(MainWindow, IsCentredWithTheSizeItIsShownWith)
{
    Start(MissingPort);
    const QRect available = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The frame's corner is placed before the frame's size is known: off by half of its thickness.
    const int offBy = (frame.height() - window->height()) / 2 + 1;
    // With 28 px above the window and 1 px below it, the frame is 29 px higher than the window and
    // the tolerance is 14 + 1 = 15. Without a frame, 1 px remains for rounding.
    EXPECT_NEAR(frame.center().y(), available.center().y(), offBy)
        << frame.top() << " on " << available.height();
    EXPECT_NEAR(frame.center().x(), available.center().x(), offBy);
    EXPECT_GE(frame.top(), available.top());
}

// The window's keys reach every modal dialog, from the station dialog of the first connection attempt
// on; Ctrl+Q there cancels it and closes the session only once the session's call has returned.
TEST_F(MainWindow, CtrlQInTheRemoteStationDialogEndsTheProgramOutsideTheDialog)
{
    bool visited = false;
    // Set up before Initialise, because the dialog runs modally inside that call and the test gets
    // no control back until it has closed.
    CModalVisit visit([&](QDialog* dialog) {
        visited = dialog->windowTitle() == QStringLiteral("Remote");
        EXPECT_TRUE(dialog->actions().contains(window->exitAction));
        dialog->activateWindow();
        // A failing ASSERT leaves only this lambda, not the test, so the checks after Initialise
        // still run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(dialog, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(window->session.IsClosing()) << "not from inside the session's own call";
    });
    // Start is not used here: it would go on to show the window after Initialise, and the last
    // check expects it hidden.
    SetStoredPort(QStringLiteral("Remote"));
    window = std::make_unique<CControlDlg>();
    window->Initialise();
    EXPECT_TRUE(visited);
    EXPECT_TRUE(window->closeRequested) << "the program does not show its window now";
    // The key has only left a request behind; the actual closing runs from the event loop, once
    // Initialise is off the stack.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->session.IsClosing() || window->ended);
    EXPECT_FALSE(window->isVisible());
}

TEST(AboutBox, ShowsTheVersionLineItIsGiven)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Info"));
    // The box said "VARNO Control 2007/08/08" and nowhere the version --version gives.
    EXPECT_EQ(about.programVersionLabel->text(), QStringLiteral("Program version " VARNO_VERSION));
    EXPECT_EQ(CControlApp::VersionText(), QStringLiteral("varno-control " VARNO_VERSION "\n"));
    about.versionLine = QStringLiteral("Laserversion: not available");
    about.show();
    EXPECT_EQ(about.versionLabel->text(), QStringLiteral("Laserversion: not available"));
    // The label takes over versionLine when the box is shown, so each new text needs a hide and a
    // show.
    about.hide();
    about.versionLine = QStringLiteral("Laserversion: 1.2  (Rev. 0503)");
    about.show();
    EXPECT_EQ(about.versionLabel->text(), QStringLiteral("Laserversion: 1.2  (Rev. 0503)"));
    EXPECT_EQ(about.versionLabel->property("controlId").toInt(), 1043);
    // The version is the laser's text, shown as it is.
    about.hide();
    about.versionLine = QStringLiteral("Laserversion: <b>4.2</b> (Rev. 0503)");
    about.show();
    EXPECT_EQ(about.versionLabel->text(), about.versionLine);
    // QLabel's text() returns the same string whether or not it is rendered as markup. The format
    // is what proves that the tags appear literally.
    EXPECT_EQ(about.versionLabel->textFormat(), Qt::PlainText);
}

TEST(LogoPage, PictureAndPromptFillTheirRectangles)
{
    CLogoPage page;
    page.show();
    // Resized while visible, because Qt holds back the resize event of a hidden widget until it is
    // shown.
    page.resize(400, 300);
    // At 400x300 the picture covers rows 10 to 254 and the prompt rows 265 to 294, leaving 10 px
    // between them and 5 px below the prompt.
    EXPECT_EQ(page.picture->geometry(), QRect(1, 10, 400 - 3, 300 - 55));
    EXPECT_EQ(page.prompt->geometry(), QRect(6, 300 - 35, 400 - 11, 30));
    EXPECT_FALSE(page.picture->pixmap().isNull());
    EXPECT_EQ(page.prompt->BackgroundColor(), QColor(255, 100, 0));
    EXPECT_EQ(page.prompt->objectName(), QStringLiteral("Hinweis"));
    EXPECT_EQ(page.picture->objectName(), QStringLiteral("Startlogo"));
}
