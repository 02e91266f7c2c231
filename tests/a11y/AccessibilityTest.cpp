// What assistive technology learns from the program's windows, read through Qt's accessibility
// interfaces in the process: names, roles, states, actions and the change events a screen reader
// announces; the keyboard path through the status page; text contrast on a dark desktop palette.
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "app/errors/ErrorHistoryDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "app/errors/ErrorTextView.h"
#include "clock/AnalogClock.h"
#include "clock/Calendar.h"
#include "clock/DateTimeDlg.h"
#include "clock/TypedEdit.h"
#include "diagnostics/MessagesDlg.h"
#include "pages/operation/RoundIndicator.h"
#include "pages/operation/StatusPage.h"
#include "support/SessionWithoutLaser.h"
#include "trend/TrendWindow.h"
#include "widgets/Announcer.h"
#include "widgets/ColorLabel.h"
#include "widgets/ImageButton.h"
#include "widgets/PageTabCtrl.h"
#include "widgets/PaletteInk.h"
#include "widgets/PortComboBox.h"
#include "widgets/RemoteDlg.h"
#include "widgets/WindowTimers.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct SeenEvent
{
    QObject* object;
    QAccessible::Event type;
    bool checkedChanged;
    int child;
};

std::vector<SeenEvent> seenEvents;

void RecordEvent(QAccessibleEvent* event)
{
    bool checkedChanged = false;
    if (event->type() == QAccessible::StateChanged)
        checkedChanged = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked;
    seenEvents.push_back({event->object(), event->type(), checkedChanged, event->child()});
}

QPlatformAccessibility* PlatformAccessibility()
{
    return QGuiApplicationPrivate::platformIntegration()->accessibility();
}

// Accessibility switched on as the desktop's bridge switches it on for a screen reader (Qt keeps that
// switch in its platform layer), with the events kept for the test.
class AccessibleEvents
{
public:
    AccessibleEvents()
    {
        seenEvents.clear();
        previousHandler = QAccessible::installUpdateHandler(&RecordEvent);
        if (PlatformAccessibility() != nullptr)
            PlatformAccessibility()->setActive(true);
    }
    ~AccessibleEvents()
    {
        if (PlatformAccessibility() != nullptr)
            PlatformAccessibility()->setActive(false);
        QAccessible::installUpdateHandler(previousHandler);
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    int Count(QObject* object, QAccessible::Event type) const
    {
        int count = 0;
        for (const SeenEvent& event : seenEvents)
            count += event.object == object && event.type == type ? 1 : 0;
        return count;
    }
    bool CheckedChanged(QObject* object) const
    {
        for (const SeenEvent& event : seenEvents) {
            if (event.object == object && event.checkedChanged)
                return true;
        }
        return false;
    }
    // The child of the last event of this type about object; -2 when there was none.
    int LastChild(QObject* object, QAccessible::Event type) const
    {
        int child = -2;
        for (const SeenEvent& event : seenEvents) {
            if (event.object == object && event.type == type)
                child = event.child;
        }
        return child;
    }
    void Clear() { seenEvents.clear(); }

private:
    QAccessible::UpdateHandler previousHandler = nullptr;
};

QAccessibleInterface* Accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

std::string Name(QObject* object)
{
    QAccessibleInterface* accessible = Accessible(object);
    return accessible != nullptr ? accessible->text(QAccessible::Name).toStdString() : std::string("(none)");
}

// The status page showing a session, as the main window wires it.
class StatusPageAccess : public ::testing::Test
{
protected:
    void SetUp() override { page.SetSession(&session); }

