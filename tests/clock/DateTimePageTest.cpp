/*
 * Drives the date/time strip through a fake computer clock and a session with no laser behind it,
 * and checks what the strip shows, what it queues for the laser and what it writes to the message
 * log. The fixture owns the clock, log, session and page; tests feed reply lines in with Receive,
 * let time pass with Wait and collect the outgoing commands with Queued. Time moves only when a
 * test moves it, so results are exact to the second. Setting the clock itself queues a command, so
 * a test has to drain the queue before it can judge what a later step sends.
 */
#include "clock/DateTimePage.h"
#include "clock/Calendar.h"
#include "clock/DateTimeDlg.h"
#include "clock/TypedEdit.h"
#include "widgets/WindowTimers.h"

#include "support/ClickReach.h"
#include "support/SessionWithoutLaser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

// A plain copy of the QueuedCommand fields that the tests compare.
struct Sent
{
    std::string command;
    std::string key;
    bool acknowledge;
    std::string echo;
};

// The message log's lines.
class CTraces : public CLogSink
{
public:
    void AddLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// A strip wired as the main window wires it, on a computer clock the test moves by hand; the
// session's clock moves with it.
class DateTimePageTest : public ::testing::Test
{
protected:
    DateTimePageTest()
    {
        // Captures the fixture, not a value, so each later change to now is what the page reads
        // next.
        page.localTime = [this] { return now; };
        page.timers->held = true;
        page.timers->Start(CDateTimePage::TimerAdvance, 1000);
        page.SetSession(&session);
        page.SetClock(CDateTime::FromParts(2003, 9, 8, 23, 58, 59));
        // The page was built before localTime was replaced, so its last tick came from the real
        // clock. Without this the first Wait would measure the span from the real date to the
        // test's date.
        page.lastTick = now;
        // SetClock above has queued a /DATE command; it is thrown away here so that tests start
        // with an empty queue.
        Queued();
        session.SetLog(&log);
    }

    // The line as the link would hand it to the date/time request, then the strip's turn in the event
    // loop.
    void Receive(const std::string& line)
    {
        session.Answer(RequestKind::DateTime, line);
        QCoreApplication::sendPostedEvents();
    }

    // Moves both clocks by the same amount, then fires a single tick however many seconds passed.
    // The page therefore has to work out the elapsed time from the computer's clock; counting
    // ticks would fail on Wait(61).
    void Wait(int seconds)
    {
        now = now + CDateTimeSpan::Seconds(seconds);
        // The long long factor makes the multiplication 64-bit.
        session.Advance(session.NowMs() + seconds * 1000LL);
        page.OnTimer(CDateTimePage::TimerAdvance);
    }

    // Takes the commands out of the session, so a second call returns only what was queued in
    // between. Some tests call it just to empty the queue.
    std::vector<Sent> Queued()
    {
        std::vector<Sent> commands;
        for (const QueuedCommand& entry : session.TakeWaitingCommands(RequestKind::DateTime))
            commands.push_back(Sent{entry.command, entry.key, entry.acknowledge, entry.echo});
        return commands;
    }

    // Reads the labels and not page.clock, since the two may differ: after midnight the date label
    // still shows the old day.
    QString Shown() const { return page.dateValue->text() + QLatin1Char(' ') + page.timeValue->text(); }

    CDateTime now = CDateTime::FromParts(2024, 5, 1, 12, 0, 0);
    CTraces log;
    std::vector<std::string>& traces = log.lines;
    CSessionWithoutLaser session;
    // Declared last so that it is destroyed first, while the session, log and clock it was given
    // still exist.
    CDateTimePage page;
};

// Answers the clock dialog the moment it opens.
void WhenTheDialogOpens(QWidget* parent, std::function<void(CDateTimeDlg&)> answer)
{
    // Must be called before the click that opens the dialog, because that click does not return
    // until the dialog has closed. The zero timer fires from the dialog's own event loop. With
    // parent as context, the call is dropped should the parent be destroyed first.
    QTimer::singleShot(0, parent, [parent, answer] {
        auto* dialog = parent->findChild<CDateTimeDlg*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isModal());
        dialog->timers->held = true;
        answer(*dialog);
    });
}

} // namespace

