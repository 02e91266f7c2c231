/*
 * Drives the date and time dialog, its calendar and its analog clock through real Qt events, but
 * with time under the test's control. The computer's clock is a variable and the timers are held,
 * so seconds pass when a test calls the timer handlers. The time in the field, the value of the
 * dialog, the date in the calendar and the time on the clock face are related but can differ for a
 * while, and the tests fix when each follows the others. Painting is checked by reading single
 * pixels from a grabbed picture.
 */
#include "clock/DateTimeDlg.h"
#include "clock/AnalogClock.h"
#include "clock/Calendar.h"
#include "clock/TypedEdit.h"
#include "widgets/ColorLabel.h"
#include "widgets/WindowTimers.h"

#include "support/ClickReach.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// sendEvent delivers at once, so the effect can be checked on return. The release is sent along
// with the press, as a real key stroke brings both.
void Type(QWidget* field, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
}

// Passes the character code as the key code as well, which agrees with Qt's key values for the
// digits and the colon typed here.
void TypeText(QWidget* field, const QString& text)
{
    for (const QChar c : text)
        Type(field, c.unicode(), QString(c));
}

// Sends just the press, so a click has to take effect on it. The event goes straight to the given
// widget, without looking for a child at that point.
void Click(QWidget* widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

QPoint CentreOf(const varno::GridRect& r)
{
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The dialog as the strip opens it, on a computer clock the test moves by hand and with its timers
// stepped by the test.
class DateTimeDlgTest : public ::testing::Test
{
protected:
    // The clock and the held timers are set up before the value is given and the window shown, so
    // that no real second can slip in.
    void Open(const CDateTime& value)
    {
        dialog.localTime = [this] { return now; };
        dialog.timers->held = true;
        dialog.analogClock->timers->held = true;
        dialog.SetValue(value);
        dialog.show();
    }

    // The order within a second matters: the computer's clock moves first, then the dialog takes
    // the new time, and last the clock face shows what the dialog passed on. Whether the run is
    // still on is asked anew every second, since a tick may end it.
    void Wait(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            now = now + CDateTimeSpan::Seconds(1);
            if (dialog.timers->IsActive(CDateTimeDlg::TimerRun))
                dialog.OnTimer(CDateTimeDlg::TimerRun);
            dialog.analogClock->OnTimer(CAnalogClock::TimerOwn);
        }
    }

    bool Running() const { return dialog.timers->IsActive(CDateTimeDlg::TimerRun); }
    // The time the hands stand at, which can lag behind the dialog's value until the face's own
    // tick or a paint.
    CDateTime Shown() const { return dialog.analogClock->shown; }

    CDateTime now = CDateTime::FromParts(2024, 5, 1, 12, 0, 0);
    CDateTimeDlg dialog;
};

} // namespace

TEST_F(DateTimeDlgTest, OpensOnTheGivenValueAndRunsIntoTheNextDay)
{
    Open(CDateTime::FromParts(2003, 9, 8, 23, 59, 58));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Date / Time"));
    EXPECT_EQ(dialog.timeField->text(), QStringLiteral("23:59:58"));
    EXPECT_EQ(dialog.timers->Interval(CDateTimeDlg::TimerRun), 1000);
    EXPECT_EQ(dialog.calendar->GetDate(), CDateTime::FromParts(2003, 9, 8));
    EXPECT_TRUE(dialog.okButton->isDefault());
    // Every control must be reachable by the mouse at its centre, with nothing lying over it.
    EXPECT_THAT(ControlsCoveredAtCentre(&dialog), testing::IsEmpty());

    // Three seconds from 23:59:58 lead to 00:00:01 of the next day.
    Wait(3);
    EXPECT_EQ(dialog.timeField->text(), QStringLiteral("00:00:01"));
    EXPECT_EQ(dialog.GetValue(), CDateTime::FromParts(2003, 9, 9, 0, 0, 1));
    EXPECT_EQ(Shown(), CDateTime::FromParts(2003, 9, 9, 0, 0, 1));
    EXPECT_EQ(dialog.calendar->month, 9);
    dialog.okButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // While the dialog is open, the value has run on into the 9th, but the calendar's selection
    // has stayed on the 8th. OK joins the date of the calendar to the running time.
    EXPECT_EQ(dialog.GetValue(), CDateTime::FromParts(2003, 9, 8, 0, 0, 1)) << "the calendar's date counts";
}