    // The page's turn in the event loop, then the lamps' announcements that its turn posted.
    void Receive(const std::string& line)
    {
        session.Answer(RequestKind::Status, line);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    std::vector<std::string> Sent() { return session.Queued(RequestKind::Status); }

    AccessibleEvents events;
    CSessionWithoutLaser session;
    CStatusPage page;
};

const char* const FullStatus = "?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK";

void PressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST_F(StatusPageAccess, LampsAreCheckBoxesNamedByModeAndCheckedWhileLit)
{
    const struct
    {
        CImageButton* lamp;
        const char* name;
        bool litByRun;
    } lamps[] = {
        {page.offLamp, "OFF", false},
        {page.standbyLamp, "STANDBY", false},
        {page.testLamp, "TEST", false},
        {page.runLamp, "RUN", true},
    };
    for (const auto& l : lamps) {
        QAccessibleInterface* lamp = Accessible(l.lamp);
        ASSERT_NE(lamp, nullptr) << l.name;
        // A check box: Qt's bridge to AT-SPI has no toggle button, and drops "checkable" for a button.
        EXPECT_EQ(lamp->role(), QAccessible::CheckBox) << l.name;
        EXPECT_EQ(Name(l.lamp), l.name);
        EXPECT_TRUE(lamp->state().checkable) << l.name;
        EXPECT_TRUE(lamp->state().focusable) << l.name;
        EXPECT_FALSE(lamp->state().checked) << l.name;
        ASSERT_NE(lamp->actionInterface(), nullptr) << l.name;
        EXPECT_TRUE(
            lamp->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
            << l.name;
    }
    Receive(FullStatus);
    for (const auto& l : lamps) {
        EXPECT_EQ(Accessible(l.lamp)->state().checked, l.litByRun) << l.name;
        // Only the lamp that went on tells of it; the others stayed off.
        EXPECT_EQ(events.CheckedChanged(l.lamp), l.litByRun) << l.name;
    }
    // Each reply puts every lamp out and lights one again; the lit lamp blinked to assistive
    // technology once a second.
    events.Clear();
    Receive(FullStatus);
    for (const auto& l : lamps)
        EXPECT_FALSE(events.CheckedChanged(l.lamp)) << l.name;
    Receive("?STAT MDOF KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    EXPECT_TRUE(events.CheckedChanged(page.runLamp));
    EXPECT_TRUE(events.CheckedChanged(page.offLamp));
    EXPECT_FALSE(events.CheckedChanged(page.testLamp));
}

// A lamp pressed from the keyboard or by assistive technology sends what a click sends.
TEST_F(StatusPageAccess, SpaceEnterAndThePressActionSendTheLampsCommand)
{
    page.levelSlider->setValue(45);
    PressKey(page.standbyLamp, Qt::Key_Space);
    PressKey(page.offLamp, Qt::Key_Return);
    Accessible(page.testLamp)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    PressKey(page.runLamp, Qt::Key_Space);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"!SLEEP", "!OFF", "!STBY", "!RUN 45"}));
    EXPECT_TRUE(session.IsRunning());

    // The same guard as a click: without the session nothing goes out.
    page.SetSession(nullptr);
    PressKey(page.offLamp, Qt::Key_Space);
    Accessible(page.offLamp)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    page.SetSession(&session);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StatusPageAccess, ValuesAndIndicatorsAreReadWithCaptionAndUnit)
{
    events.Clear();
    Receive(FullStatus);
    const struct
    {
        QWidget* reading;
        const char* name;
    } readings[] = {
        {page.powerValue, "Output power 1.5 W"},
        {page.diodeCurrentValue, "Diode current 1.20 A"},
        {page.diodeTemperatureValue, "Diode temperature 24.8 \u00b0C"},
        {page.heatSinkValue, "Heat sink temperature 30.1 \u00b0C"},
        {page.nloValue, "NLO temperature 25.0 \u00b0C"},
        {page.keyIndicator, "Key ON"},
        {page.interlockIndicator, "Interlock OFF"},
    };
    for (const auto& r : readings) {
        EXPECT_EQ(Name(r.reading), r.name);
        EXPECT_EQ(Accessible(r.reading)->role(), QAccessible::StaticText) << r.name;
        EXPECT_EQ(events.Count(r.reading, QAccessible::NameChanged), 1) << r.name;
    }
    // The laser is polled every second: the same reading again is not announced again.
    events.Clear();
    Receive(FullStatus);
    for (const auto& r : readings)
        EXPECT_EQ(events.Count(r.reading, QAccessible::NameChanged), 0) << r.name;
    Receive("?STAT MDRN KYOF ILOF PW1.6 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    EXPECT_EQ(Name(page.powerValue), "Output power 1.6 W");
    EXPECT_EQ(events.Count(page.powerValue, QAccessible::NameChanged), 1);
    EXPECT_EQ(Name(page.keyIndicator), "Key OFF");
    EXPECT_EQ(events.Count(page.keyIndicator, QAccessible::NameChanged), 1);
    EXPECT_EQ(events.Count(page.nloValue, QAccessible::NameChanged), 0);
}

TEST_F(StatusPageAccess, LevelSliderIsNamedAndTellsItsPercent)
{
    QAccessibleInterface* slider = Accessible(page.levelSlider);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(Name(page.levelSlider), "Level");
    ASSERT_NE(slider->valueInterface(), nullptr);
    EXPECT_EQ(slider->valueInterface()->minimumValue().toInt(), 0);
    EXPECT_EQ(slider->valueInterface()->maximumValue().toInt(), 100);
    Receive("?LEV L045 M ACK");
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 45);
    EXPECT_EQ(events.Count(page.levelSlider, QAccessible::ValueChanged), 1);
}

// The main window with the status page shown, as when the laser is connected.
class MainWindowAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
        // A name no machine has, so that no real port is opened.
        settings.setValue(QStringLiteral("Settings/COM-Port"), QStringLiteral("varno-test-no-such-port"));
        window = std::make_unique<CControlDlg>();
        window->Initialise();
        window->pageFrame->ShowPageByName(QStringLiteral("Status"));
        window->show();
    }
    void TearDown() override { window.reset(); }

    AccessibleEvents events;
    std::unique_ptr<CControlDlg> window;
};