TEST(DateTimePage, StartsFromTheComputersClockAndRunsEverySecond)
{
    // Built without the fixture, which would replace the time source and the timer that are
    // checked here.
    CDateTimePage page;
    const CDateTime started = page.clock;
    EXPECT_TRUE(started.IsValid());
    EXPECT_EQ(page.lastTick, started);
    EXPECT_TRUE(page.timers->IsActive(CDateTimePage::TimerAdvance));
    EXPECT_EQ(page.timers->Interval(CDateTimePage::TimerAdvance), 1000);
    // The date depends on the day the test runs, so only the length of yyyy/mm/dd is checked.
    EXPECT_EQ(page.dateValue->text().size(), 10);
    EXPECT_EQ(page.timeValue->text(), page.timeText);
    EXPECT_EQ(page.Session(), nullptr);
    EXPECT_EQ(page.clockButton->text(), QStringLiteral("Clock"));
    EXPECT_THAT(ControlsCoveredAtCentre(&page), testing::IsEmpty());
}

TEST_F(DateTimePageTest, AdvancesAlongAWakeUpOnceTheComputersSecondHasChanged)
{
    const QString before = Shown();
    page.AdvanceAlong(); // the same second: nothing to show, the own timer keeps its pace
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(page.timers->Interval(CDateTimePage::TimerAdvance), 1000);

    // Moves the clock directly instead of through Wait, so no timer tick occurs and the new second
    // can only come from AdvanceAlong.
    now = now + CDateTimeSpan::Seconds(1);
    page.AdvanceAlong();
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 23:59:00"));
    // The next wake-up along normally comes first; the own timer is the fallback.
    EXPECT_EQ(page.timers->Interval(CDateTimePage::TimerAdvance), 1000 + CDateTimePage::AlongMarginMs);

    // No more wake-ups along (the laser is no longer polled): the strip runs on its own again.
    Wait(1);
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 23:59:01"));
    // The tick that Wait fired puts the interval back to 1000, removing the margin AdvanceAlong
    // had added.
    EXPECT_EQ(page.timers->Interval(CDateTimePage::TimerAdvance), 1000);
}