TEST_F(DateTimeDlgTest, TypedTimeStopsTheRunAndShowsTheReadTime)
{
    const struct
    {
        const char* name;
        const char* typed;
        int hour, minute, second;
    } cases[] = {
        {"short parts", "7:5", 7, 5, 0},
        {"hour 24", "24:00:00", 0, 0, 0},
        {"minute out of range", "12:75", 12, 0, 0},
        {"full", "10:16:23", 10, 16, 23},
    };
    for (const auto& c : cases) {
        // A fresh dialog for each case, because typing ends the run and the next case must start
        // from a running one.
        CDateTimeDlg typedDialog;
        typedDialog.localTime = [this] { return now; };
        typedDialog.timers->held = true;
        typedDialog.analogClock->timers->held = true;
        typedDialog.SetValue(CDateTime::FromParts(2003, 9, 8, 23, 58, 59));
        typedDialog.show();
        // With everything selected the first key replaces the old text, and the rest is appended
        // to it.
        typedDialog.timeField->selectAll();
        TypeText(typedDialog.timeField, QString::fromLatin1(c.typed));
        EXPECT_EQ(typedDialog.timeField->text(), QString::fromLatin1(c.typed)) << c.name;
        // The field keeps the text as typed, while the value holds what was read from it: "12:75"
        // stays in the field and counts as 12:00:00.
        const CDateTime expected = CDateTime::FromParts(2003, 9, 8, c.hour, c.minute, c.second);
        EXPECT_EQ(typedDialog.GetValue(), expected) << c.name;
        EXPECT_FALSE(typedDialog.timers->IsActive(CDateTimeDlg::TimerRun)) << c.name;
        EXPECT_NE(typedDialog.analogClock->shown, expected) << c.name << ": waits for the clock's own tick";
        typedDialog.analogClock->OnTimer(CAnalogClock::TimerOwn);
        EXPECT_EQ(typedDialog.analogClock->shown, expected) << c.name;
    }
}

TEST_F(DateTimeDlgTest, CursorKeyStopsTheTimeAtTheNextTickAndTheCaretStaysPut)
{
    Open(CDateTime::FromParts(2003, 9, 8, 10, 0, 0));
    dialog.timeField->setCursorPosition(4);
    Wait(1);
    EXPECT_EQ(dialog.timeField->cursorPosition(), 4) << "the rewrite keeps the caret";
    // Starts at 6 and goes back by 3, which selects characters 3 to 5 and leaves the caret at 3.
    // Restoring the start alone would turn the selection round.
    dialog.timeField->setSelection(6, -3);
    Wait(1);
    EXPECT_EQ(dialog.timeField->selectionStart(), 3);
    EXPECT_EQ(dialog.timeField->cursorPosition(), 3) << "a backward selection stays backward";
    EXPECT_TRUE(Running());

    // A cursor key leaves the text alone, so it just sets the mark that the next tick looks at.
    Type(dialog.timeField, Qt::Key_Left);
    EXPECT_TRUE(dialog.timeField->typed);
    EXPECT_TRUE(Running()) << "a key that changes no text stops nothing yet";
    Wait(1);
    EXPECT_FALSE(Running());
    // The tick that ends the run still writes its time: two seconds passed before the key, and the
    // third is shown before the time stands still.
    EXPECT_EQ(dialog.timeField->text(), QStringLiteral("10:00:03"));
    // The computer's clock moves on by five seconds here, but neither the value nor the hands may
    // follow.
    Wait(5);
    EXPECT_EQ(dialog.GetValue(), CDateTime::FromParts(2003, 9, 8, 10, 0, 3));
    EXPECT_EQ(Shown(), CDateTime::FromParts(2003, 9, 8, 10, 0, 3));

    // Afterwards the computer's time is taken once and stands still.
    now = CDateTime::FromParts(2007, 12, 24, 18, 30, 0);
    dialog.windowsTimeButton->click();
    // The clock reaches 18:30:02 in this wait; the field must stay at the moment of the click.
    Wait(2);
    EXPECT_EQ(dialog.timeField->text(), QStringLiteral("18:30:00"));
    EXPECT_EQ(dialog.GetValue(), CDateTime::FromParts(2003, 9, 8, 18, 30, 0));
}