// Tab visited the port selector, Exit, the slider and the clock button, never a lamp.
TEST_F(MainWindowAccess, TabGoesFromThePortSelectorThroughTheLampsToTheSlider)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->portSelector->setFocus(Qt::TabFocusReason);
    std::vector<std::string> visited;
    for (int step = 0; step < 5; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(Name(QApplication::focusWidget()));
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"OFF", "STANDBY", "TEST", "RUN", "Level"}));
    // Qt names an editable list on Linux by its text and its label; the name is that of the field
    // inside, which has the focus, and of the selector itself on other desktops. The label is the
    // group box's title.
    EXPECT_EQ(window->portSelector->accessibleName(), QStringLiteral("COM-Port"));
    EXPECT_EQ(Name(window->portSelector->lineEdit()), "COM-Port");
    const auto labels = Accessible(window->portSelector)->relations(QAccessible::Label);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), QStringLiteral("COM-Port"));
}

TEST_F(MainWindowAccess, StatusBarsAreNamedByTheirTextAndAnnounceChanges)
{
    CColorLabel* const bars[] = {window->laserStatusBar, window->beamModeBar, window->errorStatusBar};
    for (CColorLabel* bar : bars) {
        EXPECT_EQ(Name(bar), bar->Text().toStdString());
        EXPECT_FALSE(bar->Text().isEmpty());
    }
    events.Clear();
    window->errorStatusBar->SetText(QStringLiteral("Laser not responding!"));
    EXPECT_EQ(Name(window->errorStatusBar), "Laser not responding!");
    EXPECT_EQ(events.Count(window->errorStatusBar, QAccessible::NameChanged), 1);
    window->laserStatusBar->SetText(QStringLiteral("Laserstatus: RUN 45%"));
    EXPECT_EQ(Name(window->laserStatusBar), "Laserstatus: RUN 45%");
    EXPECT_EQ(events.Count(window->laserStatusBar, QAccessible::NameChanged), 1);
}

// The laser's news reached a screen reader only as name changes of labels, which AT-SPI readers do
// not speak unless the label has the focus: "Laser not responding!" went unheard while the operator
// was in the port field. The announcer says each new text of a bar in a notification.
TEST_F(MainWindowAccess, BarsTellTheAnnouncerTheirNewsButNotTheirResets)
{
    CAnnouncer* announcer = window->announcer;
    ASSERT_NE(announcer, nullptr);
    announcer->OnTimer(CAnnouncer::TimerSay); // whatever the start said
    const struct
    {
        CColorLabel* bar;
        const char* text;
        bool said;
    } cases[] = {
        {window->errorStatusBar, "Laser not responding!", true},
        {window->laserStatusBar, "Laserstatus: - - -", false},
        {window->beamModeBar, "Beammode: - - - ", false},
        {window->laserStatusBar, "Laserstatus: RUN 45%", true},
        {window->beamModeBar, "Beammode: MODULATED", true},
        {window->errorStatusBar, "", false},
    };
    for (const auto& c : cases) {
        c.bar->SetText(QString::fromUtf8(c.text));
        EXPECT_EQ(announcer->Waiting().contains(QString::fromUtf8(c.text)), c.said) << c.text;
    }
    const int before = announcer->Count();
    announcer->OnTimer(CAnnouncer::TimerSay);
    EXPECT_EQ(announcer->Count(), before + 1) << "one notification for the burst";
    EXPECT_EQ(announcer->Said(),
              QStringLiteral("Laser not responding! Laserstatus: RUN 45% Beammode: MODULATED"));

    // The bars lie in a status bar, which a reader's "status bar" command reads out.
    QAccessibleInterface* area = Accessible(window->statusArea);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->role(), QAccessible::StatusBar);
    EXPECT_EQ(area->childCount(), 3);
    EXPECT_EQ(Accessible(window->laserStatusBar)->parent()->object(), window->statusArea);
}

