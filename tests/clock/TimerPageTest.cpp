/*
 * Feeds the timer page laser lines through a session that has no laser, then checks the entries,
 * the shown texts, the enabled controls and the commands left waiting. Lines go in through Receive
 * or EventBoxFor, and commands come out through Queued. Entries start disabled; an acknowledged
 * reply fills and enables the entry it names, and sending that entry or losing the connection
 * disables it again. A test that clicks a switch therefore receives a reply for it first.
 */
#include "clock/TimerPage.h"
#include "clock/TimerEventDlg.h"
#include "support/ClickReach.h"
#include "support/ModalVisit.h"
#include "support/SessionWithoutLaser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

namespace {

struct QueuedTimerCommand
{
    // The full line for the laser, such as "/TIMR T2 AN XRN100 BM H10 M16 S23".
    std::string command;
    bool acknowledge;
    // The start of the command up to the entry number, without the values: "/TIMR T2" for the
    // example above.
    std::string echo;
};

// A page wired as the main window wires it: it shows a session's model and sends through it.
class TimerPageTest : public ::testing::Test
{
protected:
    void SetUp() override { page.SetSession(&session); }

    // The line as the scheduler hands it to the timer request; the page handles it before this returns.
    void Receive(const std::string& line) { session.Answer(RequestKind::Timer, line); }

    // A fired timer's box: its text, or empty when no box opened. The box is closed with "Close".
    QString EventBoxFor(const std::string& line)
    {
        // The visit must exist before the line is received: the box opens and closes inside
        // Receive, so its text can only be read in the callback. When no box opens, the callback
        // does not run and the text stays empty.
        QString text;
        CModalVisit visit([&](QDialog* dialog) {
            auto* box = qobject_cast<CTimerEventDlg*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            EXPECT_EQ(box->parentWidget(), nullptr) << "the box has no owner window";
            EXPECT_THAT(ControlsCoveredAtCentre(box), testing::IsEmpty());
            text = box->textLabel->text();
            box->closeButton->click();
        });
        Receive(line);
        return text;
    }

    // Every command the request holds for sending, oldest first.
    std::vector<QueuedTimerCommand> Queued()
    {
        std::vector<QueuedTimerCommand> commands;
        for (const QueuedCommand& entry : session.TakeWaitingCommands(RequestKind::Timer))
            commands.push_back(QueuedTimerCommand{entry.command, entry.acknowledge, entry.echo});
        return commands;
    }

    // Check may give null for an entry without a check box; then the button alone decides. Where
    // there is a box, both must agree, so that one value can stand for the whole entry.
    bool EntryEnabled(int entry) const
    {
        const bool buttonEnabled = page.EditButton(entry)->isEnabled();
        if (const QCheckBox* check = page.Check(entry)) {
            EXPECT_EQ(check->isEnabled(), buttonEnabled) << "entry " << entry;
        }
        return buttonEnabled;
    }

    QString Text(int entry) const { return page.entryTexts[entry]->text(); }

    // Declared before the page and so destroyed after it: the page is still attached to this
    // session when it goes.
    CSessionWithoutLaser session;
    CTimerPage page;
};

} // namespace

TEST_F(TimerPageTest, StartsWithInitialEntriesAndEverythingDisabled)
{
    EXPECT_TRUE(page.isHidden());
    EXPECT_EQ(Text(0), QStringLiteral(" Time: STARTUP, State: OFF\n  Beam: MODULATED"));
    for (int i = 0; i < CTimerPage::EntryCount; ++i) {
        EXPECT_EQ(page.Entry(i).index, i);
        EXPECT_FALSE(EntryEnabled(i));
        EXPECT_EQ(page.entryTexts[i]->property("controlId").toInt(), CTimerPage::TextIds[i]);
        if (i > 0) {
            EXPECT_EQ(Text(i), QStringLiteral(" Time: 00:00:00, Date: daily\n State: OFF, Beam: MODULATED"));
            EXPECT_EQ(page.Check(i)->text(), QStringLiteral("Timer%1").arg(i));
        }
    }
    // The ids do not run with the entry number: entries 1 and 6 are five apart, their ids only
    // two.
    EXPECT_EQ(page.Check(1)->property("controlId").toInt(), 1156);
    EXPECT_EQ(page.Check(6)->property("controlId").toInt(), 1158);
    EXPECT_THAT(ControlsCoveredAtCentre(&page), testing::IsEmpty());
}