TEST_F(DateTimeDlgTest, ComputersDateAndTimeButtonsEachTakeTheirHalf)
{
    Open(CDateTime::FromParts(2003, 9, 8, 23, 58, 59));
    // Date and time both differ from the dialog's value, so a button that took more than its half
    // would be noticed.
    now = CDateTime::FromParts(2007, 12, 24, 10, 16, 23);
    dialog.windowsDateButton->click();
    EXPECT_EQ(dialog.calendar->month, 12);
    EXPECT_EQ(dialog.calendar->year, 2007);
    EXPECT_EQ(dialog.calendar->GetDate(), CDateTime::FromParts(2007, 12, 24));
    EXPECT_EQ(dialog.GetValue(), CDateTime::FromParts(2007, 12, 24, 23, 58, 59));
    EXPECT_EQ(dialog.timeField->text(), QStringLiteral("23:58:59"));

    // Another year this time, so that the time button cannot change the date unseen.
    now = CDateTime::FromParts(2011, 1, 1, 10, 16, 23);
    dialog.windowsTimeButton->click();
    EXPECT_EQ(dialog.timeField->text(), QStringLiteral("10:16:23"));
    EXPECT_EQ(dialog.GetValue(), CDateTime::FromParts(2007, 12, 24, 10, 16, 23));
    EXPECT_EQ(dialog.calendar->GetDate(), CDateTime::FromParts(2007, 12, 24));
    // The face takes over the new value at its own tick, not at the click.
    dialog.analogClock->OnTimer(CAnalogClock::TimerOwn);
    EXPECT_EQ(Shown(), dialog.GetValue());
}

TEST(Calendar, ListsTitleAndSelectionFollowTheShownMonth)
{
    CCalendar calendar(nullptr, 1015);
    calendar.localTime = [] { return CDateTime::FromParts(2004, 2, 29); };
    calendar.resize(311, 190);
    calendar.CreateParts();
    // Without a SetDate the calendar opens on the day its clock gives.
    EXPECT_EQ(calendar.GetDate(), CDateTime::FromParts(2004, 2, 29));
    // The years 2003 to 2050, both included, make 48 entries.
    ASSERT_EQ(calendar.yearList->count(), 48);
    EXPECT_EQ(calendar.yearList->itemText(0), QStringLiteral("2003"));
    EXPECT_EQ(calendar.yearList->itemText(47), QStringLiteral("2050"));
    EXPECT_EQ(calendar.monthList->itemText(9), QStringLiteral("October"));
    EXPECT_EQ(calendar.title->objectName(), QStringLiteral("Kelb"));
    // Laid out from the right edge: 311 - 70 = 241 for the years, then a gap of 10 and 100 for the
    // months give 131, and another gap leaves 121 for the title.
    EXPECT_EQ(calendar.yearList->geometry(), QRect(241, 0, 70, calendar.yearList->height()));
    EXPECT_EQ(calendar.monthList->geometry(), QRect(131, 0, 100, calendar.monthList->height()));
    EXPECT_EQ(calendar.title->geometry(), QRect(0, 1, 121, calendar.monthList->height() - 1));

    calendar.SetDate(CDateTime::FromParts(2003, 10, 15, 12, 0, 0));
    // The picture itself is not used. Grabbing makes the calendar paint, and the title is read
    // after that.
    calendar.grab();
    EXPECT_EQ(calendar.title->Text(), QStringLiteral("Oktober 2003"));
    EXPECT_EQ(calendar.monthList->currentText(), QStringLiteral("October"));

    // Another month keeps the day, or its last day when it has fewer.
    emit calendar.monthList->activated(1);
    // The list counts from 0, so entry 1 is February. The signal is emitted directly, as if the
    // user had picked the entry.
    EXPECT_EQ(calendar.GetDate(), CDateTime::FromParts(2003, 2, 15));
    calendar.SetDate(CDateTime::FromParts(2004, 1, 31));
    emit calendar.monthList->activated(1);
    EXPECT_EQ(calendar.GetDate(), CDateTime::FromParts(2004, 2, 29));
    emit calendar.yearList->activated(0);
    // The day is cut a second time: 31 January became 29 February 2004, and 2003 has no 29th.
    EXPECT_EQ(calendar.GetDate(), CDateTime::FromParts(2003, 2, 28));

    // A year before the first entry of the list is still a valid date: the list then shows no
    // choice, while title and date are right.
    calendar.SetDate(CDateTime::FromParts(2001, 5, 3));
    calendar.grab();
    EXPECT_EQ(calendar.yearList->currentIndex(), -1);
    EXPECT_EQ(calendar.title->Text(), QStringLiteral("May 2001"));
    EXPECT_EQ(calendar.GetDate(), CDateTime::FromParts(2001, 5, 3));
}