TEST(Announcer, TextsOfABurstAreSaidOnceTogetherByANotificationThatAppears)
{
    AccessibleEvents events;
    QWidget owner;
    owner.show();
    CAnnouncer announcer(&owner);
    announcer.timers->held = true;
    for (const char* text : {"Laser not responding!", "", "Laserstatus: OFF", "Laser not responding!", "  "})
        announcer.Announce(QString::fromUtf8(text));
    EXPECT_EQ(announcer.Waiting(), (QStringList{"Laser not responding!", "Laserstatus: OFF"}));
    EXPECT_TRUE(announcer.timers->IsActive(CAnnouncer::TimerSay));
    EXPECT_EQ(announcer.Count(), 0) << "nothing said before the burst is over";

    events.Clear();
    announcer.OnTimer(CAnnouncer::TimerSay);
    EXPECT_EQ(announcer.Said(), QStringLiteral("Laser not responding! Laserstatus: OFF"));
    EXPECT_FALSE(announcer.timers->IsActive(CAnnouncer::TimerSay));
    QAccessibleInterface* notification = Accessible(&announcer);
    ASSERT_NE(notification, nullptr);
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    EXPECT_EQ(Name(&announcer), "Laser not responding! Laserstatus: OFF");
    EXPECT_FALSE(notification->state().invisible);
    // A reader speaks a notification as it appears; it never takes the focus from the operator.
    EXPECT_EQ(events.Count(&announcer, QAccessible::ObjectShow), 1);
    EXPECT_TRUE(announcer.isWindow());
    EXPECT_TRUE(announcer.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(announcer.focusPolicy(), Qt::NoFocus);

    // The same news again is said again: it is news again (the laser lost a second time).
    announcer.Announce(QStringLiteral("Laser not responding!"));
    announcer.OnTimer(CAnnouncer::TimerSay);
    EXPECT_EQ(announcer.Count(), 2);
    EXPECT_EQ(events.Count(&announcer, QAccessible::ObjectShow), 2);
}

// The scrolling error bar was read as its label text, empty while connected, and told nothing when
// the errors came: a device error could not be read at all.
TEST(ErrorBarAccess, ScrollingBarIsReadAsItsErrorsAndTellsOfEachChange)
{
    AccessibleEvents events;
    CErrorIndicator bar;
    bar.resize(300, 25);
    bar.errorScrollEnabled = true;
    bar.SetText(QString());
    int told = 0;
    QObject::connect(&bar, &CColorLabel::spokenTextChanged, [&told] { ++told; });

    const struct
    {
        const char* reply;
        const char* spoken;
    } steps[] = {
        {"?ERROR WN NE", ""},
        {"?ERROR WN DI0003 HS0010", ""}, // new errors wait for the next pass, as on the screen
    };
    for (const auto& step : steps) {
        bar.ShowErrorReply(step.reply);
        EXPECT_EQ(Name(&bar), step.spoken) << step.reply;
    }
    EXPECT_TRUE(bar.errorScrolling);
    EXPECT_EQ(told, 0);
    // The pass ends: the bar takes the errors reported meanwhile and is read as them.
    for (int tick = 0; tick < 1000 && bar.ErrorsSpoken().isEmpty(); ++tick)
        bar.OnTimer(CErrorIndicator::ScrollTimer);
    EXPECT_EQ(Name(&bar), "Diode: no function, no current; Heatsink: powermodule defective");
    EXPECT_EQ(told, 1);
    EXPECT_GE(events.Count(&bar, QAccessible::NameChanged), 1);

    // A cleared error is read as such at once, as it turns white on the screen.
    bar.ShowErrorReply("?ERROR WN DI0002 HS0010");
    EXPECT_EQ(Name(&bar), "Diode: no function (cleared), no current; Heatsink: powermodule defective");
    EXPECT_EQ(told, 2);
    // Back to the label: read as its text.
    bar.ResetErrors();
    bar.SetText(QStringLiteral("Laser not responding!"));
    EXPECT_EQ(Name(&bar), "Laser not responding!");
}

// The error history grid was one unnamed filler without children.
TEST(ErrorHistoryAccess, GridIsATableWhoseCellsSayWhichErrorWhetherActiveAndWhen)
{
    AccessibleEvents events;
    CErrorHistoryDlg history;
    QTime now(14, 2, 11);
    history.localTime = [&now] { return now; };
    history.ShowErrorText("EO2 DI0003");
    now = QTime(14, 5, 0);
    history.ShowErrorText("EO1 DI0002");

    QAccessibleInterface* grid = Accessible(history.textView);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::Table);
    EXPECT_EQ(grid->text(QAccessible::Name), QStringLiteral("Error History"));
    EXPECT_EQ(grid->childCount(), 45);
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->columnCount(), 9);
    EXPECT_EQ(table->rowDescription(3), QStringLiteral("Heatsink:"));
    EXPECT_EQ(table->columnDescription(3), QStringLiteral("powermodule defective"));
    const struct
    {
        int device;
        int error;
        const char* name;
    } cells[] = {
        {0, 0, "Diode: no function, cleared, reported at 14:02:11"},
        {0, 1, "Diode: no current, active, reported from 14:02:11 to 14:05:00"},
        {0, 2, "Diode: no voltage, not reported"},
        {1, 0, "TEC: no function, not reported"},
    };
    for (const auto& c : cells) {
        QAccessibleInterface* cell = table->cellAt(c.device, c.error);
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->role(), QAccessible::Cell) << c.name;
        EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), c.name);
        EXPECT_EQ(cell->parent()->object(), history.textView) << c.name;
        ASSERT_NE(cell->tableCellInterface(), nullptr) << c.name;
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), c.device) << c.name;
        EXPECT_EQ(cell->tableCellInterface()->columnIndex(), c.error) << c.name;
        EXPECT_EQ(grid->indexOfChild(cell), c.device * 9 + c.error) << c.name;
    }
    EXPECT_TRUE(history.textView->Cell(0, 0)) << "the grid keeps a cleared error red";

    // The keyboard moves a current cell, and each cell it reaches has the focus.
    history.show();
    history.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&history));
    history.textView->setFocus(Qt::TabFocusReason);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(events.LastChild(history.textView, QAccessible::Focus), 0);
    QTest::keyClick(history.textView, Qt::Key_Right);
    QTest::keyClick(history.textView, Qt::Key_Down);
    EXPECT_EQ(events.LastChild(history.textView, QAccessible::Focus), 9 + 1);
    EXPECT_TRUE(table->cellAt(1, 1)->state().focused);
    EXPECT_FALSE(table->cellAt(0, 1)->state().focused);
    EXPECT_EQ(grid->focusChild(), table->cellAt(1, 1));
    QTest::keyClick(history.textView, Qt::Key_End);
    EXPECT_EQ(history.textView->currentError, 8);
}