// Counts the events of one type a widget gets.
class CEventCount : public QObject
{
public:
    CEventCount(QObject* watched, QEvent::Type type) : type(type) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == type ? 1 : 0;
        // Returning false lets the event travel on to the widget, so counting does not change its
        // behaviour.
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

TEST_F(DateTimePageTest, ASecondOnTheStripIsRepaintedWithoutLayingTheStripOutAgain)
{
    page.show();
    // Showing settles over two rounds (the button lays itself out again once polished).
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
    // Created only after the strip has settled, so the layout requests caused by showing it are
    // not counted.
    const CEventCount layoutRequests(&page, QEvent::LayoutRequest);
    Wait(1);
    // Delivers whatever the tick posted. Without this a layout request could still be waiting and
    // the count of 0 would prove nothing.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 23:59:00"));
    EXPECT_EQ(layoutRequests.count, 0) << "each one is a posted event and another wake-up";
}

// A set-date acknowledgement leaves the clock alone even when it names another date, and only
// queues the time. A time reply without H is still accepted: "TIME M30 S15" gives 00:00:15, with
// hour and minute both 0.
TEST_F(DateTimePageTest, RepliesChangeDateOrTimeByTheFirstRuleThatApplies)
{
    const struct
    {
        const char* name;
        const char* line;
        const char* shown;
        const char* queued; // the set-time command that follows an acknowledged date, or ""
    } cases[] = {
        {"date reply", "DATE D24 M12 Y2007 ACK", "2007/12/24 23:58:59", ""},
        {"time reply", "TIME H10 M16 S23 ACK", "2003/09/08 10:16:23", ""},
        {"date and time in one line change only the date", "DATE D24 M12 Y2007 TIME H10 M16 S23 ACK",
         "2007/12/24 23:58:59", ""},
        {"set-date acknowledgement sends the time", "/DATE 24 12 2007 ACK", "2003/09/08 23:58:59",
         "/TIME 23 58 59"},
        {"set-time acknowledgement", "/TIME 10 16 23 ACK", "2003/09/08 23:58:59", ""},
        {"single-digit day", "DATE D8 M10 Y2003 ACK", "2003/10/08 23:58:59", ""},
        {"time without H", "TIME M30 S15 ACK", "2003/09/08 00:00:15", ""},
        {"year below 1000", "DATE D01 M02 Y999 ACK", "0999/02/01 23:58:59", ""},
    };
    for (const auto& c : cases) {
        page.SetClock(CDateTime::FromParts(2003, 9, 8, 23, 58, 59));
        // Drops the /DATE command that SetClock has just queued, leaving only what the reply
        // causes.
        Queued();
        Receive(c.line);
        EXPECT_EQ(Shown(), QString::fromLatin1(c.shown)) << c.name;
        // The page keeps the shown texts in its own strings as well; they must agree with the
        // labels.
        EXPECT_EQ(page.dateText + QLatin1Char(' ') + page.timeText, QString::fromLatin1(c.shown)) << c.name;
        const std::vector<Sent> sent = Queued();
        if (*c.queued == '\0') {
            EXPECT_TRUE(sent.empty()) << c.name;
            continue;
        }
        // An assertion that stops the test, because sent[0] is read next.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].command, c.queued) << c.name;
        EXPECT_EQ(sent[0].key, "/TIME") << c.name;
        EXPECT_TRUE(sent[0].acknowledge) << c.name;
        EXPECT_EQ(sent[0].echo, "/TIME") << c.name;
    }
    EXPECT_TRUE(traces.empty());
}

// A reply that is no date or time of day never reaches the clock: the last good value stays, shown
// and used for the next set command, and the message log names the line.
TEST_F(DateTimePageTest, InvalidDateOrTimeKeepsTheLastValidValueAndIsTraced)
{
    const struct
    {
        const char* name;
        const char* line;
        const char* trace;
    } cases[] = {
        {"month 0", "DATE D08 M00 Y2003 ACK", "Invalid date ignored:DATE D08 M00 Y2003 ACK!"},
        {"day 31 of September", "DATE D31 M09 Y2003 ACK", "Invalid date ignored:DATE D31 M09 Y2003 ACK!"},
        {"29 February of a common year", "DATE D29 M02 Y2003 ACK",
         "Invalid date ignored:DATE D29 M02 Y2003 ACK!"},
        {"year 0", "DATE D08 M09 Y0000 ACK", "Invalid date ignored:DATE D08 M09 Y0000 ACK!"},
        {"no year at all", "DATE D08 M09 ACK", "Invalid date ignored:DATE D08 M09 ACK!"},
        {"hour 25", "TIME H25 M00 S00 ACK", "Invalid time ignored:TIME H25 M00 S00 ACK!"},
        {"hour 24", "TIME H24 M00 S00 ACK", "Invalid time ignored:TIME H24 M00 S00 ACK!"},
        {"negative minute", "TIME H12 M-1 S00 ACK", "Invalid time ignored:TIME H12 M-1 S00 ACK!"},
    };
    // The clock is not reset between cases: a bad value that got through would also show in the
    // cases after it.
    for (const auto& c : cases) {
        traces.clear();
        Receive(c.line);
        EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 23:58:59")) << c.name;
        EXPECT_EQ(page.clock, CDateTime::FromParts(2003, 9, 8, 23, 58, 59)) << c.name;
        // Compares the whole list, so exactly one line per rejected reply is required.
        EXPECT_EQ(traces, std::vector<std::string>{c.trace}) << c.name;
    }
    Wait(2);
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 23:59:01")) << "the clock still runs";
    Receive("/DATE 08 09 2003 ACK");
    const std::vector<Sent> sent = Queued();
    ASSERT_EQ(sent.size(), 1u);
    // 23:58:59 plus the two seconds waited, not a value from any rejected line.
    EXPECT_EQ(sent[0].command, "/TIME 23 59 01");
}

TEST_F(DateTimePageTest, MidnightCarriesTheTimeIntoTheNewDayWhileTheDateTextWaits)
{
    Wait(1);
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 23:59:00"));
    Wait(61);
    // 61 seconds after 23:59:00 is 00:00:01 on the 9th. The clock has the new day, while the date
    // label stays on the 8th until a date reply arrives.
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 00:00:01"));
    EXPECT_EQ(page.clock, CDateTime::FromParts(2003, 9, 9, 0, 0, 1));
    // The next time reply keeps the clock's new date; only a date reply shows it.
    Receive("TIME H00 M00 S05 ACK");
    EXPECT_EQ(page.clock, CDateTime::FromParts(2003, 9, 9, 0, 0, 5));
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 00:00:05"));
    Receive("DATE D09 M09 Y2003 ACK");
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/09 00:00:05"));
    EXPECT_TRUE(Queued().empty()) << "the strip never asks the laser by itself";
}

// Setting shows the chosen value at once but queues only /DATE; /TIME follows on the
// acknowledgement and carries the time of that moment, so 01:02:03 goes out as 01:02:05 after two
// seconds. The label pads the year 999 with a zero, the command with a blank.
TEST_F(DateTimePageTest, SettingSendsTheDateAndTheTimeOnlyOnceTheDateIsTaken)
{
    const struct
    {
        const char* name;
        CDateTime chosen;
        const char* setDate;
        const char* shown;
        const char* setTimeTwoSecondsLater;
    } cases[] = {
        {"ordinary", CDateTime::FromParts(2003, 9, 8, 23, 58, 59), "/DATE 08 09 2003", "2003/09/08 23:58:59",
         "/TIME 23 59 01"},
        {"year below 1000 padded with blanks", CDateTime::FromParts(999, 12, 31, 1, 2, 3), "/DATE 31 12  999",
         "0999/12/31 01:02:03", "/TIME 01 02 05"},
    };
    for (const auto& c : cases) {
        page.SetClock(c.chosen);
        EXPECT_EQ(Shown(), QString::fromLatin1(c.shown)) << c.name;
        // Taken as the scheduler takes them: only from a request that was set to hand them out.
        std::vector<Sent> sent = Queued();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].command, c.setDate) << c.name;
        EXPECT_EQ(sent[0].key, "/DATE") << c.name;
        EXPECT_TRUE(sent[0].acknowledge) << c.name;
        EXPECT_EQ(sent[0].echo, "/DATE") << c.name;

