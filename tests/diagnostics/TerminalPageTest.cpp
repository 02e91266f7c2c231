// The terminal page against the simulated laser over a pseudo-terminal, its timers held and stepped
// by calling OnTimer; after each step the test waits until the laser has read and answered.
#include "diagnostics/TerminalPage.h"
#include "audit/AuditTrail.h"
#include "widgets/WindowTimers.h"

#include "support/ClickReach.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolTip>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QStringList Lines(const QListWidget* list)
{
    QStringList lines;
    for (int row = 0; row < list->count(); ++row)
        lines << list->item(row)->text();
    return lines;
}

// Entries come back in the box's own order, unsorted here, so a comparison with the result also
// checks the sorting.
QStringList History(const QComboBox* box)
{
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    return entries;
}

// The focus the window gives back when it is active again.
bool FieldHasFocus(const QWidget& window, const QComboBox* field)
{
    // focusWidget() gives the child that would take the keyboard even while the window is not
    // active, which an unshown test window is not. The field is an editable combo box, so the
    // focus may be on the box itself or on the line edit inside it, and both count.
    const QWidget* focus = window.focusWidget();
    return focus == field || (focus && field->isAncestorOf(focus));
}

// Members are destroyed in reverse order, so the host and the page it owns go before the simulated
// laser. Keep laser declared first, or the page would be torn down with its far end already gone.
class TerminalPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on with
        // page still null.
        ASSERT_TRUE(laser.ok);
        // A dialog whose default button would take an Enter that the page let through.
        auto* defaultButton = new QPushButton(QStringLiteral("OK"), &host);
        defaultButton->setDefault(true);
        // An Enter that got past the page would accept the dialog, and host.result() would no
        // longer be Rejected. The first test reads that value.
        QObject::connect(defaultButton, &QPushButton::clicked, &host, &QDialog::accept);
        // The host is the parent and deletes the page, so the tests must not.
        page = new CTerminalPage(&host);
        page->timers->held = true;
        page->resize(400, 300);
    }

    // The operator types a line into the command field and presses Enter.
    void Type(const QString& text)
    {
        // Setting the text from code replaces what is in the field and does not go through the key
        // handling, so text that could not be typed can be put in as well.
        page->commandBox->setEditText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers to the line edit at once and leaves ownership with the caller, so the
        // event may live on the stack and the window needs no focus. When Type returns, the page
        // has handled the Enter, but no timer has run yet.
        QApplication::sendEvent(page->commandBox->lineEdit(), &press);
    }

    // One step of whichever of the page's timers run, then until the laser has answered.
    void Step()
    {
        // The send timer goes before the service timer. The stream test uses the same order by
        // hand when it expects a typed line at the far end after one call of each.
        for (int id : {CTerminalPage::TimerSend, CTerminalPage::TimerService}) {
            // Held timers still record whether the page started them. A timer the page has stopped
            // must be skipped, or a single Enter could be handled for sending again on later
            // steps.
            if (page->timers->IsActive(id))
                page->OnTimer(id);
        }
        // Without this wait the next tick could come before the reply, and the number of steps a
        // test needs would depend on the machine. The outcome is not checked here: after a timeout
        // the step simply ends, and the caller's own expectation has to fail.
        WaitUntil([&] {
            return static_cast<long long>(laser.Received().size()) >= page->terminal.Link().bytesWritten &&
                   laser.port.IsQuiet();
        });
    }

    // The condition is tested before each step, so one that already holds costs no step, and once
    // more after the last, so the result of step maxSteps still counts. A condition that stays
    // false runs exactly maxSteps steps, which tests use to let time pass when nothing is
    // expected.
    bool StepUntil(const std::function<bool()>& condition, int maxSteps = 100)
    {
        for (int i = 0; i < maxSteps && !condition(); ++i)
            Step();
        return condition();
    }

    CRecordedLaser laser;
    QDialog host;
    CTerminalPage* page = nullptr;
};

} // namespace