TEST(FieldNames, FieldsCaptionedByGroupBoxesAreNamedAfterThem)
{
    CRemoteDlg remote;
    CDateTimeDlg dateTime;
    const struct
    {
        QWidget* field;
        const char* name;
    } fields[] = {
        {remote.remoteIpEdit, "Remote IP"},
        {remote.clientIpEdit, "Client IP"},
        {dateTime.timeField, "Time"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(Name(f.field), f.name);
}

// The reason of a port failure stands in the error bar's tooltip; a screen reader reads it as the
// bar's description and hears when it changes.
TEST_F(MainWindowAccess, ErrorBarDescribesTheReasonOfItsTooltip)
{
    events.Clear();
    const QString reason = QStringLiteral("no such device");
    window->errorStatusBar->setToolTip(reason);
    EXPECT_EQ(Accessible(window->errorStatusBar)->text(QAccessible::Description), reason);
    EXPECT_EQ(events.Count(window->errorStatusBar, QAccessible::DescriptionChanged), 1);
}

// F7 did nothing in the trend window: the window's keys worked in the main window only.
TEST_F(MainWindowAccess, WindowKeysWorkFromEveryWindowOfTheProgram)
{
    const struct
    {
        QAction* action;
        QKeySequence key;
    } keys[] = {
        {window->messagesAction, QKeySequence(Qt::Key_F7)},
        {window->trendAction, QKeySequence(Qt::Key_F8)},
        {window->recordAction, QKeySequence(Qt::CTRL | Qt::Key_R)},
        {window->infoAction, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {window->exitAction, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(k.action->shortcut(), k.key) << k.key.toString().toStdString();
        EXPECT_EQ(k.action->shortcutContext(), Qt::ApplicationShortcut) << k.key.toString().toStdString();
    }

    window->ShowTrend();
    ASSERT_TRUE(window->trendDlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->trendDlg.get()));
    ASSERT_FALSE(window->messagesDlg->isVisible());
    QTest::keyClick(window->trendDlg.get(), Qt::Key_F7);
    EXPECT_TRUE(window->messagesDlg->isVisible());
}

// The date dialog's calendar is read as the date chosen, and a screen reader hears each new choice.
TEST(CalendarAccess, CalendarIsReadAsTheChosenDate)
{
    AccessibleEvents events;
    CCalendar calendar;
    calendar.resize(300, 200);
    calendar.CreateParts();
    calendar.SetDate(CDateTime::FromParts(2003, 9, 8));
    EXPECT_EQ(Name(&calendar), "Date 8 September 2003");
    events.Clear();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&calendar, &right);
    EXPECT_EQ(Name(&calendar), "Date 9 September 2003");
    EXPECT_EQ(events.Count(&calendar, QAccessible::NameChanged), 1);
}

namespace {

// A dark desktop theme for the duration of a test.
class DarkPalette
{
public:
    DarkPalette() : light(QApplication::palette())
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(53, 53, 53));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(35, 35, 35));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(60, 60, 60));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        QApplication::setPalette(dark);
    }
    ~DarkPalette() { QApplication::setPalette(light); }
    DarkPalette(const DarkPalette&) = delete;
    DarkPalette& operator=(const DarkPalette&) = delete;

