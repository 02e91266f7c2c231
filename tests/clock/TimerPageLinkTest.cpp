// The timer page and its setting dialog on a real session, against the simulated laser on a
// pseudo-terminal, while the link goes and comes back: nothing the operator did for one connection may
// reach the laser of the next, and nothing one laser said about its timers may stand for the next. The
// session is stepped 50 ms at a time; after each step the test waits for the laser, not for time.
#include "clock/TimerPage.h"

#include "LateWarningAnswer.h"
#include "SimulatedLaserPort.h"
#include "laser/TimerSettingForms.h"
#include "support/LaserTraffic.h"
#include "support/ModalVisit.h"
#include "support/RecordedLaser.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

namespace {

class CLostCount : public CSessionObserver
{
public:
    void OnSessionEvent(const CSessionEventInfo& event) override
    {
        lost += event.kind == SessionEvent::Lost ? 1 : 0;
    }
    int lost = 0;
};

class TimerPageLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(laser.ok);
        session.AddObserver(&events);
        page.SetSession(&session);
    }
    void TearDown() override
    {
        page.SetSession(nullptr);
        session.RemoveObserver(&events);
    }

    // One 50 ms step, then the laser's side settles. The laser's pace is not the session's here, so
    // silence is held off unless the laser is made silent.
    void Step()
    {
        if (!silent)
            session.RestartSilenceWait();
        session.Step();
        traffic.Settle(session);
    }

    bool StepUntil(const std::function<bool()>& condition, int maxSteps = 2000)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (condition())
                return true;
            Step();
        }
        return condition();
    }

    // Connected, and the laser has answered for every entry.
    bool ProgrammeRead()
    {
        return StepUntil([&] {
            if (!session.IsConnected())
                return false;
            for (int i = 0; i < CTimerPage::EntryCount; ++i) {
                if (!page.EditButton(i)->isEnabled())
                    return false;
            }
            return true;
        });
    }

    void SetSilent(bool on)
    {
        laser.port.Control([on](CLaserSimulator& sim) { sim.options.silent = on; });
        silent = on;
    }

    std::string ReceivedSince(size_t at) { return laser.Received().substr(at); }

    CRecordedLaser laser;
    CLaserTraffic traffic{laser};
    CLostCount events;
    CLaserSession session;
    CTimerPage page;
    bool silent = false;
};

} // namespace

// Timer 3 edited, FIXED chosen, the warning up: the laser goes and a laser answers the next
// connection before the operator answers. The warning and the dialog went with the link, and no
// "/TIMR T3" reaches the laser of the new connection.
TEST_F(TimerPageLink, FixedConfirmedAfterTheLinkWentNeverReachesTheNextConnection)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(ProgrammeRead());
    EXPECT_EQ(page.settingDlg.parentWidget(), &page) << "the dialog goes where its page is shown";

    size_t lostAt = 0;
    bool warningShown = false;
    bool warningStillOpen = true;
    bool dialogStillOpen = true;
    QWidget* warningOwner = nullptr;
    CModalVisit edit([&](QDialog*) {
        CTimerSettingDlg& dialog = page.settingDlg;
        CLateWarningAnswer warning([&] {
            SetSilent(true);
            StepUntil([&] { return events.lost > 0; }, 200);
            lostAt = laser.Received().size();
            dialogStillOpen = dialog.isVisible();
            SetSilent(false);
            ASSERT_TRUE(ProgrammeRead()) << "connected again while the warning was up";
        });
        dialog.beamList->setCurrentIndex(varno::FixedChoice);
        emit dialog.beamList->activated(varno::FixedChoice);
        warningShown = warning.shown;
        warningStillOpen = warning.stillOpen;
        warningOwner = warning.owner;
    });
    page.EditButton(3)->click();
    ASSERT_TRUE(edit.seen);
    ASSERT_TRUE(warningShown);
    ASSERT_EQ(events.lost, 1);
    EXPECT_EQ(warningOwner, &page.settingDlg);
    EXPECT_FALSE(dialogStillOpen) << "the link's loss ended the dialog";
    EXPECT_FALSE(warningStillOpen) << "and the warning it had open";
    EXPECT_FALSE(page.settingDlg.isVisible());

    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(ReceivedSince(lostAt).find("/TIMR T3 A"), std::string::npos) << ReceivedSince(lostAt);
    laser.port.Control([](CLaserSimulator& sim) { EXPECT_EQ(sim.timers[3].beam, 'M'); });
    EXPECT_EQ(page.Entry(3).beam, "M");
    EXPECT_TRUE(page.EditButton(3)->isEnabled()) << "the new laser's answer for the entry";
}

