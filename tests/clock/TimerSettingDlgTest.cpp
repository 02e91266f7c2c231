/*
 * Runs the timer setting dialog as an operator would and checks what it writes to the entry it was
 * given, first alone and then through the timer page. Edit blocks until the dialog ends, so the
 * operator's actions are set up beforehand and run while it is open. Time, date, state and level
 * reach the entry when OK is pressed, but a beam choice reaches it at once. A warning guards the
 * fixed beam, and a lost link ends the dialog without its typed values being written or sent.
 */
#include "clock/TimerSettingDlg.h"
#include "LateWarningAnswer.h"
#include "clock/TimerPage.h"
#include "support/ClickReach.h"
#include "support/MessageBoxAnswer.h"
#include "support/ModalVisit.h"
#include "support/SessionWithoutLaser.h"
#include "widgets/SpinEdit.h"
#include "widgets/UpDownCtrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <string>

namespace {

// The dialog as the timer page uses it, with a session for "GetCurrentValue" and the current values.
class TimerSettingDlgTest : public ::testing::Test
{
protected:
    // The base entry is a dated one running at 80 %. The level stands in it twice, in the state
    // text and as a number.
    void SetUp() override
    {
        dialog.SetSession(&session);
        entry.index = 3;
        entry.time = "H06 M30 S00";
        entry.date = "D24 N12 Y2007";
        entry.state = "RN80";
        entry.level = 80;
        entry.beam = "M";
    }

    // Runs Edit on target; act works the open dialog and ends it (OK, Cancel), like an operator.
    int EditWith(varno::TimerEntry& target, bool newFirmware, const std::function<void()>& act)
    {
        // Set up before Edit, which does not return until the dialog has ended; act runs inside
        // that call and has to end the dialog itself.
        CModalVisit visit([&](QDialog* open) {
            EXPECT_EQ(open, &dialog);
            EXPECT_TRUE(dialog.open);
            act();
        });
        const int result = dialog.Edit(target, newFirmware);
        // Without this check an edit that opened no dialog would pass, since none of the checks in
        // act would have run.
        EXPECT_TRUE(visit.seen);
        EXPECT_FALSE(dialog.open);
        return result;
    }