private:
    QPalette light;
};

// The strongest contrast any pixel of the area has against the background: the cores of the glyphs
// are drawn in the full text colour, so this is the contrast of the text itself.
double TextContrast(const QImage& picture, const QRect& area, const QColor& background)
{
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ContrastRatio(QColor(picture.pixel(x, y)), background));
    }
    return best;
}

QImage Picture(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The contrast of the faintest of the calendar's day cells first to last, each measured inside its
// frame (the frames are drawn in black, which would stand for every cell on a light face).
double WeakestDayContrast(const QImage& picture, const CCalendar& calendar, int first, int last,
                          const QColor& face)
{
    double weakest = 21;
    for (int cell = first; cell <= last; ++cell) {
        const varno::GridRect& r = calendar.grid.dayCells[cell];
        const QRect inside(QPoint(r.left + 2, r.top + 2), QPoint(r.right - 3, r.bottom - 3));
        weakest = std::min(weakest, TextContrast(picture, inside, face));
    }
    return weakest;
}

} // namespace

// On a dark theme the values were black on the dark face, about 1.6 to 1.
TEST(DarkDesktop, StatusPageTextsStandOutFromTheFace)
{
    DarkPalette dark;
    CSessionWithoutLaser session;
    CStatusPage page;
    page.SetSession(&session);
    page.show();
    session.Answer(RequestKind::Status, FullStatus);
    QCoreApplication::sendPostedEvents();
    const QColor face = page.palette().color(QPalette::Button);

    for (CColorLabel* value : {page.powerValue, page.diodeCurrentValue, page.diodeTemperatureValue,
                               page.heatSinkValue, page.nloValue}) {
        EXPECT_GE(TextContrast(Picture(value), value->rect(), face), 4.5) << value->Text().toStdString();
    }
    // The texts beside the circles.
    for (CRoundIndicator* indicator : {page.keyIndicator, page.interlockIndicator}) {
        const QRect besideCircle = indicator->rect().adjusted(indicator->height(), 0, 0, 0);
        EXPECT_GE(TextContrast(Picture(indicator), besideCircle, face), 4.5) << indicator->text.toStdString();
    }
    // Without a reading the indicators show their text on the plain face.
    session.Answer(RequestKind::Status, "?STAT ERROR");
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(TextContrast(Picture(page.keyIndicator), page.keyIndicator->rect(), face), 4.5);
}

