// The window's part in the limits and alarms the session keeps: the slider stops at the limit, and an
// alarm driven by the simulated laser's readings is raised, named in the title and the error bar's
// tooltip, acknowledged in the Alarms list and cleared, with its rows in the recording and the log.
#include "app/AlarmsDlg.h"
#include "app/ControlDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "diagnostics/MessagesDlg.h"
#include "pages/operation/StatusPage.h"
#include "widgets/WindowTimers.h"

#include "support/LaserTraffic.h"
#include "support/RecordedLaser.h"
#include "support/WindowSteps.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace {

// Runs the real window against a simulated laser on a serial port. The timers are held, so time
// passes only through Step, and a test waits by stepping until a condition holds.
class AlarmsWindow : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(laser.ok); }
    void TearDown() override
    {
        // The window goes first, so that nothing it holds in the folder is still open when the
        // folder is removed.
        window.reset();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    // The order matters: the port is stored before the window is created, and the limits and
    // alarms are set before Initialise, so they already apply when the first readings arrive. On
    // return the window is connected and has a status, which the tests rely on.
    void Open(const varno::SafetySettings& safety)
    {
        QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
        settings.setValue(QStringLiteral("Settings/COM-Port"),
                          QString::fromStdString(laser.port.SlavePath()));
        // Writes the port out at once, so that another QSettings object for the same names sees
        // it.
        settings.sync();
        window = std::make_unique<CControlDlg>();
        // Held timers do not fire by themselves; Step drives them, which keeps the tests
        // independent of the machine's speed.
        window->timers->held = true;
        // The name given here is the one that acknowledgements must carry later, as in "by ana".
        window->session.SetOrigin({"window", "ana", {}});
        window->session.SetLimits(safety.limits);
        window->session.SetAlarmSettings(safety.alarms);
        window->Initialise();
        ASSERT_TRUE(
            StepUntil([&] { return window->session.IsConnected() && window->session.Model().hasStatus; }));
    }

    // One round of the window's life: its timers, then the events they posted, then the exchange
    // with the laser.
    void Step()
    {
        StepWindowTimers(*window, steps, true);
        QCoreApplication::processEvents();
        SettleWindowTraffic(*window, traffic);
    }

    // The condition is tested before each step and once more after the last, so a condition that
    // already holds costs no step and the result of the final step still counts.
    bool StepUntil(const std::function<bool()>& condition, int maxSteps = 400)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (condition())
                return true;
            Step();
        }
        return condition();
    }

    // The result of Find is used directly, so a test has to give NloTemperature a HighAlarm level
    // before Open.
    varno::AlarmState NloState() const
    {
        return window->session.Alarms().Find("NloTemperatureHighAlarm")->state;
    }

    // Members are built in this order and destroyed in reverse: traffic needs the laser when it is
    // built, and the window must be gone before either of them.
    CRecordedLaser laser;
    CLaserTraffic traffic{laser};
    std::unique_ptr<CControlDlg> window;
    std::filesystem::path folder;
    int steps = 0;
};

TEST_F(AlarmsWindow, TheSliderStopsAtTheLimitAndSaysWhy)
{
    varno::SafetySettings safety;
    safety.limits.maxLevel = 60;
    Open(safety);
    QSlider* slider = window->statusPage->levelSlider;
    EXPECT_TRUE(slider->toolTip().contains(QStringLiteral("limited to 60 %")))
        << slider->toolTip().toStdString();
    EXPECT_EQ(slider->maximum(), 100) << "the scale stays the laser's";
    // Asks for 100 on the slider's own scale, and the value has to come back as 60. The page step
    // after it then tries to leave from the limit itself.
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(slider->value(), 60);
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(slider->value(), 60);
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("!LEV 60") > 0; }));
    // Twenty more rounds give a wrong command that was merely delayed the chance to show up before
    // the counts are checked.
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(laser.CountReceived("!LEV 70"), 0);
    EXPECT_EQ(laser.CountReceived("!LEV 100"), 0);
}

TEST_F(AlarmsWindow, WithoutALimitTheSliderHasNoTooltip)
{
    // Default settings have a limit of 100, which is the whole scale, so there is nothing to
    // explain.
    Open({});
    EXPECT_TRUE(window->statusPage->levelSlider->toolTip().isEmpty());
}