TEST_F(TimerPageTest, ReplyFillsItsEntryAndEnablesIt)
{
    // The second reply replaces the first as a whole: it has no date, so D01 N01 Y2000 must not
    // remain in the entry.
    Receive("?TIMR T3 AN XOF BM H00 M00 S00 D01 N01 Y2000 ACK");
    Receive("?TIMR T3 AY XSL BF H06 M30 S00 ACK");
    const varno::TimerEntry& entry = page.Entry(3);
    EXPECT_TRUE(entry.active);
    EXPECT_EQ(entry.state, "SL");
    // -1 stands for a state without a run level; the XRN80 reply below gives 80.
    EXPECT_EQ(entry.level, -1);
    EXPECT_EQ(entry.beam, "F");
    EXPECT_EQ(entry.time, "H06 M30 S00");
    EXPECT_EQ(entry.date, "daily") << "a reply without a date is a daily entry";
    // A reply sets this flag too, not just an edit; sending the entry clears it.
    EXPECT_TRUE(entry.changed);
    EXPECT_EQ(Text(3), QStringLiteral(" Time: 06:30:00, Date: daily\n State: STANDBY, Beam: FIXED"));
    EXPECT_TRUE(page.Check(3)->isChecked());
    EXPECT_TRUE(EntryEnabled(3));
    for (int other : {0, 1, 2, 4, 5, 6})
        EXPECT_FALSE(EntryEnabled(other)) << other;

    Receive("?TIMR T3 AN XRN80 BM H06 M30 S00 D24 N12 Y2007 ACK");
    EXPECT_EQ(Text(3), QStringLiteral(" Time: 06:30:00, Date: 24-12-2007\n State: Run 80%, Beam: MODULATED"));
    EXPECT_FALSE(page.Check(3)->isChecked());
    EXPECT_EQ(page.Entry(3).level, 80);

    Receive("?TIMR T0 AN XRN100 BF H00 M00 S00 ACK");
    EXPECT_EQ(Text(0), QStringLiteral(" Time: STARTUP, State: Run 100%\n  Beam: FIXED"));
    EXPECT_TRUE(EntryEnabled(0));
}

TEST_F(TimerPageTest, LinesThatNameNoEntryChangeNothing)
{
    const std::string lines[] = {
        "?TIMR T3 AY XSL BF H06 M30 S00",     // no ACK
        "?TIMR T7 AY XSL BF H06 M30 S00 ACK", // entry 7
        "ACK ?TIMR T3",                       // no blank after the entry number
    };
    // All entries are checked after each line, not just the one it names, so that a number past
    // the end cannot land on another entry unnoticed.
    for (const std::string& line : lines) {
        Receive(line);
        for (int i = 0; i < CTimerPage::EntryCount; ++i) {
            EXPECT_FALSE(page.Entry(i).changed) << line;
            EXPECT_FALSE(EntryEnabled(i)) << line;
        }
    }
}

TEST_F(TimerPageTest, FiredTimerRaisesItsBox)
{
    EXPECT_EQ(EventBoxFor("!TIMR 4 AY XRN100 BM H10 M16 S23 D08 N09 Y2003 "),
              QStringLiteral("Timer 4 active!"));
    // No number follows, so the event counts as timer 0.
    EXPECT_EQ(EventBoxFor("!TIMR"), QStringLiteral("Timer 0 active!")) << "at the end of the line";
    EXPECT_EQ(EventBoxFor("?TIMR T2 AY XSL BF H06 M30 S00 ACK"), QString()) << "an answer is no event";

    // An event that also reads as a reply does both.
    EXPECT_EQ(EventBoxFor("/TIMR T5 AY XSL BF H06 M30 S00 ACK !TIMR 5 "), QStringLiteral("Timer 5 active!"));
    EXPECT_TRUE(page.Entry(5).active);
    EXPECT_TRUE(EntryEnabled(5));
}

