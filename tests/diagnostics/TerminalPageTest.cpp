// The terminal page against the simulated laser over a pseudo-terminal, its timers held and stepped
// by calling OnTimer; after each step the test waits until the laser has read and answered.
#include "diagnostics/TerminalPage.h"
#include "widgets/WindowTimers.h"

#include "support/ClickReach.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

QStringList Lines(const QListWidget* list)
{
    QStringList lines;
    for (int row = 0; row < list->count(); ++row)
        lines << list->item(row)->text();
    return lines;
}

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
    const QWidget* focus = window.focusWidget();
    return focus == field || (focus && field->isAncestorOf(focus));
}

class TerminalPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(laser.ok);
        // A dialog whose default button would take an Enter that the page let through.
        auto* defaultButton = new QPushButton(QStringLiteral("OK"), &host);
        defaultButton->setDefault(true);
        QObject::connect(defaultButton, &QPushButton::clicked, &host, &QDialog::accept);
        page = new CTerminalPage(&host);
        page->timers->held = true;
        page->resize(400, 300);
    }

    // The operator types a line into the command field and presses Enter.
    void Type(const QString& text)
    {
        page->commandBox->setEditText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(page->commandBox->lineEdit(), &press);
    }

    // One step of whichever of the page's timers run, then until the laser has answered.
    void Step()
    {
        for (int id : {CTerminalPage::TimerSend, CTerminalPage::TimerService}) {
            if (page->timers->IsActive(id))
                page->OnTimer(id);
        }
        WaitUntil([&] {
            return static_cast<long long>(laser.Received().size()) >= page->link.bytesWritten &&
                   laser.port.IsQuiet();
        });
    }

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
    EXPECT_EQ(page->commandBox->lineEdit()->selectedText(), QStringLiteral("?STAT")) << "typing replaces it";

    // Two answers one after the other are two lines.
    Type(QStringLiteral("?LEV"));
    ASSERT_TRUE(StepUntil([&] { return page->outputList->count() == 2; }));
    EXPECT_TRUE(page->outputList->item(1)->text().startsWith(QStringLiteral("?LEV L")));
    EXPECT_EQ(page->outputList->currentRow(), 1);
}

TEST_F(TerminalPage, HistoryKeepsOneEntryPerTextSortedWithoutPrefixes)
{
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

    Type(QStringLiteral("!RUN 50"));
    page->Disconnect();
    EXPECT_FALSE(page->IsConnected());
    EXPECT_FALSE(page->link.IsOpen());
    EXPECT_TRUE(page->timers->IsActive(CTerminalPage::TimerService)) << "finds the link closed";
    page->Connect(laser.port.SlavePath());
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(laser.Received(), "");
}

TEST_F(TerminalPage, SecondEnterBeforeTheSendStepLosesNoCommand)
{
    page->Connect(laser.port.SlavePath());
    Type(QStringLiteral("?STAT"));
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
        ASSERT_TRUE(StepUntil([&] { return page->outputList->count() > before; }));
        // The line feed arrives with the next reply: nothing is waiting before then.
        StepUntil([] { return false; }, 3);
    }
    const QStringList lines = Lines(page->outputList);
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("?STAT ")));
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("?LEV ")));
}

TEST_F(TerminalPage, ConnectionErrorOfASilentLaserIsNotShown)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    page->Connect(laser.port.SlavePath());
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
    for (int i = 0; i < 10 && page->IsConnected(); ++i)
        page->OnTimer(CTerminalPage::TimerService);
    EXPECT_FALSE(page->IsConnected()) << "the window would still say \"Terminal online\"";
    EXPECT_FALSE(page->link.IsOpen()) << "nothing typed goes into a dead line";
    EXPECT_EQ(page->outputList->count(), 0);

    ASSERT_TRUE(laser.port.Start());
    page->Connect(laser.port.SlavePath());
    EXPECT_TRUE(page->IsConnected()) << "choosing the port again connects";
}

TEST_F(TerminalPage, PortInUseByAnotherLinkDoesNotConnect)
{
    CLaserLink other;
    ASSERT_TRUE(other.Open(laser.port.SlavePath()));
    page->Connect(laser.port.SlavePath());
    EXPECT_FALSE(page->IsConnected());
    other.Close();
    page->Connect(laser.port.SlavePath());
    EXPECT_TRUE(page->IsConnected());
    page->Connect("varno-test-no-such-port");
    EXPECT_FALSE(page->IsConnected());
    EXPECT_FALSE(page->link.IsOpen()) << "the previous port was closed first";
}

TEST_F(TerminalPage, OutputRules)
{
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
    for (int i = 1; i < CTerminalPage::MaxLines; ++i)
        page->AppendOutput(QStringLiteral("line %1\n").arg(i));
    ASSERT_EQ(page->outputList->count(), 100);
    EXPECT_EQ(page->horizontalExtent, wide);

    page->AppendOutput(QStringLiteral("line 100\n"));
    ASSERT_EQ(page->outputList->count(), 100);
    EXPECT_EQ(page->outputList->item(0)->text(), QStringLiteral("line 1"));
    EXPECT_EQ(page->outputList->item(99)->text(), QStringLiteral("line 100"));
    EXPECT_LT(page->horizontalExtent, wide / 4) << "the wide line left with the first";

    // The list scrolls as far as the widest line reaches.
    page->AppendOutput(QString(150, QLatin1Char('M')) + QLatin1Char('\n'));
    host.show();
    QApplication::processEvents();
    QScrollBar* bar = page->outputList->horizontalScrollBar();
    EXPECT_EQ(bar->maximum() + page->outputList->viewport()->width(), page->horizontalExtent);
}

TEST_F(TerminalPage, OutputUsesTheFixedPitchFont)
{
    const QFontMetrics metrics(page->outputList->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << QFontInfo(page->outputList->font()).family().toStdString();
    EXPECT_EQ(page->outputList->font().pointSize(), 9);
}

TEST_F(TerminalPage, EveryControlTakesAClickAtItsCentre)
{
    host.show();
    EXPECT_THAT(ControlsCoveredAtCentre(page), testing::IsEmpty());
}