TEST_F(TerminalPage, TypedStatGoesOutAsTypedAndItsAnswerShows)
{
    page->Connect(laser.port.SlavePath());
    ASSERT_TRUE(page->IsConnected());
    EXPECT_EQ(page->timers->Interval(CTerminalPage::TimerService), 100);

    Type(QStringLiteral("?STAT"));
    EXPECT_EQ(host.result(), QDialog::Rejected) << "Enter stays with the page";
    EXPECT_EQ(page->commandText, QStringLiteral("?STAT"));
    EXPECT_TRUE(page->timers->IsActive(CTerminalPage::TimerSend));
    EXPECT_EQ(page->timers->Interval(CTerminalPage::TimerSend), 100);
    ASSERT_TRUE(StepUntil([&] { return page->outputList->count() > 0; }));
    EXPECT_FALSE(page->timers->IsActive(CTerminalPage::TimerSend)) << "one send per Enter";
    EXPECT_EQ(laser.Received(), "?STAT\r") << "no checksum, nothing else";
    EXPECT_TRUE(page->outputList->item(0)->text().startsWith(QStringLiteral("?STAT MDOF")));
    EXPECT_TRUE(page->outputList->item(0)->text().endsWith(QStringLiteral(" ACK")));
    EXPECT_EQ(page->outputList->currentRow(), 0) << "the last line is selected";
    EXPECT_TRUE(page->commandBox->isEnabled());
    EXPECT_TRUE(FieldHasFocus(host, page->commandBox));
    // The sent text stays in the field but selected, so the next key typed overwrites it while a
    // second Enter can repeat it.
    EXPECT_EQ(page->commandBox->lineEdit()->selectedText(), QStringLiteral("?STAT")) << "typing replaces it";

    // Two answers one after the other are two lines.
    Type(QStringLiteral("?LEV"));
    ASSERT_TRUE(StepUntil([&] { return page->outputList->count() == 2; }));
    EXPECT_TRUE(page->outputList->item(1)->text().startsWith(QStringLiteral("?LEV L")));
    EXPECT_EQ(page->outputList->currentRow(), 1);
    EXPECT_EQ(page->outputList->selectedItems().size(), 1) << "only the last line is selected";
}

TEST_F(TerminalPage, HistoryKeepsOneEntryPerTextSortedWithoutPrefixes)
{
    // The rows run in order on one page, so each history builds on the rows before it. "?ST" adds
    // nothing because the entry "?STAT" begins with it, and "?stat" matches that entry regardless
    // of case. "?STATUS" is longer than the entry, so it is added and "?STAT" stays. Empty text
    // adds nothing.
    const struct
    {
        const char* typed;
        QStringList history;
    } steps[] = {
        {"?STAT", {"?STAT"}},
        {"?STAT", {"?STAT"}},
        {"?ST", {"?STAT"}},
        {"?stat", {"?STAT"}},
        {"!RUN 5", {"!RUN 5", "?STAT"}},
        {"?BL", {"!RUN 5", "?BL", "?STAT"}},
        {"?STATUS", {"!RUN 5", "?BL", "?STAT", "?STATUS"}},
        {"", {"!RUN 5", "?BL", "?STAT", "?STATUS"}},
    };
    // Enter with the link closed: the history grows all the same.
    for (const auto& step : steps) {
        Type(QString::fromLatin1(step.typed));
        EXPECT_EQ(History(page->commandBox), step.history) << step.typed;
        // For "?stat" this checks that the field is not changed to the spelling of the matching
        // entry "?STAT".
        EXPECT_EQ(page->commandBox->currentText(), QString::fromLatin1(step.typed))
            << "the field keeps the text";
    }
}

// A line typed while no port is open, or left waiting when the port closed, never reaches a laser
// on a later connection.
TEST_F(TerminalPage, NothingTypedGoesOutOnALaterConnection)
{
    Type(QStringLiteral("!RUN 100"));
    EXPECT_FALSE(page->timers->IsActive(CTerminalPage::TimerSend)) << "Enter while closed";
    page->Connect(laser.port.SlavePath());
    ASSERT_TRUE(page->IsConnected());

    // The line is now waiting for the send timer. No step runs before Disconnect, so this is the
    // case of a command caught between Enter and sending.
    Type(QStringLiteral("!RUN 50"));
    page->Disconnect();
    EXPECT_FALSE(page->IsConnected());
    EXPECT_FALSE(page->terminal.IsOpen());
    EXPECT_TRUE(page->timers->IsActive(CTerminalPage::TimerService)) << "finds the link closed";
    page->Connect(laser.port.SlavePath());
    // An absence cannot be waited for, so a fixed number of steps gives a leftover line the chance
    // to go out before the laser's input is checked.
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(laser.Received(), "");
}