// A switch handed to the session just before the link went to the terminal had not been written: it
// is not written to the laser when Normal mode connects again.
TEST_F(TimerPageLink, SwitchNotSentBeforeTheLinkWentIsNotSentOnTheNextConnection)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(ProgrammeRead());
    page.Check(2)->click();
    ASSERT_TRUE(session.EnterTerminalMode());
    ASSERT_TRUE(StepUntil([&] { return !session.IsOpen(); }));
    const size_t handedOver = laser.Received().size();

    session.LeaveTerminalMode();
    ASSERT_TRUE(ProgrammeRead());
    EXPECT_EQ(ReceivedSince(handedOver).find("/TIMR T2 A"), std::string::npos) << ReceivedSince(handedOver);
    laser.port.Control([](CLaserSimulator& sim) { EXPECT_FALSE(sim.timers[2].active); });
    EXPECT_FALSE(page.Check(2)->isChecked()) << "as the laser told it";
}

// Timer 1 of the laser on this port was dated; the laser behind the port after the terminal has it
// daily. The dated entry is gone as soon as the port opens again, the answer without a date reads as
// daily, and switching timer 1 on sends no date of the last laser's.
TEST_F(TimerPageLink, TimerDatesDoNotOutliveTheLaserThatHadThem)
{
    laser.port.Control([](CLaserSimulator& sim) {
        CLaserSimulator::Timer& timer = sim.timers[1];
        timer.state = "RN100";
        timer.hour = 10;
        timer.minute = 16;
        timer.second = 23;
        timer.dated = true;
        timer.day = 8;
        timer.month = 9;
        timer.year = 2003;
    });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(ProgrammeRead());
    ASSERT_EQ(page.Entry(1).date, "D08 N09 Y2003");
    ASSERT_TRUE(session.Model().datedTimers);

    ASSERT_TRUE(session.EnterTerminalMode());
    ASSERT_TRUE(StepUntil([&] { return !session.IsOpen(); }));
    laser.port.Control([](CLaserSimulator& sim) { sim.timers[1].dated = false; });
    session.LeaveTerminalMode();
    ASSERT_TRUE(session.IsOpen());
    for (int i = 0; i < CTimerPage::EntryCount; ++i) {
        EXPECT_FALSE(session.Model().timerRead[static_cast<size_t>(i)]) << i;
        EXPECT_FALSE(page.EditButton(i)->isEnabled()) << i;
    }
    EXPECT_FALSE(session.Model().datedTimers) << "until this laser's firmware is known";
    EXPECT_EQ(page.entryTexts[1]->text(),
              QStringLiteral(" Time: 00:00:00, Date: daily\n State: OFF, Beam: MODULATED"));

    ASSERT_TRUE(ProgrammeRead());
    EXPECT_EQ(page.Entry(1).date, "daily");
    EXPECT_EQ(page.entryTexts[1]->text(),
              QStringLiteral(" Time: 10:16:23, Date: daily\n State: Run 100%, Beam: MODULATED"));
    const size_t switchedAt = laser.Received().size();
    page.Check(1)->click();
    ASSERT_TRUE(StepUntil([&] { return page.EditButton(1)->isEnabled(); }));
    const std::string sent = ReceivedSince(switchedAt);
    EXPECT_NE(sent.find("/TIMR T1 AY XRN100 BM H10 M16 S23"), std::string::npos) << sent;
    EXPECT_EQ(sent.find(" D08"), std::string::npos) << sent;
    laser.port.Control([](CLaserSimulator& sim) {
        EXPECT_TRUE(sim.timers[1].active);
        EXPECT_FALSE(sim.timers[1].dated);
    });
}
