#include "app/errors/ErrorHistoryDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "app/errors/ErrorTextView.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>

namespace {

const QColor kOrange(255, 100, 0);
const QColor kYellow(200, 200, 0);
const QColor kGreen(0, 170, 0);

// The error status bar as the main window sets it up.
class ErrorIndicatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bar.resize(300, 25);
        bar.SetColors(Qt::black, kOrange, kOrange, kYellow, kGreen);
        bar.SelectColors(0, 0);
        bar.SetText(QStringLiteral("Try to connect ..."));
    }

    CErrorIndicator bar;
};

} // namespace

TEST_F(ErrorIndicatorTest, BackgroundFollowsWarningAndNoErrorTokens)
{
    struct Step
    {
        const char* reply;
        QColor background;
        bool warning;
    } steps[] = {
        {"?ERROR WY NE ACK", kGreen, true}, // no error wins over the warning
        {"?ERROR WY DI0001 ACK", kYellow, true},
        {"?ERROR DI0001 ACK", kYellow, true}, // no token: the warning stays
        {"?ERROR Wy DI0001 ACK", kYellow, true},
        {"?ERROR WN DI0001 ACK", kOrange, false},
        {"?ERROR wy DI0001 ACK", kOrange, false},
    };
    for (const Step& step : steps) {
        bar.ShowErrorReply(step.reply);
        EXPECT_EQ(bar.BackgroundColor(), step.background) << step.reply;
        EXPECT_EQ(bar.warning, step.warning) << step.reply;
    }
}

TEST_F(ErrorIndicatorTest, RepliesScrollOnlyWhileEnabled)
{
    bar.ShowErrorReply("?ERROR DI0003 ACK");
    EXPECT_FALSE(bar.errorScrolling);

    bar.errorScrollEnabled = true;
    bar.ShowErrorReply("?ERROR WN DI0003 ACK");
    ASSERT_TRUE(bar.errorScrolling);
    EXPECT_EQ(bar.scrollText.toStdString(), "Diode: no function, no current   ");
    // The snapshot took the incoming errors and left the incoming table empty for the next pass.
    EXPECT_TRUE(bar.currentTable.devices[0].entries[1].active);
    EXPECT_FALSE(bar.incomingTable.devices[0].HasErrors());

    // 2 pixels per tick, until the text has passed the whole bar; then a new pass begins.
    const int passLength = QFontMetrics(bar.font()).horizontalAdvance(bar.scrollText) + bar.width();
    bar.OnTimer(CErrorIndicator::ScrollTimer);
    bar.OnTimer(CErrorIndicator::ScrollTimer);
    EXPECT_EQ(bar.scrollOffset, 4);
    bar.ShowErrorReply("?ERROR WN TE0100 ACK");
    // The diode went without a report: its errors show as past ones for the rest of this pass.
    EXPECT_TRUE(bar.currentTable.devices[0].entries[0].seen);
    EXPECT_FALSE(bar.currentTable.devices[1].HasErrors());
    const QImage during = bar.grab().toImage();
    EXPECT_FALSE(during.isNull());

    while (bar.scrollOffset != 0 && bar.scrollOffset <= passLength + 2)
        bar.OnTimer(CErrorIndicator::ScrollTimer);
    EXPECT_EQ(bar.scrollOffset, 0);
    // The next pass shows what was reported since the last one: the new TEC error only.
    EXPECT_FALSE(bar.currentTable.devices[0].HasErrors());
    EXPECT_TRUE(bar.currentTable.devices[1].entries[7].active);
    EXPECT_EQ(bar.scrollText.toStdString(), "TEC: too cold   ");

    // Painting a scrolling bar draws the errors, not the label.
    const QImage shot = bar.grab().toImage();
    EXPECT_FALSE(shot.isNull());

    bar.ResetErrors();
    EXPECT_FALSE(bar.errorScrolling);
    EXPECT_FALSE(bar.warning);
    EXPECT_EQ(bar.scrollOffset, 0);
    EXPECT_TRUE(bar.scrollText.isEmpty());
    EXPECT_FALSE(bar.currentTable.devices[1].HasErrors());
    EXPECT_FALSE(bar.incomingTable.devices[1].HasErrors());
}

TEST(ErrorHistoryDlg, GridOnlyGainsCellsAndShowsTheNumberOfErrors)
{
    CErrorHistoryDlg history;
    EXPECT_FALSE(history.isVisible());
    EXPECT_EQ(history.windowTitle(), "Error History");
    EXPECT_EQ(history.errorCount->text(), "");

    history.ShowErrorText("EO2 DI0003 HS0010");
    EXPECT_EQ(history.errorCount->text(), "2");
    EXPECT_TRUE(history.textView->Cell(0, 0));
    EXPECT_TRUE(history.textView->Cell(1, 0));
    EXPECT_TRUE(history.textView->Cell(3, 3));
    EXPECT_EQ(history.textView->SetCellCount(), 3);

    // The laser no longer reports the diode: its cells stay red.
    history.ShowErrorText("EO1 RT0100");
    EXPECT_EQ(history.errorCount->text(), "1");
    EXPECT_TRUE(history.textView->Cell(0, 0));
    EXPECT_TRUE(history.textView->Cell(7, 4));
    EXPECT_EQ(history.textView->SetCellCount(), 4);

    // The answer to "/EO D" and an unterminated count change nothing of their own.
    history.ShowErrorText("/EO D ACK");
    history.ShowErrorText("EO7");
    history.ShowErrorText("");
    EXPECT_EQ(history.errorCount->text(), "1");
    EXPECT_EQ(history.textView->SetCellCount(), 4);

    // Cells outside the grid are ignored.
    history.textView->SetCell(10, 0, true);
    history.textView->SetCell(0, 5, true);
    history.textView->SetCell(-1, 0, true);
    EXPECT_EQ(history.textView->SetCellCount(), 4);
    EXPECT_FALSE(history.textView->grab().isNull());
}