TEST_F(TerminalPage, SecondEnterBeforeTheSendStepLosesNoCommand)
{
    page->Connect(laser.port.SlavePath());
    Type(QStringLiteral("?STAT"));
    // The send timer has not run since the first Enter, so both commands are pending together.
    // They must go out in the order typed, each with its own carriage return.
    Type(QStringLiteral("?LEV"));
    ASSERT_TRUE(StepUntil([&] { return page->outputList->count() == 2; }));
    EXPECT_EQ(laser.Received(), "?STAT\r?LEV\r");
}

TEST_F(TerminalPage, CrLfLaserShowsAnEmptyLineBeforeEveryLaterReply)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.crlf = true; });
    page->Connect(laser.port.SlavePath());
    for (const char* command : {"?STAT", "?LEV"}) {
        const int before = page->outputList->count();
        Type(QString::fromLatin1(command));
        // The first reply brings the count from 0 to 1. The second brings the left-over line feed
        // along with it, so the count goes from 1 to 3, which is why the test asks for more lines
        // than before and not for a fixed number.
        ASSERT_TRUE(StepUntil([&] { return page->outputList->count() > before; }));
        // The line feed arrives with the next reply: nothing is waiting before then.
        StepUntil([] { return false; }, 3);
    }
    const QStringList lines = Lines(page->outputList);
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("?STAT ")));
    // The carriage return has already closed the first reply, so the line feed after it closes a
    // line with nothing in it. The line feed of the second reply is still unread, which makes
    // three lines and not four.
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("?LEV ")));
}

TEST_F(TerminalPage, ConnectionErrorOfASilentLaserIsNotShown)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    page->Connect(laser.port.SlavePath());
    // The ticks are called directly, since a silent laser gives no answer to wait for. One more
    // than twice WaitSteps takes the link beyond two full waits.
    for (int i = 0; i < 2 * CLaserLink::WaitSteps + 1; ++i)
        page->OnTimer(CTerminalPage::TimerService);
    EXPECT_EQ(page->outputList->count(), 0);
    EXPECT_TRUE(page->IsConnected()) << "the page keeps its line";
}

TEST_F(TerminalPage, UnpluggedAdapterLeavesThePageNotConnected)
{
    page->Connect(laser.port.SlavePath());
    ASSERT_TRUE(page->IsConnected());
    laser.port.Stop(); // the far end goes away: the line hangs up
    // The hang-up need not be noticed on the first tick, so up to ten are allowed and the loop
    // ends as soon as the page reports the loss.
    for (int i = 0; i < 10 && page->IsConnected(); ++i)
        page->OnTimer(CTerminalPage::TimerService);
    EXPECT_FALSE(page->IsConnected()) << "the window would still say \"Terminal online\"";
    EXPECT_FALSE(page->terminal.IsOpen()) << "nothing typed goes into a dead line";
    EXPECT_EQ(page->outputList->count(), 0);

    ASSERT_TRUE(laser.port.Start());
    // The path is asked for again after the restart, because a new pseudo-terminal may have
    // another name.
    page->Connect(laser.port.SlavePath());
    EXPECT_TRUE(page->IsConnected()) << "choosing the port again connects";
}

TEST_F(TerminalPage, PortInUseByAnotherLinkDoesNotConnect)
{
    CLaserLink other;
    // The other link belongs to the same process, so the refusal has to cover a port held by this
    // program itself and not just by another one.
    ASSERT_TRUE(other.Open(laser.port.SlavePath()));
    page->Connect(laser.port.SlavePath());
    EXPECT_FALSE(page->IsConnected());
    other.Close();
    page->Connect(laser.port.SlavePath());
    EXPECT_TRUE(page->IsConnected());
    page->Connect("varno-test-no-such-port");
    EXPECT_FALSE(page->IsConnected());
    EXPECT_FALSE(page->terminal.IsOpen()) << "the previous port was closed first";
}