// 3.7 itself still counts as old, 3.71 as new. Once the flag is set, a later report of 1.0 does
// not clear it. After each report a timer line is received before the flag is read.
TEST_F(TimerPageTest, NewFirmwareFromAbove37AndNeverBack)
{
    session.ReportVersion("3.7");
    Receive("?TIMR T1 AY XSL BF H06 M30 S00 ACK");
    EXPECT_FALSE(session.Model().datedTimers);
    session.ReportVersion("3.71");
    Receive("?LEV L050 M ACK");
    EXPECT_TRUE(session.Model().datedTimers);
    session.ReportVersion("1.0");
    Receive("?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK");
    EXPECT_TRUE(session.Model().datedTimers);
}

TEST_F(TimerPageTest, SwitchSendsTheEntryAndWaitsForItsAcknowledgement)
{
    Receive("?TIMR T2 AY XRN100 BM H10 M16 S23 D08 N09 Y2003 ACK");
    ASSERT_TRUE(page.Check(2)->isChecked());
    page.Check(2)->click();
    EXPECT_FALSE(page.Entry(2).active);
    EXPECT_FALSE(page.Entry(2).changed) << "sent";
    EXPECT_FALSE(EntryEnabled(2));
    std::vector<QueuedTimerCommand> queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].command, "/TIMR T2 AN XRN100 BM H10 M16 S23") << "no date before new firmware";
    EXPECT_TRUE(queued[0].acknowledge);
    EXPECT_EQ(queued[0].echo, "/TIMR T2");

    Receive("/TIMR T2 AN XRN100 BM H10 M16 S23 ACK");
    EXPECT_TRUE(EntryEnabled(2)) << "the acknowledgement carries the entry";
    EXPECT_FALSE(page.Check(2)->isChecked());
    EXPECT_EQ(page.Entry(2).date, "daily") << "firmware that keeps no date answers without one";

    // With 3.8 reported the date is sent. The reply has to bring it again, because the answer
    // before had turned the entry's date into "daily".
    session.ReportVersion("3.8");
    Receive("/TIMR T2 AN XRN100 BM H10 M16 S23 D08 N09 Y2003 ACK");
    page.Check(2)->click();
    queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].command, "/TIMR T2 AY XRN100 BM H10 M16 S23 D08 N09 Y2003");
}

TEST_F(TimerPageTest, ResetDisablesEveryEntryAndKeepsTheValues)
{
    // Every entry is filled and enabled first; otherwise finding them disabled after the loss
    // would prove nothing.
    for (int i = 0; i < CTimerPage::EntryCount; ++i)
        Receive("?TIMR T" + std::to_string(i) + " AY XSL BF H06 M30 S00 ACK");
    // The laser is lost: polling stops, and what the programme said no longer stands.
    session.Answer(RequestKind::Error, CLaserLink::ConnectionError);
    for (int i = 0; i < CTimerPage::EntryCount; ++i) {
        EXPECT_FALSE(EntryEnabled(i));
        EXPECT_EQ(page.Entry(i).state, "SL");
    }
    EXPECT_EQ(Text(4), QStringLiteral(" Time: 06:30:00, Date: daily\n State: STANDBY, Beam: FIXED"));
}

TEST_F(TimerPageTest, WithoutSessionNothingIsReadOrSent)
{
    page.SetSession(nullptr);
    Receive("?TIMR T3 AY XSL BF H06 M30 S00 ACK");
    EXPECT_FALSE(page.Entry(3).changed);
    // Called directly with a check box's id: no entry has been enabled here, and a click on a
    // disabled box would not get as far as the page's handler.
    page.OnCommand(CTimerPage::CheckIds[2]);
    EXPECT_TRUE(Queued().empty());
}
