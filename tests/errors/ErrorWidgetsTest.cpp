#include "app/errors/ErrorHistoryDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "app/errors/ErrorTextView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QToolTip>

#include <tuple>

namespace {

// Counts the pixels of image inside area for which test holds.
template <typename Test> int CountPixels(const QImage& image, const QRect& area, Test test)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(QColor(image.pixel(x, y))) ? 1 : 0;
    }
    return count;
}

bool NearlyBlack(const QColor& c)
{
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

bool NearlyWhite(const QColor& c)
{
    return c.red() > 230 && c.green() > 230 && c.blue() > 230;
}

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

// Label and current errors in black, an error that has just cleared in white, on the bar's colour.
TEST_F(ErrorIndicatorTest, ScrollingTextDrawsPastErrorsWhite)
{
    bar.errorScrollEnabled = true;
    bar.ShowErrorReply("?ERROR WN DI0003 ACK");
    bar.ShowErrorReply("?ERROR WN DI0002 ACK"); // "no function" has cleared, "no current" stays
    const QRect inner = bar.rect().adjusted(2, 2, -2, -2);
    // The whole text in view, from the bar's inner left edge.
    bar.scrollOffset = inner.width();
    const QImage shot = bar.grab().toImage();

    const QFontMetrics metrics(bar.font());
    int x = inner.left();
    const auto span = [&](const QString& part) {
        const QRect area(x, inner.top(), metrics.horizontalAdvance(part), inner.height());
        x += area.width();
        return area;
    };
    const QRect label = span(QStringLiteral("Diode:"));
    const QRect past = span(QStringLiteral(" no function,"));
    const QRect current = span(QStringLiteral(" no current"));
    for (const auto& [name, area, white] :
         {std::tuple{"label", label, false}, std::tuple{"past error", past, true},
          std::tuple{"current error", current, false}}) {
        SCOPED_TRACE(name);
        EXPECT_GT(CountPixels(shot, area, white ? NearlyWhite : NearlyBlack), 0);
        EXPECT_EQ(CountPixels(shot, area, white ? NearlyBlack : NearlyWhite), 0);
    }
    const QRect behind(x + metrics.horizontalAdvance(QStringLiteral("  ")), inner.top(),
                       inner.right() - x - 20, inner.height());
    ASSERT_GT(behind.width(), 10);
    EXPECT_EQ(CountPixels(shot, behind, [](const QColor& c) { return c != kOrange; }), 0)
        << "the bar's orange behind the text";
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

    // The count is the laser's text, shown as it is.
    history.ShowErrorText("EO<b>3</b> DI0001");
    EXPECT_EQ(history.errorCount->text(), "<b>3</b>");
    EXPECT_EQ(history.errorCount->textFormat(), Qt::PlainText);

    // Cells outside the grid are ignored.
    history.textView->SetCell(10, 0, true);
    history.textView->SetCell(0, 5, true);
    history.textView->SetCell(-1, 0, true);
    EXPECT_EQ(history.textView->SetCellCount(), 4);
    EXPECT_FALSE(history.textView->grab().isNull());
}

// Every reported error as a red cell framed in grey, on the button face; header, rows and columns
// share their one-pixel grey border lines.
TEST(ErrorHistoryDlg, GridDrawsSetCellsRedBetweenSingleLines)
{
    CErrorHistoryDlg history;
    history.ShowErrorText("EO1 HS0010"); // heat sink, "powermodule defective": column 3, row 3
    CErrorTextView& view = *history.textView;
    const QImage shot = view.grab().toImage();
    const QColor face = view.palette().color(QPalette::Button);
    const QColor grid(100, 100, 100);
    const auto is = [](const QColor& colour) { return [colour](const QColor& c) { return c == colour; }; };

    // Column 3 lies between the lines at x 225 and 351; row r's top line is row r - 1's bottom line,
    // and the header's bottom line (y 20) is row 0's top.
    const int rowHeight = (view.height() - 20) / CErrorTextView::Rows;
    const auto rowTop = [&](int row) { return 20 + row * (rowHeight - 1); };
    const auto inside = [&](int row) {
        return QRect(QPoint(226, rowTop(row) + 1), QPoint(350, rowTop(row + 1) - 1));
    };
    for (int row = 0; row <= 4; ++row) {
        SCOPED_TRACE(row);
        const QRect cell =
            row < 4 ? inside(row) : QRect(QPoint(226, rowTop(4) + 1), QPoint(350, view.height() - 2));
        const QColor fill = row == 3 ? QColor(255, 0, 0) : face;
        EXPECT_EQ(CountPixels(shot, cell, is(fill)), cell.width() * cell.height());
        EXPECT_EQ(CountPixels(shot, QRect(226, rowTop(row), 125, 1), is(grid)), 125) << "top line";
    }
    EXPECT_EQ(CountPixels(shot, QRect(225, 0, 1, view.height()), is(grid)), view.height()) << "a column line";
    // The label column's right edge is the first column line at x 39, not a second line beside it.
    EXPECT_EQ(QColor(shot.pixel(40, rowTop(2) + rowHeight / 2)), face);
}

// A stable port name was cut at both ends of the centred text ("M-Port '/dev/serial/by-id/…-if00-port0'
// not availa"): the name is shortened in its middle, the words around it stay, the tooltip has it all.
TEST_F(ErrorIndicatorTest, LongPortNameIsShortenedInTheMiddleWithTheWholeTextInTheTooltip)
{
    const QString name = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString message = QStringLiteral("COM-Port '") + name + QStringLiteral("' not available!");
    bar.setToolTip(QStringLiteral("in use by another program (minicom, process 42)"));
    bar.SetText(message);
    const QString shown = bar.ShownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("COM-Port '/dev/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("-port0' not available!"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(bar.fontMetrics().horizontalAdvance(shown), bar.width() - 2);
    EXPECT_EQ(bar.ToolTipText(),
              message + QStringLiteral("\nin use by another program (minicom, process 42)"));
    EXPECT_EQ(bar.Text(), message) << "the bar's text itself is whole";

    // Hovering shows it.
    bar.show();
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), bar.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&bar, &hover);
    EXPECT_EQ(QToolTip::text(), bar.ToolTipText());
    QToolTip::hideText();

    // A short name, or a text that fits, is left as it is, and the tooltip is the window's alone.
    bar.SetText(QStringLiteral("COM-Port 'COM1' not available!"));
    EXPECT_EQ(bar.ShownText(), bar.Text());
    EXPECT_EQ(bar.ToolTipText(), QStringLiteral("in use by another program (minicom, process 42)"));
}