TEST(DarkDesktop, CalendarAndClockDrawingStandOutFromTheFace)
{
    DarkPalette dark;
    QWidget dialog;
    auto* calendar = new CCalendar(&dialog);
    calendar->setGeometry(0, 0, 300, 200);
    calendar->CreateParts();
    calendar->SetDate(CDateTime::FromParts(2003, 9, 8));
    auto* clock = new CAnalogClock(&dialog);
    clock->setGeometry(310, 0, 160, 150);
    clock->SetTime(CDateTime::FromParts(2003, 9, 8, 6, 30, 0));
    dialog.show();

    const QImage days = Picture(calendar);
    const QColor face = calendar->palette().color(QPalette::Button);
    // The weekday row, and the first week of September 2003 without the selected 8th.
    const auto inside = [](const varno::GridRect& cell) {
        return QRect(QPoint(cell.left + 2, cell.top + 2), QPoint(cell.right - 3, cell.bottom - 3));
    };
    QRect weekdays;
    for (int column = 0; column < varno::CalendarColumns; ++column)
        weekdays |= inside(calendar->grid.weekdayCells[column]);
    ASSERT_EQ(calendar->selected, 7);
    EXPECT_GE(TextContrast(days, weekdays, face), 4.5);
    // Black digits on the dark face gave 1.4 to 1; then a blue made just light enough for 4.5 to 1
    // came out at 4.3 in the thin smoothed strokes, and the other months' grey days at 3.8. The first
    // week of September 2003, and the last two weeks of the grid, 1 to 12 October.
    EXPECT_GE(WeakestDayContrast(days, *calendar, 0, 6, face), 4.5);
    EXPECT_GE(WeakestDayContrast(days, *calendar, 30, varno::CalendarCells - 1, face), 4.5);
    EXPECT_GE(TextContrast(Picture(calendar->title), calendar->title->rect().adjusted(2, 2, -2, -2), face),
              4.5);

    // Both hands point along the vertical through the centre at 06:30.
    const QImage face12 = Picture(clock);
    const QColor window = clock->palette().color(QPalette::Window);
    const QRect hands(clock->width() / 2 - 3, clock->height() / 2 + 5, 7, 30);
    EXPECT_GE(TextContrast(face12, hands, window), 4.5);
}

// The same days on the light face they were drawn for: the grey of the other months was 2.6 to 1.
TEST(LightDesktop, CalendarDaysStandOutFromTheFace)
{
    CCalendar calendar;
    calendar.setGeometry(0, 0, 300, 200);
    calendar.CreateParts();
    calendar.SetDate(CDateTime::FromParts(2003, 9, 8));
    calendar.show();
    const QImage days = Picture(&calendar);
    const QColor face = calendar.palette().color(QPalette::Button);
    EXPECT_GE(WeakestDayContrast(days, calendar, 0, 6, face), 4.5) << "September";
    EXPECT_GE(WeakestDayContrast(days, calendar, 30, varno::CalendarCells - 1, face), 4.5) << "October";
}

// On a dark theme the history grid was black on dark grey, 1.5 to 1.
TEST(DarkDesktop, ErrorHistoryGridTextStandsOutFromTheFace)
{
    DarkPalette dark;
    CErrorHistoryDlg history;
    history.show();
    const QImage grid = Picture(history.textView);
    const QColor face = history.textView->palette().color(QPalette::Button);
    // The header with the error names, and the column with the devices' names.
    EXPECT_GE(TextContrast(grid, QRect(42, 2, 200, 16), face), 4.5);
    EXPECT_GE(TextContrast(grid, QRect(2, 24, 34, 16), face), 4.5);
}

// The lamps' focus frame was the style's, 1.85 to 1 against the face.
TEST(LampFocus, FocusFrameStandsOutFromTheFaceOnLightAndDarkDesktops)
{
    for (const bool darkDesktop : {false, true}) {
        std::unique_ptr<DarkPalette> dark = darkDesktop ? std::make_unique<DarkPalette>() : nullptr;
        QWidget window;
        auto* before = new CImageButton(&window);
        auto* lamp = new CImageButton(&window);
        lamp->setGeometry(40, 0, 30, 24);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(lamp->hasFocus());
        const QImage picture = Picture(lamp);
        const QColor face = lamp->palette().color(QPalette::Button);
        // Along the top edge, where the frame runs over the face.
        EXPECT_GE(TextContrast(picture, QRect(2, 1, lamp->width() - 4, 1), face),
                  CImageButton::FocusFrameContrast)
            << (darkDesktop ? "dark" : "light");
    }
}