TEST_F(TerminalPage, OutputRules)
{
    // openLine holds the last line together with its terminator, if it has one. Without a
    // terminator the next text is joined to that row: "abc" followed by "def\nghi" gives "abcdef"
    // and leaves "ghi" open. With one, the next text starts a new row, as "first\n" and "second\n"
    // show.
    const struct
    {
        const char* name;
        std::vector<QString> appended;
        QStringList lines;
        QString openLine;
    } cases[] = {
        {"tab is four blanks", {QStringLiteral("a\tb\n")}, {"a    b"}, QStringLiteral("a    b\n")},
        {"open line continued",
         {QStringLiteral("abc"), QStringLiteral("def\nghi")},
         {"abcdef", "ghi"},
         QStringLiteral("ghi")},
        {"carriage return ends a line",
         {QStringLiteral("one\rtwo\r")},
         {"one", "two"},
         QStringLiteral("two\r")},
        {"CR LF inside one text", {QStringLiteral("x\r\ny\n")}, {"x", "", "y"}, QStringLiteral("y\n")},
        {"closed line stays closed",
         {QStringLiteral("first\n"), QStringLiteral("second\n")},
         {"first", "second"},
         QStringLiteral("second\n")},
    };
    for (const auto& c : cases) {
        // A new page for each case keeps an open line of one case from being continued by the
        // next.
        CTerminalPage fresh;
        for (const QString& text : c.appended)
            fresh.AppendOutput(text);
        EXPECT_EQ(Lines(fresh.outputList), c.lines) << c.name;
        EXPECT_EQ(fresh.openLine, c.openLine) << c.name;
        EXPECT_EQ(fresh.outputList->currentRow(), fresh.outputList->count() - 1) << c.name;
    }
}

TEST_F(TerminalPage, HundredAndFirstLinePushesOutTheFirstAndTheWidestSetsTheExtent)
{
    page->AppendOutput(QString(200, QLatin1Char('W')) + QLatin1Char('\n'));
    const int wide = page->horizontalExtent;
    EXPECT_GE(wide, page->outputList->fontMetrics().horizontalAdvance(QString(200, QLatin1Char('W'))));
    // The wide line is already in the list, so i runs from 1 to 99 and fills it to exactly 100
    // rows with nothing pushed out. The next append is the one that removes the wide line.
    for (int i = 1; i < CTerminalPage::MaxLines; ++i)
        page->AppendOutput(QStringLiteral("line %1\n").arg(i));
    ASSERT_EQ(page->outputList->count(), 100);
    EXPECT_EQ(page->horizontalExtent, wide);

    page->AppendOutput(QStringLiteral("line 100\n"));
    ASSERT_EQ(page->outputList->count(), 100);
    EXPECT_EQ(page->outputList->item(0)->text(), QStringLiteral("line 1"));
    EXPECT_EQ(page->outputList->item(99)->text(), QStringLiteral("line 100"));
    // The extent has to shrink again, so it must be worked out from the rows that remain and not
    // kept as a running maximum. The longest of these has 8 characters against 200, and a quarter
    // leaves room for margins.
    EXPECT_LT(page->horizontalExtent, wide / 4) << "the wide line left with the first";

    // The list scrolls as far as the widest line reaches.
    page->AppendOutput(QString(150, QLatin1Char('M')) + QLatin1Char('\n'));
    // The scroll range is set when the list is laid out, so the window must be shown and its
    // events handled before the bar is read.
    host.show();
    QApplication::processEvents();
    QScrollBar* bar = page->outputList->horizontalScrollBar();
    // A scroll bar's maximum is the content width less the visible width, so the sum gives the
    // content width back. This holds just for content wider than the view, hence 150 wide letters
    // on a page of 400 pixels: for a line that fits, the maximum would be 0.
    EXPECT_EQ(bar->maximum() + page->outputList->viewport()->width(), page->horizontalExtent);
}

TEST_F(TerminalPage, OutputUsesTheFixedPitchFont)
{
    const QFontMetrics metrics(page->outputList->font());
    // In a proportional font "i" is narrower than "W", so equal advances show a fixed pitch
    // whatever family the system supplied. The family is printed on failure.
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << QFontInfo(page->outputList->font()).family().toStdString();
    EXPECT_EQ(page->outputList->font().pointSize(), 9);
}

TEST_F(TerminalPage, EveryControlTakesAClickAtItsCentre)
{
    host.show();
    EXPECT_THAT(ControlsCoveredAtCentre(page), testing::IsEmpty());
}

namespace {

// A laser that streams lines as fast as the line carries them: the test writes them into the far end
// of a pseudo-terminal.
class TerminalStream : public TerminalPage
{
protected:
    // count lines "line NNNN" from first on, then one service tick once they have all arrived.
    void StreamAndTick(int first, int count)
    {
        std::string bytes;
        for (int i = first; i < first + count; ++i)
            bytes += QStringLiteral("line %1\r").arg(i, 4, 10, QLatin1Char('0')).toStdString();
        peer.Write(bytes);
        // The whole batch must be waiting before the tick, or a test could not tell a line left
        // behind from one that had not arrived. A failure here returns from this helper alone, and
        // the calling test goes on.
        ASSERT_TRUE(WaitUntil(
            [&] { return page->terminal.Link().port.BytesWaiting() >= static_cast<int>(bytes.size()); }));
        page->OnTimer(CTerminalPage::TimerService);
    }