        // The time goes out as the strip shows it when the laser takes the date.
        Wait(2);
        Receive(std::string(c.setDate) + " ACK");
        sent = Queued();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].command, c.setTimeTwoSecondsLater) << c.name;
    }
    page.SetClock(CDateTime::Invalid());
    EXPECT_TRUE(Queued().empty());
    // An invalid value changes nothing, so this is still the last case's 01:02:03 plus the two
    // seconds waited.
    EXPECT_EQ(Shown(), QStringLiteral("0999/12/31 01:02:05"));
}

TEST_F(DateTimePageTest, WithoutSessionTheDialogsValueIsShownButNothingIsRead)
{
    page.SetSession(nullptr);
    page.SetClock(CDateTime::FromParts(2010, 1, 2, 3, 4, 5));
    EXPECT_EQ(Shown(), QStringLiteral("2010/01/02 03:04:05"));
    // The line goes to the session, which the page no longer listens to, so the shown date stays.
    Receive("DATE D24 M12 Y2007 ACK");
    EXPECT_EQ(Shown(), QStringLiteral("2010/01/02 03:04:05"));
    EXPECT_TRUE(Queued().empty());
}

TEST_F(DateTimePageTest, ClockButtonSetsTheChosenValueOnOkAndNothingOnCancel)
{
    WhenTheDialogOpens(&page, [](CDateTimeDlg& dialog) {
        EXPECT_EQ(dialog.GetValue(), CDateTime::FromParts(2003, 9, 8, 23, 58, 59));
        // Both fields are changed before cancelling, so the test shows that edits are discarded
        // and not merely that nothing was edited.
        dialog.calendar->SetDate(CDateTime::FromParts(2007, 12, 24));
        dialog.timeField->setText(QStringLiteral("10:16:23"));
        dialog.cancelButton->click();
    });
    page.clockButton->click();
    EXPECT_EQ(Shown(), QStringLiteral("2003/09/08 23:58:59"));
    EXPECT_TRUE(Queued().empty());

    WhenTheDialogOpens(&page, [](CDateTimeDlg& dialog) {
        dialog.calendar->SetDate(CDateTime::FromParts(2007, 12, 24));
        dialog.timeField->setText(QStringLiteral("10:16:23"));
        dialog.okButton->click();
    });
    page.clockButton->click();
    EXPECT_EQ(Shown(), QStringLiteral("2007/12/24 10:16:23"));
    const std::vector<Sent> sent = Queued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, "/DATE 24 12 2007");
    // A dialog left over from the first click would also be the one findChild could return for the
    // second.
    EXPECT_EQ(page.findChild<CDateTimeDlg*>(), nullptr) << "the dialog lives only while it is open";
}