TEST_F(AlarmsWindow, AnAlarmIsRaisedAcknowledgedAndClearedInTheWindow)
{
    varno::SafetySettings safety;
    auto& nlo = safety.alarms.readings[static_cast<int>(varno::AlarmReading::NloTemperature)];
    nlo.levels[static_cast<int>(varno::AlarmKind::HighAlarm)] = 30.0;
    // The readings used below keep well away from the edges: 60 is far above the level of 30, and
    // 20 is below it by much more than this deadband of 1.
    nlo.deadband = 1.0;
    Open(safety);
    folder = std::filesystem::temp_directory_path() / ("varno-alarms-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(window->StartRecording((folder / "run.csv").string(), false));
    // Taken with the recording already running, so the later comparison can differ only through
    // the alarm.
    const QString quietTitle = window->windowTitle();

    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 60.0; });
    ASSERT_TRUE(StepUntil([&] { return NloState() == varno::AlarmState::Active; }));
    EXPECT_TRUE(
        window->windowTitle().contains(QStringLiteral("ALARM not acknowledged: NloTemperatureHighAlarm")))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(window->errorStatusBar->toolTip().contains(QStringLiteral("NloTemperatureHighAlarm")));

    // "Program" > "Alarms..." (F9) opens the list; the alarm is acknowledged there.
    EXPECT_EQ(window->alarmsAction->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(window->alarmsAction->text(), QStringLiteral("A&larms..."));
    window->alarmsAction->trigger();
    ASSERT_TRUE(window->alarmsDlg);
    CAlarmsDlg& list = *window->alarmsDlg;
    EXPECT_TRUE(list.isVisible());
    // Just one level was set, so the list has just one row.
    ASSERT_EQ(list.list->topLevelItemCount(), 1);
    QTreeWidgetItem* row = list.list->topLevelItem(0);
    EXPECT_EQ(row->text(CAlarmsDlg::ColumnName), QStringLiteral("NloTemperatureHighAlarm"));
    EXPECT_EQ(row->text(CAlarmsDlg::ColumnState), QStringLiteral("Active"));
    // The state's light colour keeps dark text in every column, also under a dark desktop's palette.
    for (int column = 0; column < CAlarmsDlg::ColumnCount; ++column)
        EXPECT_EQ(row->foreground(column).color(), QColor(Qt::black)) << column;
    EXPECT_EQ(row->text(CAlarmsDlg::ColumnLevel), QString::fromUtf8("30 \u00b0C"));
    // Opened from the keyboard, the list is on the alarm that waits, selected: Alt+A acknowledges it.
    EXPECT_EQ(list.list->currentItem(), row);
    EXPECT_TRUE(row->isSelected());
    ASSERT_TRUE(list.acknowledgeButton->isEnabled());
    list.acknowledgeButton->click();
    // No step lies between the click and this check: acknowledging takes effect at once. The
    // reading is still at 60, so the alarm goes to Acknowledged and not to Normal.
    EXPECT_EQ(NloState(), varno::AlarmState::Acknowledged);
    // The row is fetched again and the earlier pointer is not used, because a refreshed list may
    // have replaced its items.
    EXPECT_EQ(list.list->topLevelItem(0)->text(CAlarmsDlg::ColumnState),
              QStringLiteral("Active, acknowledged"));
    EXPECT_TRUE(
        list.list->topLevelItem(0)->text(CAlarmsDlg::ColumnAcknowledged).endsWith(QStringLiteral(" by ana")));
    // Either way out is accepted: the row may have lost its selection, or the button may be
    // disabled.
    EXPECT_FALSE(list.list->topLevelItem(0)->isSelected() && list.acknowledgeButton->isEnabled())
        << "an alarm seen has nothing more to acknowledge";
    EXPECT_EQ(window->windowTitle(), quietTitle) << "seen: the title is quiet again";
    EXPECT_FALSE(window->errorStatusBar->toolTip().contains(QStringLiteral("NloTemperatureHighAlarm")));

    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 20.0; });
    ASSERT_TRUE(StepUntil([&] { return NloState() == varno::AlarmState::Normal; }));
    EXPECT_EQ(list.list->topLevelItem(0)->text(CAlarmsDlg::ColumnState), QStringLiteral("Normal"));
    // Ends the recording before the file is read, so that its last rows are in it.
    window->StopRecording();

    std::ifstream in(folder / "run.csv");
    std::stringstream text;
    text << in.rdbuf();
    const std::string recording = text.str();
    const size_t raised = recording.find("Alarm raised: NloTemperatureHighAlarm ");
    // The comma before and the line break after pin this text as the whole last field of its row.
    const size_t acknowledged = recording.find(",Alarm acknowledged: NloTemperatureHighAlarm by ana\n");
    const size_t cleared = recording.find("Alarm cleared: NloTemperatureHighAlarm ");
    // These have to stop the test, because npos is the largest size_t and would make the
    // comparisons of order below meaningless.
    ASSERT_NE(raised, std::string::npos) << recording;
    ASSERT_NE(acknowledged, std::string::npos) << recording;
    ASSERT_NE(cleared, std::string::npos) << recording;
    EXPECT_LT(raised, acknowledged);
    EXPECT_LT(acknowledged, cleared);

    const QString log = window->messagesDlg->Lines().join(QLatin1Char('\n'));
    for (const char* said :
         {"Alarm raised: NloTemperatureHighAlarm", "Alarm acknowledged: NloTemperatureHighAlarm by ana",
          "Alarm cleared: NloTemperatureHighAlarm"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(said))) << said;
}

TEST_F(AlarmsWindow, AcknowledgeAllTakesTheAlarmsThatClearedUnseen)
{
    varno::SafetySettings safety;
    auto& nlo = safety.alarms.readings[static_cast<int>(varno::AlarmReading::NloTemperature)];
    nlo.levels[static_cast<int>(varno::AlarmKind::HighAlarm)] = 30.0;
    Open(safety);
    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 60.0; });
    ASSERT_TRUE(StepUntil([&] { return NloState() == varno::AlarmState::Active; }));
    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 20.0; });
    // The reading fell before anyone acknowledged the alarm, so it waits in this state instead of
    // going back to Normal, and a short alarm cannot pass unnoticed.
    ASSERT_TRUE(StepUntil([&] { return NloState() == varno::AlarmState::ClearedUnacked; }));
    window->ShowAlarms();
    CAlarmsDlg& list = *window->alarmsDlg;
    EXPECT_EQ(list.list->topLevelItem(0)->text(CAlarmsDlg::ColumnState),
              QStringLiteral("Cleared, not acknowledged"));
    ASSERT_TRUE(list.acknowledgeAllButton->isEnabled());
    list.acknowledgeAllButton->click();
    // Its cause is already gone, so acknowledging leads straight to Normal and leaves the button
    // nothing to do.
    EXPECT_EQ(NloState(), varno::AlarmState::Normal);
    EXPECT_FALSE(list.acknowledgeAllButton->isEnabled());
}

} // namespace