    // This is what the page received, taken from the transcript without typed lines and notes. In
    // the tests with the simulated laser, laser.Received() is the opposite direction.
    QStringList Received() const
    {
        QStringList lines;
        for (const TerminalLine& line : page->terminal.Transcript()) {
            if (line.kind == TerminalLine::Kind::Received)
                lines << QString::fromStdString(line.text);
        }
        return lines;
    }

    // The page is connected to this pair and not to the inherited simulated laser, so the tests
    // write the laser's part themselves.
    CPtyPair peer;
};

class CLogLines : public CLogSink
{
public:
    void AddLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

} // namespace

// One line a tick: a laser sending 50 lines a second lost four of five, and the display ran ever
// further behind.
TEST_F(TerminalStream, EveryWaitingLineShowsInTheSameTick)
{
    ASSERT_TRUE(peer.IsValid());
    page->Connect(peer.SlavePath());
    ASSERT_TRUE(page->IsConnected());
    for (int tick = 0; tick < 10; ++tick) {
        StreamAndTick(tick * 150, 150);
        // The exact count after each tick shows that no line was left for a later one: 150 after
        // the first, 300 after the second, 1500 after the tenth.
        ASSERT_EQ(page->terminal.Transcript().size(), static_cast<size_t>((tick + 1) * 150))
            << "tick " << tick;
        EXPECT_EQ(page->outputList->item(page->outputList->count() - 1)->text(),
                  QStringLiteral("line %1").arg((tick + 1) * 150 - 1, 4, 10, QLatin1Char('0')));
    }
    const QStringList received = Received();
    for (int i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0')))
            << "in order, none lost";
    EXPECT_EQ(page->outputList->count(), CTerminalPage::MaxLines);
    EXPECT_EQ(page->outputList->item(0)->text(), QStringLiteral("line 1400"));
    for (int row = 0; row < page->outputList->count(); ++row)
        EXPECT_FALSE(page->outputList->item(row)->text().contains(QStringLiteral("dropped")));

    // A reply to a typed command, sent in the middle of the stream, shows at once.
    Type(QStringLiteral("?STAT"));
    // Step() is no use here: it waits for the simulated laser to receive what the page wrote, but
    // these bytes go to peer.
    page->OnTimer(CTerminalPage::TimerSend);
    page->OnTimer(CTerminalPage::TimerService);
    EXPECT_EQ(peer.ReadFor(std::chrono::seconds(2), "\r"), "?STAT\r");
    // The reply goes in ahead of the batch. The wait inside StreamAndTick counts just the bytes of
    // the batch, but the reply is first in line, so the tick reads it in any case.
    peer.Write("?STAT MDOF ACK\r");
    StreamAndTick(1500, 100);
    EXPECT_TRUE(Received().contains(QStringLiteral("?STAT MDOF ACK")));
}

// Should the link's queue ever overflow (a burst fed in one piece), the list says how many went.
TEST_F(TerminalStream, LinesTheLinkDroppedAreSaidInTheList)
{
    ASSERT_TRUE(peer.IsValid());
    page->Connect(peer.SlavePath());
    std::string burst;
    for (int i = 0; i < 1500; ++i)
        burst += "burst " + std::to_string(i) + "\r";
    // Feed hands the bytes to the link without the port, so all 1500 lines reach its queue before
    // a tick can take any out.
    page->terminal.Link().Feed(burst.data(), static_cast<int>(burst.size()));
    page->OnTimer(CTerminalPage::TimerService);
    ASSERT_GE(page->terminal.Transcript().size(), 1001u);
    // The queue keeps the newest 1000 of the 1500 lines, so "burst 0" to "burst 499" are gone. The
    // note stands in their place, ahead of "burst 500", which makes at least 1001 transcript
    // entries.
    EXPECT_EQ(page->terminal.Transcript().front().text, "... 500 lines dropped ...");
    EXPECT_EQ(page->terminal.Transcript().front().kind, TerminalLine::Kind::Note);
    EXPECT_EQ(page->terminal.Transcript()[1].text, "burst 500");
    EXPECT_EQ(page->outputList->item(99)->text(), QStringLiteral("burst 1499"));
}

// Characters beyond Latin-1 went out as "?" without a word.
TEST_F(TerminalPage, CharactersBeyondLatin1AreRefusedInTheField)
{
    page->Connect(laser.port.SlavePath());
    host.show();
    QLineEdit* field = page->commandBox->lineEdit();
    page->commandBox->setEditText(QStringLiteral("?STAT"));
    // The event carries its character as text with key code 0, so the field treats it as typed
    // input on any keyboard layout.
    QKeyEvent euro(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0x20AC)));
    QApplication::sendEvent(field, &euro);
    EXPECT_EQ(field->text(), QStringLiteral("?STAT")) << "the key is refused";
    QKeyEvent umlaut(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0xE4)));
    QApplication::sendEvent(field, &umlaut);
    EXPECT_EQ(field->text(), QStringLiteral("?STAT\u00E4")) << "Latin-1 is typed as ever";

    // A text put in some other way is refused on Enter, with the reason, and nothing goes out.
    page->commandBox->setEditText(QStringLiteral("!RUN \u2460"));
    Type(page->commandBox->currentText());
    EXPECT_FALSE(page->timers->IsActive(CTerminalPage::TimerSend));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Only Latin-1 characters can be sent to the laser."));
    // A refused line must not be offered again, so it stays out of the history too.
    EXPECT_TRUE(History(page->commandBox).isEmpty());
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(laser.Received(), "");
}