    // The operator picks an item of a drop-down list.
    static void Choose(QComboBox* list, int index)
    {
        // Setting the index in code does not emit activated, which Qt keeps for a choice by the
        // user, so the signal is emitted by hand.
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    // Chooses FIXED and answers the warning; true when the warning was shown.
    bool ChooseFixed(QMessageBox::StandardButton answer)
    {
        // Must exist before the choice is made: the warning is modal and is answered while Choose
        // is still running.
        CMessageBoxAnswer warning(answer);
        Choose(dialog.beamList, varno::FixedChoice);
        if (warning.shown) {
            EXPECT_EQ(warning.title, QStringLiteral("Warning"));
            EXPECT_EQ(warning.text,
                      QStringLiteral("A STEADY BEAM WILL BE EMITTED \nIN FIXED MODE REGARDLESS OF "
                                     "\nMODULATION INPUT,\nSCANFAIL AND BEAMSTOP!\n\n ARE YOU SURE?"));
        }
        return warning.shown;
    }

    // The label, field and arrows of the level must show or hide together. isVisible is also false
    // while the dialog itself is closed, so this means something only inside an edit.
    bool LevelShown() const
    {
        const bool shown = dialog.levelField->isVisible();
        EXPECT_EQ(dialog.levelLabel->isVisible(), shown);
        EXPECT_EQ(dialog.levelArrows->isVisible(), shown);
        return shown;
    }

    // A level or status answer as the timer request hands it on.
    void CurrentValueLine(const std::string& line) { session.Answer(RequestKind::Timer, line); }

    // Declared before the dialog and so destroyed after it, as the dialog is attached to it in
    // SetUp.
    CSessionWithoutLaser session;
    CTimerSettingDlg dialog;
    // Edit works on the caller's entry by reference, so the tests can look at it while the dialog
    // is still open.
    varno::TimerEntry entry;
};

} // namespace

TEST_F(TimerSettingDlgTest, EditLoadsTheEntryAndOkWithoutChangesWritesNothing)
{
    const int result = EditWith(entry, true, [&] {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Timersetting"));
        EXPECT_EQ(dialog.group->title(), QStringLiteral("Timer3"));
        EXPECT_EQ(dialog.timeField->text(), QStringLiteral("06:30:00"));
        EXPECT_EQ(dialog.dateBox->currentText(), QStringLiteral("24-12-2007"));
        EXPECT_TRUE(dialog.dateBox->isEnabled());
        // The entry's own date is shown as the edit text without being added to the list, which
        // keeps its two fixed items.
        ASSERT_EQ(dialog.dateBox->count(), 2);
        EXPECT_EQ(dialog.dateBox->itemText(0), QStringLiteral("01-01-2000"));
        EXPECT_EQ(dialog.dateBox->itemText(1), QStringLiteral("daily"));
        EXPECT_EQ(dialog.beamList->currentText(), QStringLiteral("MODULATED"));
        EXPECT_EQ(dialog.stateList->currentText(), QStringLiteral("RUN"));
        EXPECT_EQ(dialog.levelField->text(), QStringLiteral("80"));
        EXPECT_TRUE(LevelShown());
        EXPECT_EQ(dialog.focusWidget(), dialog.okButton);
        EXPECT_THAT(ControlsCoveredAtCentre(&dialog), testing::IsEmpty());
        dialog.okButton->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // The fields convert back to the same values, so the entry does not count as changed.
    EXPECT_FALSE(entry.changed);
    EXPECT_EQ(entry.date, "D24 N12 Y2007");
    EXPECT_EQ(entry.time, "H06 M30 S00");
}

TEST_F(TimerSettingDlgTest, OkConvertsTimeDateStateAndLevel)
{
    // Each part of a time is judged by itself: "12:60:10" loses only its minute and gives H12 M00
    // S10. Hour 24 is kept, while 25 becomes 0. Missing parts are zero, so "9" gives H09 M00 S00.
    // A date that is incomplete or not in the calendar becomes "daily".
    const struct
    {
        const char* name;
        const char* time;
        const char* date;
        int state;
        const char* level;
        // What the entry must hold after OK. Standby and off carry no level in the state text, but
        // the number beside it keeps its 80.
        const char* entryTime;
        const char* entryDate;
        const char* entryState;
        int entryLevel;
    } cases[] = {
        {"short time, one-digit day", "7:5", "1-12-2007", varno::RunChoice, "80", "H07 M05 S00",
         "D01 N12 Y2007", "RN80", 80},
        {"hour 25, 31 February", "25:00:00", "31-02-2007", varno::RunChoice, "80", "H00 M00 S00", "daily",
         "RN80", 80},
        {"hour 24, a year alone", "24:00:00", "2007", varno::StandbyChoice, "80", "H24 M00 S00", "daily",
         "SL", 80},
        {"minute 60, daily", "12:60:10", "daily", varno::OffChoice, "80", "H12 M00 S10", "daily", "OF", 80},
        {"hour alone, level clamped to 100", "9", "24-12-2007", varno::RunChoice, "150", "H09 M00 S00",
         "D24 N12 Y2007", "RN100", 100},
    };
    for (const auto& c : cases) {
        // Each case edits a copy, so that all start from the same values and the untouched entry
        // remains for the comparison below.
        varno::TimerEntry edited = entry;
        EditWith(edited, true, [&] {
            dialog.timeField->setText(QString::fromLatin1(c.time));
            dialog.dateBox->setEditText(QString::fromLatin1(c.date));
            Choose(dialog.stateList, c.state);
            EXPECT_EQ(LevelShown(), c.state == varno::RunChoice) << c.name;
            dialog.levelField->setText(QString::fromLatin1(c.level));
            dialog.okButton->click();
        });
        EXPECT_EQ(edited.time, c.entryTime) << c.name;
        EXPECT_EQ(edited.date, c.entryDate) << c.name;
        EXPECT_EQ(edited.state, c.entryState) << c.name;
        EXPECT_EQ(edited.level, c.entryLevel) << c.name;
        // The expected flag is worked out from the base entry. Level needs no term of its own,
        // because a new run level also changes the state text: 150 is cut to 100 and turns RN80
        // into RN100.
        EXPECT_EQ(edited.changed,
                  edited.time != entry.time || edited.date != entry.date || edited.state != entry.state)
            << c.name;
    }
}

TEST_F(TimerSettingDlgTest, LevelArrowsStepTheRunLevelWithinItsRange)
{
    // Only the state text is changed, the number stays at 80. One step up gives 100, so the dialog
    // starts from the 99 in the state; starting from the number would give 81.
    entry.state = "RN99";
    EditWith(entry, true, [&] {
        EXPECT_EQ(dialog.levelArrows->buddy, dialog.levelField);
        dialog.levelArrows->upArrow->click();
        EXPECT_EQ(dialog.levelField->text(), QStringLiteral("100"));
        // At the upper limit a further step leaves 100 in place and does not wrap round.
        dialog.levelArrows->upArrow->click();
        EXPECT_EQ(dialog.levelField->text(), QStringLiteral("100"));
        EXPECT_EQ(dialog.levelText, QStringLiteral("100"));
        dialog.okButton->click();
    });
    EXPECT_EQ(entry.state, "RN100");
    EXPECT_EQ(entry.level, 100);
}

TEST_F(TimerSettingDlgTest, OldFirmwareKeepsTheDateDaily)
{
    EditWith(entry, false, [&] {
        EXPECT_FALSE(dialog.dateBox->isEnabled());
        EXPECT_EQ(dialog.dateBox->currentText(), QStringLiteral("daily"));
        dialog.okButton->click();
    });
    // OK alone replaces the stored date of 24-12-2007 and marks the entry as changed, though the
    // operator touched nothing.
    EXPECT_EQ(entry.date, "daily");
    EXPECT_TRUE(entry.changed);
}

TEST_F(TimerSettingDlgTest, FixedWarningShownAgainOnlyAfterModulated)
{
    EditWith(entry, true, [&] {
        EXPECT_TRUE(ChooseFixed(QMessageBox::Ok));
        // The beam is written when the warning is confirmed, not at the dialog's OK. That is why
        // Cancel at the end leaves "F" in the entry.
        EXPECT_EQ(entry.beam, "F") << "written at once";
        EXPECT_TRUE(entry.changed);
        EXPECT_FALSE(ChooseFixed(QMessageBox::Ok)) << "confirmed once: no second warning";
        // Choosing MODULATED is also written at once, and it makes the warning due again for the
        // next FIXED.
        Choose(dialog.beamList, varno::ModulatedChoice);
        EXPECT_EQ(entry.beam, "M");
        EXPECT_TRUE(ChooseFixed(QMessageBox::Ok)) << "shown again after MODULATED";
        dialog.cancelButton->click();
    });
    EXPECT_EQ(entry.beam, "F") << "Cancel does not take back what the warning's OK wrote";
    EXPECT_TRUE(entry.changed);
}

TEST_F(TimerSettingDlgTest, CancelledWarningGoesBackToModulated)
{
    EditWith(entry, true, [&] {
        EXPECT_TRUE(ChooseFixed(QMessageBox::Cancel));
        EXPECT_EQ(dialog.beamList->currentIndex(), varno::ModulatedChoice);
        // Still due: only a confirmed warning clears this, so a refused one is followed by
        // another.
        EXPECT_TRUE(dialog.warnFixed);
        EXPECT_TRUE(ChooseFixed(QMessageBox::Cancel)) << "asked again";
        dialog.okButton->click();
    });
    EXPECT_EQ(entry.beam, "M");
    EXPECT_FALSE(entry.changed);
}

TEST_F(TimerSettingDlgTest, GetCurrentValueAppliesTheFirstLineAfterTheButton)
{
    // Arrives before the dialog opens. The level and beam are kept in the session's model, and the
    // beam is used below.
    CurrentValueLine("?LEV L060 F ACK");
    EditWith(entry, true, [&] {
        dialog.timeField->setText(QStringLiteral("7:5"));
        dialog.currentValueButton->click();
        EXPECT_TRUE(dialog.awaitingCurrent);
        // Taking the waiting commands shows that the button asked the laser and did not just copy
        // values already known.
        const std::vector<QueuedCommand> asked = session.TakeWaitingCommands(RequestKind::Timer);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front().command, "?LEV");
        EXPECT_EQ(asked.front().echo, "?LEV");

        // A status reply polled in between: the mode it carries, with the level and beam seen before.
        CMessageBoxAnswer warning(QMessageBox::Ok);
        CurrentValueLine("?STAT MDSL KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK");
        EXPECT_TRUE(warning.shown) << "a fixed beam applied while the warning is due raises it";
        EXPECT_FALSE(dialog.awaitingCurrent);
        // MDSL carries the mode SL, which selects standby. The line has no beam, so FIXED comes
        // from the ?LEV line received before the edit.
        EXPECT_EQ(dialog.stateList->currentIndex(), varno::StandbyChoice);
        EXPECT_FALSE(LevelShown());
        EXPECT_EQ(dialog.beamList->currentIndex(), varno::FixedChoice);
        EXPECT_EQ(dialog.timeField->text(), QStringLiteral("7:5")) << "typed text is not overwritten";

        // Only the first line after the button is applied.
        CurrentValueLine("?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK");
        // This line says OF, yet the list stays on standby: the line before it ended the wait, and
        // later ones go to the model alone.
        EXPECT_EQ(dialog.stateList->currentIndex(), varno::StandbyChoice);
        dialog.okButton->click();
    });
    EXPECT_EQ(entry.state, "SL");
    EXPECT_EQ(entry.beam, "F");
    EXPECT_EQ(entry.time, "H07 M05 S00");
    EXPECT_EQ(session.Model().timerCurrent.mode, "OF") << "current values follow every line";
}

TEST_F(TimerSettingDlgTest, CurrentRunLevelAndConfirmedFixedBeam)
{
    EditWith(entry, true, [&] {
        // OFF is chosen so that a later change to RUN can only come from the laser's values.
        Choose(dialog.stateList, varno::OffChoice);
        EXPECT_TRUE(ChooseFixed(QMessageBox::Ok));
        // The confirmed warning has just written "F" and set the flag. Both are put back by hand,
        // so that a second write before OK would show.
        entry.changed = false;
        entry.beam = "M";
        CurrentValueLine("?STAT MDRN KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK");
        EXPECT_EQ(dialog.stateList->currentIndex(), varno::OffChoice) << "before the button: only noted";
        dialog.currentValueButton->click();
        CMessageBoxAnswer warning(QMessageBox::Ok);
        // Level and beam come from this line, the run mode from the ?STAT line noted before the
        // button was pressed.
        CurrentValueLine("?LEV L080 F ACK");
        EXPECT_FALSE(warning.shown) << "FIXED was confirmed, MODULATED never chosen in between";
        EXPECT_EQ(entry.beam, "M") << "nothing written to the entry's beam before OK";
        EXPECT_EQ(dialog.stateList->currentIndex(), varno::RunChoice);
        EXPECT_EQ(dialog.levelField->text(), QStringLiteral("80"));
        EXPECT_TRUE(LevelShown());
        dialog.okButton->click();
    });
    // OK takes the beam from the list, which makes good the "M" put in by hand above.
    EXPECT_EQ(entry.beam, "F");
    EXPECT_EQ(entry.state, "RN80");

    // The test mode matches no state: the list stays. The warning is due again in a new edit.
    EditWith(entry, true, [&] {
        // The model still holds the fixed beam from the last ?LEV line, so the next line raises
        // the warning although it names no beam itself.
        dialog.currentValueButton->click();
        CMessageBoxAnswer warning(QMessageBox::Cancel);
        CurrentValueLine("?STAT MDSB KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK");
        EXPECT_TRUE(warning.shown);
        EXPECT_EQ(dialog.beamList->currentIndex(), varno::ModulatedChoice);
        // SB is none of RN, SL and OF, so the list keeps the RUN it was loaded with from RN80.
        EXPECT_EQ(dialog.stateList->currentIndex(), varno::RunChoice);
        dialog.okButton->click();
    });
}

TEST_F(TimerSettingDlgTest, WithoutRequestGetCurrentValueDoesNothing)
{
    dialog.SetSession(nullptr);
    EditWith(entry, true, [&] {
        dialog.currentValueButton->click();
        // Nothing was asked, so the dialog must not wait either; otherwise a later line could
        // overwrite the operator's choices.
        EXPECT_FALSE(dialog.awaitingCurrent);
        dialog.cancelButton->click();
    });
}

TEST_F(TimerSettingDlgTest, StartupEntryKeepsTheTimeOfThePreviousEdit)
{
    // Leaves 06:30:00 in the time field, which the startup edit below does not load anew.
    EditWith(entry, true, [&] { dialog.okButton->click(); });

    varno::TimerEntry startup;
    startup.index = 0;
    startup.state = "SL";
    // New firmware is passed as true, so the disabled date below is due to entry 0 and not to the
    // firmware.
    EditWith(startup, true, [&] {
        EXPECT_EQ(dialog.group->title(), QStringLiteral("STARTUP"));
        EXPECT_FALSE(dialog.timeField->isEnabled());
        EXPECT_EQ(dialog.timeField->text(), QStringLiteral("06:30:00"));
        EXPECT_FALSE(dialog.dateBox->isEnabled());
        EXPECT_EQ(dialog.dateBox->currentText(), QStringLiteral("daily"));
        EXPECT_FALSE(dialog.beamList->isEnabled());
        EXPECT_EQ(dialog.beamList->currentIndex(), varno::ModulatedChoice);
        EXPECT_EQ(dialog.stateList->currentIndex(), varno::StandbyChoice);
        EXPECT_FALSE(LevelShown());
        dialog.okButton->click();
    });
    // The time field is read at OK even though it is disabled, so the startup entry takes over the
    // time of the timer edited before it.
    EXPECT_EQ(startup.time, "H06 M30 S00");
    EXPECT_EQ(startup.date, "daily");
    EXPECT_EQ(startup.beam, "M");

    // The next timer gets its controls back.
    EditWith(entry, true, [&] {
        EXPECT_TRUE(dialog.timeField->isEnabled());
        EXPECT_TRUE(dialog.beamList->isEnabled());
        EXPECT_TRUE(dialog.dateBox->isEnabled());
        dialog.cancelButton->click();
    });
}

TEST_F(TimerSettingDlgTest, CloseAsOkEndsAnOpenDialogWithoutWritingTheEntry)
{
    dialog.CloseAsOk();
    EXPECT_FALSE(dialog.isVisible()) << "a closed dialog stays closed";
    const int result = EditWith(entry, true, [&] {
        dialog.timeField->setText(QStringLiteral("1:2:3"));
        dialog.CloseAsOk();
    });
    // Accepted alone does not mean that the entry was written: the typed 1:2:3 gets as far as
    // timeText but is not converted into the entry. A caller has to look at the entry's changed
    // flag as well.
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(entry.time, "H06 M30 S00");
    EXPECT_FALSE(entry.changed);
    EXPECT_EQ(dialog.timeText, QStringLiteral("1:2:3")) << "the controls were read";
}

// The timer page's side of an edit: OK sends the entry, Cancel sends nothing, a reset ends the dialog.
TEST(TimerPageEdit, OkSendsTheEditedEntryAndResetEndsAnOpenEdit)
{
    CSessionWithoutLaser session;
    CTimerPage page;
    page.SetSession(&session);
    session.Answer(RequestKind::Timer, "?TIMR T2 AY XRN100 BM H10 M16 S23 ACK");
    ASSERT_TRUE(page.EditButton(2)->isEnabled());

    // Joins the waiting commands into one text with a bar after each, so that one comparison
    // checks their number, order and content.
    const auto takeAll = [&] {
        std::string all;
        for (const std::string& command : session.Queued(RequestKind::Timer))
            all += command + "|";
        return all;
    };
    {
        CModalVisit visit([&](QDialog*) {
            page.settingDlg.timeField->setText(QStringLiteral("7:5"));
            page.settingDlg.okButton->click();
        });
        // The click returns only when the dialog has ended, so the visit has to be set up before
        // it.
        page.EditButton(2)->click();
    }
    // No firmware version was reported, so the command has no date.
    EXPECT_EQ(takeAll(), "/TIMR T2 AY XRN100 BM H07 M05 S00|");
    EXPECT_FALSE(page.EditButton(2)->isEnabled());
    EXPECT_EQ(page.entryTexts[2]->text(),
              QStringLiteral(" Time: 07:05:00, Date: daily\n State: Run 100%, Beam: MODULATED"));

    // The acknowledgement enables the entry again; without it the next click on its button would
    // open nothing.
    session.Answer(RequestKind::Timer, "/TIMR T2 AY XRN100 BM H07 M05 S00 ACK");
    {
        CModalVisit visit([&](QDialog*) { page.settingDlg.cancelButton->click(); });
        page.EditButton(2)->click();
    }
    EXPECT_EQ(takeAll(), "");
    EXPECT_TRUE(page.EditButton(2)->isEnabled());

    // The connection is reset while the dialog is open: it ends as by OK, and the edit, made for the
    // link that went, is sent nowhere.
    {
        CModalVisit visit([&](QDialog*) {
            page.settingDlg.timeField->setText(QStringLiteral("8:00"));
            // The error reaches the page while its click handler is still waiting in Edit. Ending
            // the dialog from here is what lets that click return.
            session.Answer(RequestKind::Error, CLaserLink::ConnectionError);
            EXPECT_FALSE(page.settingDlg.isVisible());
        });
        page.EditButton(2)->click();
        EXPECT_TRUE(visit.seen);
    }
    EXPECT_EQ(takeAll(), "");
    EXPECT_EQ(page.Entry(2).time, "H07 M05 S00") << "the laser's entry, without the typed time";
    for (int i = 0; i < CTimerPage::EntryCount; ++i)
        EXPECT_FALSE(page.EditButton(i)->isEnabled()) << i;
}

// The FIXED warning of an edit is still up when the link is reset: the reset ends both, and the
// operator's OK on a warning of the link that went cannot reach the entry or the next connection.
TEST(TimerPageEdit, FixedWarningOpenAtTheLinksResetIsCancelledAndNothingIsSent)
{
    CSessionWithoutLaser session;
    CTimerPage page;
    page.SetSession(&session);
    session.Answer(RequestKind::Timer, "?TIMR T3 AN XOF BM H00 M00 S00 ACK");
    ASSERT_TRUE(page.EditButton(3)->isEnabled());

    // The starting values are the failing ones, so a warning or callback that never runs cannot
    // pass for a good result.
    bool shown = false;
    bool stillOpen = true;
    QWidget* owner = nullptr;
    int beamAfter = -1;
    CModalVisit visit([&](QDialog*) {
        CTimerSettingDlg& dialog = page.settingDlg;
        CLateWarningAnswer warning([&] {
            // The scheduler is cleared as the link goes; a laser then answers the next connection.
            session.Answer(RequestKind::Error, CLaserLink::ConnectionError);
            session.Answer(RequestKind::Remote, "/REMOTE+ ACK");
        });
        // The emit returns only after the warning has closed, so the values read from it below are
        // final.
        dialog.beamList->setCurrentIndex(varno::FixedChoice);
        emit dialog.beamList->activated(varno::FixedChoice);
        shown = warning.shown;
        stillOpen = warning.stillOpen;
        owner = warning.owner;
        beamAfter = dialog.beamList->currentIndex();
    });
    page.EditButton(3)->click();
    ASSERT_TRUE(visit.seen);
    ASSERT_TRUE(shown);
    // Only the address is compared; the pointer is not followed.
    EXPECT_EQ(owner, &page.settingDlg);
    EXPECT_FALSE(stillOpen) << "cancelled with the dialog";
    EXPECT_EQ(beamAfter, varno::ModulatedChoice) << "as after Cancel";
    EXPECT_FALSE(page.settingDlg.isVisible());
    EXPECT_FALSE(page.settingDlg.open);
    EXPECT_EQ(page.Entry(3).beam, "M");
    // rfind with position 0 only matches at the start of the text. Queries for the new connection
    // may be waiting here, but no command that writes a timer.
    for (const std::string& queued : session.Queued(RequestKind::Timer))
        EXPECT_EQ(queued.rfind("/TIMR", 0), std::string::npos) << queued;
}