TEST(Calendar, OnlyDaysOfTheShownMonthTakeClicksAndShowInGreen)
{
    CCalendar calendar;
    calendar.resize(311, 190);
    calendar.CreateParts();
    calendar.SetDate(CDateTime::FromParts(2003, 10, 15));
    // 1 October 2003 is a Wednesday, so it lies in cell 2, and cells 0 and 1 show the last two
    // days of September. The clicks below up to the weekday row must leave this selection as it
    // is.
    const int selected = calendar.selected;

    Click(&calendar, CentreOf(calendar.grid.dayCells[1]));
    EXPECT_EQ(calendar.selected, selected) << "the grey 30 of September";
    const varno::GridRect first = calendar.grid.dayCells[2];
    // Right lies one past the cell, so right - 1 is the line it shares with its neighbour.
    Click(&calendar, QPoint(first.right - 1, (first.top + first.bottom) / 2));
    EXPECT_EQ(calendar.selected, selected) << "the line between two cells";
    Click(&calendar, CentreOf(calendar.grid.weekdayCells[3]));
    EXPECT_EQ(calendar.selected, selected) << "the weekday row";
    // The outermost pixel inside the frame must already take the click.
    Click(&calendar, QPoint(first.left + 1, first.top + 1));
    EXPECT_EQ(calendar.selected, 2);
    EXPECT_EQ(calendar.GetDate(), CDateTime::FromParts(2003, 10, 1));

    const QImage image = calendar.grab().toImage();
    // Reads the corner just inside the frame, away from the day's number in the middle, so the
    // colour is that of the background.
    EXPECT_EQ(image.pixelColor(first.left + 1, first.top + 1), QColor(0, 180, 0));
    const varno::GridRect other = calendar.grid.dayCells[3];
    EXPECT_EQ(image.pixelColor(other.left + 1, other.top + 1), calendar.palette().color(QPalette::Button));
    EXPECT_EQ(image.pixelColor(first.left, first.top + 2), QColor(Qt::black)) << "cell frame";
}

TEST(AnalogClock, HandsMoveOnAdvanceButASetTimeWaitsForTheOwnTimerOrAPaint)
{
    CAnalogClock clock;
    clock.resize(200, 100);
    clock.timers->held = true;
    clock.StartOwnTimer();
    EXPECT_EQ(clock.timers->Interval(CAnalogClock::TimerOwn), 1000);
    // Taken before any time is set, as the picture to compare with: all hands point up.
    const QImage midnight = clock.grab().toImage();
    EXPECT_EQ(clock.radius, 50);
    EXPECT_EQ(clock.faceRect, QRect(0, 0, 200, 100));

    clock.SetTime(CDateTime::FromParts(2003, 9, 8, 3, 0, 0));
    EXPECT_EQ(clock.shown, CDateTime()) << "nothing moves yet";
    clock.OnTimer(CAnalogClock::TimerOwn);
    EXPECT_EQ(clock.shown, CDateTime::FromParts(2003, 9, 8, 3, 0, 0));
    // Advance moves the hands at once, unlike SetTime, which leaves its time waiting.
    clock.Advance(CDateTimeSpan::Seconds(15));
    EXPECT_EQ(clock.shown, CDateTime::FromParts(2003, 9, 8, 3, 0, 15));

    // At 03:00:15 the grey hour hand points right, the black second hand too.
    clock.SetTime(CDateTime::FromParts(2003, 9, 8, 3, 0, 0));
    const QImage three = clock.grab().toImage();
    EXPECT_FALSE(clock.pendingSet) << "a paint shows the waiting time";
    // The centre is (100, 50), so this point lies ten pixels to the right of it, on the hour hand
    // at three o'clock.
    EXPECT_EQ(three.pixelColor(110, 50), QColor(60, 60, 60));
    EXPECT_EQ(midnight.pixelColor(110, 50), clock.palette().color(QPalette::Window))
        << "nothing there at midnight";
    EXPECT_EQ(three.pixelColor(100, 25), QColor(Qt::black)) << "minute hand up";

    clock.resize(100, 200);
    // The radius is read after a paint, by which time the face has been fitted to the new size.
    clock.grab();
    EXPECT_EQ(clock.radius, 50) << "higher than wide: half the width";
}