// "Terminal not connected" was all the operator learned of a port that failed to open.
TEST_F(TerminalPage, FailedPortGivesItsReasonAndTheFocusReturnsToTheField)
{
    CLogLines log;
    page->logWindow = &log;
    auto* portField = new QLineEdit(&host);
    host.show();
    // The focus is moved away first, otherwise finding it in the command field later would prove
    // nothing.
    portField->setFocus();
    CLaserLink other;
    ASSERT_TRUE(other.Open(laser.port.SlavePath()));

    page->Connect(laser.port.SlavePath());
    EXPECT_FALSE(page->IsConnected());
    EXPECT_EQ(page->FailureReason(), QStringLiteral("in use by another connection of this program"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Terminal: COM-Port '" + laser.port.SlavePath() +
                                "' not available! (in use by another connection of this program)");
    EXPECT_TRUE(FieldHasFocus(host, page->commandBox)) << "after choosing a port";

    other.Close();
    portField->setFocus();
    page->Connect(laser.port.SlavePath());
    EXPECT_TRUE(page->IsConnected());
    // A successful connection clears the reason left by the failed one.
    EXPECT_EQ(page->FailureReason(), QString());
    EXPECT_TRUE(FieldHasFocus(host, page->commandBox));
    // The log is a local of this test and the page outlives it, so the pointer must be taken back
    // before the log is gone.
    page->logWindow = nullptr;
}

TEST_F(TerminalPage, ContextMenuOffersTheListsCommandsWithTheirKeys)
{
    // The menu is built without being opened, so the test does not block in it, and the caller has
    // to delete it.
    std::unique_ptr<QMenu> menu(page->CreateContextMenu());
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            entries << action->text() + QLatin1Char('|') + action->shortcut().toString();
    }
    // The order of the entries is checked as well. Shortcuts are compared in Qt's portable form,
    // which is the same on each platform.
    EXPECT_EQ(entries, (QStringList{"&Copy|Ctrl+C", "Select &All|Ctrl+A", "C&lear|Ctrl+L",
                                    "&Save Session...|Ctrl+S", "&Echo Typed Lines|Ctrl+T"}));
    EXPECT_TRUE(page->echoAction->isCheckable());
    EXPECT_EQ(page->outputList->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(TerminalPage, EchoMarksTypedLinesAndClearEmptiesOnlyTheList)
{
    page->Connect(laser.port.SlavePath());
    page->echoAction->trigger();
    EXPECT_TRUE(page->echoTyped);
    Type(QStringLiteral("?STAT"));
    ASSERT_TRUE(StepUntil([&] { return page->outputList->count() == 2; }));
    EXPECT_EQ(page->outputList->item(0)->text(), QStringLiteral("> ?STAT"));
    EXPECT_TRUE(page->outputList->item(1)->text().startsWith(QStringLiteral("?STAT MDOF")));

    page->clearAction->trigger();
    EXPECT_EQ(page->outputList->count(), 0);
    // The two entries are the typed line and its answer. Clearing the list must not cost the
    // operator anything in a session saved later.
    EXPECT_EQ(page->terminal.Transcript().size(), 2u) << "the transcript keeps what the list showed";

    page->echoAction->trigger();
    Type(QStringLiteral("?LEV"));
    ASSERT_TRUE(StepUntil([&] { return page->outputList->count() == 1; }));
    EXPECT_TRUE(page->outputList->item(0)->text().startsWith(QStringLiteral("?LEV L"))) << "no echo when off";
}

// A NUL or an escape from the laser showed as nothing at all.
TEST_F(TerminalStream, ControlBytesShowAsHex)
{
    ASSERT_TRUE(peer.IsValid());
    page->Connect(peer.SlavePath());
    // The length is given because the text contains a NUL, at which a plain C string would end.
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and "C" is one.
    const std::string line("A\0B\x1b"
                           "C\x7f\tD\x01\r",
                           10);
    peer.Write(line);
    ASSERT_TRUE(WaitUntil(
        [&] { return page->terminal.Link().port.BytesWaiting() >= static_cast<int>(line.size()); }));
    page->OnTimer(CTerminalPage::TimerService);
    ASSERT_EQ(page->outputList->count(), 1);
    // Control bytes become a backslash, "x" and two capital hex digits, while the tab is still
    // four blanks. The carriage return ends the line and is not shown.
    EXPECT_EQ(page->outputList->item(0)->text(), QStringLiteral("A\\x00B\\x1BC\\x7F    D\\x01"));
    EXPECT_EQ(page->terminal.Transcript().back().text, line.substr(0, 9)) << "the transcript keeps the bytes";
}

TEST_F(TerminalStream, SeveralLinesAreCopiedAndStaySelectedWhileLinesArrive)
{
    ASSERT_TRUE(peer.IsValid());
    page->Connect(peer.SlavePath());
    StreamAndTick(0, 5);
    // A click on one line, a Ctrl+click on another.
    page->outputList->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    page->outputList->setCurrentRow(3, QItemSelectionModel::Select);
    page->copyAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line 0001\nline 0003"));
    StreamAndTick(5, 2);
    EXPECT_EQ(page->SelectedText(), QStringLiteral("line 0001\nline 0003")) << "the selection is kept";
    page->selectAllAction->trigger();
    // Five and two lines make seven rows, joined by six line breaks with none at the end.
    EXPECT_EQ(page->SelectedText().count(QLatin1Char('\n')), 6);
}

TEST_F(TerminalPage, SessionIsSavedWithTimesAndStartsAfreshInTerminalMode)
{
    page->Connect(laser.port.SlavePath());
    Type(QStringLiteral("?STAT"));
    ASSERT_TRUE(StepUntil([&] { return page->outputList->count() == 1; }));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("session.txt"));
    ASSERT_TRUE(page->SaveSession(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )"));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // Echo was not switched on in this test, so the typed line is in the session whether or not
    // the list shows it.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" > ?STAT")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" < ?STAT MDOF"))) << lines[1].toStdString();
    // A folder that does not exist is not created, and the failure is returned to the caller.
    EXPECT_FALSE(page->SaveSession(folder.filePath(QStringLiteral("missing/session.txt"))));

    // The port chosen again within Terminal mode continues the transcript; Terminal mode entered anew
    // starts another.
    page->Connect(laser.port.SlavePath());
    // Choosing the port again without a Disconnect keeps both entries. It is Disconnect followed
    // by Connect that empties the transcript.
    EXPECT_EQ(page->terminal.Transcript().size(), 2u);
    page->Disconnect();
    page->Connect(laser.port.SlavePath());
    EXPECT_TRUE(page->terminal.Transcript().empty());
}

TEST_F(TerminalStream, SessionKeepsTheLastHundredThousandLines)
{
    ASSERT_TRUE(peer.IsValid());
    page->Connect(peer.SlavePath());
    std::string burst;
    // 900 lines a round stay under the 1000 the link's queue holds, so nothing is dropped there
    // and the loss counted below is the transcript's alone.
    for (int i = 0; i < 900; ++i)
        burst += "x" + std::to_string(i) + "\r";
    for (int round = 0; round < 112; ++round) {
        page->terminal.Link().Feed(burst.data(), static_cast<int>(burst.size()));
        page->OnTimer(CTerminalPage::TimerService);
    }
    EXPECT_EQ(page->terminal.Transcript().size(), static_cast<size_t>(CTerminalPage::MaxSessionLines));
    // 112 rounds of 900 are 100800 lines, so with the last 100000 kept, 800 are lost. The saved
    // text opens with that number.
    EXPECT_EQ(page->terminal.TranscriptLinesLost(), 112 * 900 - CTerminalPage::MaxSessionLines);
    EXPECT_TRUE(page->SessionText().startsWith(QStringLiteral("# 800 earlier lines not kept\n")));
    EXPECT_EQ(page->outputList->count(), CTerminalPage::MaxLines);
}

// Typed lines that can change the laser are recorded as the terminal's, with their answers (a laser not
// in remote mode refuses them); while the trail cannot take a record, such a line is not sent and the
// terminal says why. Queries go out unrecorded.
TEST_F(TerminalPage, LinesThatChangeTheLaserAreRecordedAndHeldWhileTheTrailCannotTakeThem)
{
    const QTemporaryDir folder;
    varno::CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(folder.filePath(QStringLiteral("audit.jsonl")).toStdString(), why)) << why;
    page->audit.trail = &trail;
    page->audit.who = "operator";
    page->Connect(laser.port.SlavePath());
    ASSERT_TRUE(page->IsConnected());
    Type(QStringLiteral("?LEV"));
    ASSERT_TRUE(StepUntil([&] { return page->outputList->count() > 0; }));
    Type(QStringLiteral("!STANDBY"));
    // The query was sent and answered first, so a sequence number of 1 for the standby command
    // shows that the query took no record. The record holds the answer, so it can be waited for
    // just like a reply.
    ASSERT_TRUE(StepUntil([&] { return trail.LastSeq() == 1; }));
    QFile file(folder.filePath(QStringLiteral("audit.jsonl")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray line = file.readLine();
    for (const char* part :
         {"\"source\":\"terminal\"", "\"who\":\"operator\"", "\"action\":\"raw\"", "\"line\":\"!STANDBY\"",
          "\"result\":\"refused\"", "\"answer\":\"!STANDBY ERR\""})
        EXPECT_TRUE(line.contains(part)) << part << " in " << line.toStdString();

    varno::CAuditTrail closed; // takes no record
    page->audit.trail = &closed;
    // The count is taken before typing, so an unchanged value later shows that not one byte of the
    // line went out.
    const long long written = page->terminal.Link().bytesWritten;
    Type(QStringLiteral("!TEST"));
    StepUntil([] { return false; }, 5);
    EXPECT_EQ(page->terminal.Link().bytesWritten, written) << "not sent";
    EXPECT_TRUE(page->SessionText().contains(QStringLiteral("!TEST not sent: audit trail not writable: ")))
        << page->SessionText().toStdString();
}

TEST_F(TerminalPage, ALevelAboveTheLimitIsNotSentFromTheTerminalEither)
{
    const varno::LimitSettings limits{40, varno::RemoteEmission::Deny};
    page->terminal.SetLimits(&limits);
    page->Connect(laser.port.SlavePath());
    ASSERT_TRUE(page->IsConnected());
    const long long written = page->terminal.Link().bytesWritten;
    // 41 is the first whole level above the limit of 40. A bare "!RUN" names no level at all and
    // is held back too. The three lines are typed with no step between them, so the check also
    // covers several pending lines.
    for (const char* line : {"!LEV 41", "!RUN 90", "!RUN"})
        Type(QString::fromLatin1(line));
    StepUntil([] { return false; }, 5);
    EXPECT_EQ(page->terminal.Link().bytesWritten, written) << "not sent";
    EXPECT_TRUE(page->SessionText().contains(QStringLiteral("!LEV 41 not sent: above the limit of 40 %")))
        << page->SessionText().toStdString();
    // The limits deny emission to remote control, yet this command typed in the terminal must
    // still reach the laser. It also shows that the held lines before it do not block the ones
    // that follow.
    Type(QStringLiteral("!STBY"));
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("!STBY") > 0; })) << "the terminal is not remote";
}

TEST_F(TerminalPage, TheListAndTheFieldAreNamedForAScreenReader)
{
    // Neither control has a caption of its own that a screen reader could read out, so the names
    // have to be set explicitly.
    EXPECT_EQ(page->outputList->accessibleName(), QStringLiteral("Terminal"));
    EXPECT_EQ(page->commandBox->accessibleName(), QStringLiteral("Command"));
}
