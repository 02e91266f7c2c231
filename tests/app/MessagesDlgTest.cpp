/*
 * Checks the message log on its own: lines go in through AddLine, get a time stamp and are kept in
 * a bounded store, which the list widget mirrors while the window is shown. The button tests cover
 * stopping, clearing and hiding; the last two cover the layout, which is worked out from the
 * template's places.
 */
#include "diagnostics/MessagesDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <string>

TEST(MessageLog, KeepsTheNewest101LinesAndSelectsTheLast)
{
    CMessagesDlg log;
    for (int i = 0; i < 150; ++i)
        log.AddLine("line " + std::to_string(i));
    // Hidden, it only keeps them; shown, the list holds them with the newest selected.
    ASSERT_EQ(log.Lines().size(), 101);
    EXPECT_EQ(log.messageList->count(), 0);
    log.show();
    ASSERT_EQ(log.messageList->count(), 101);
    EXPECT_TRUE(log.messageList->item(0)->text().endsWith(QStringLiteral(", line 49")));
    EXPECT_TRUE(log.messageList->item(100)->text().endsWith(QStringLiteral(", line 149")));
    EXPECT_EQ(log.messageList->currentRow(), 100);

    log.AddLine("line 150");
    ASSERT_EQ(log.messageList->count(), 101);
    EXPECT_TRUE(log.messageList->item(0)->text().endsWith(QStringLiteral(", line 50")));
    EXPECT_TRUE(log.messageList->item(100)->text().endsWith(QStringLiteral(", line 150")));
    EXPECT_EQ(log.messageList->currentRow(), 100);
    EXPECT_EQ(log.Lines().back(), log.messageList->item(100)->text());
}

// The \r in the pattern matches a real carriage return, so control characters of the laser's
// commands stay in the line unchanged.
TEST(MessageLog, LinesCarryTheLocalTimeStamp)
{
    CMessagesDlg log;
    log.AddLine("Sending:?STAT\r(?STAT)!");
    const QRegularExpression stamp(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d,\d\d:\d\d:\d\d, Sending:\?STAT\r\(\?STAT\)!$)"));
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(stamp.match(log.Lines().front()).hasMatch()) << log.Lines().front().toStdString();
}

// A line added while stopped is not held back for later: after the second click only "before" and
// "after" are listed.
TEST(MessageLog, StopDropsLinesForGoodAndClearListStartsAgain)
{
    CMessagesDlg log;
    log.show();
    log.AddLine("before");
    log.stopBox->click();
    EXPECT_TRUE(log.paused);
    log.AddLine("dropped");
    log.stopBox->click();
    EXPECT_FALSE(log.paused);
    log.AddLine("after");
    ASSERT_EQ(log.messageList->count(), 2);
    EXPECT_TRUE(log.messageList->item(1)->text().endsWith(QStringLiteral("after")));

    log.clearButton->click();
    EXPECT_EQ(log.messageList->count(), 0);
    EXPECT_TRUE(log.Lines().empty());
    log.AddLine("new");
    EXPECT_EQ(log.messageList->count(), 1);
}

TEST(MessageLog, CloseHidesAndKeepsTheLines)
{
    CMessagesDlg log;
    log.show();
    log.AddLine("kept");
    log.closeButton->click();
    EXPECT_FALSE(log.isVisible());
    EXPECT_EQ(log.messageList->count(), 1);
}

TEST(MessageLog, NeverSmallerThanItsTemplate)
{
    CMessagesDlg log;
    log.show();
    const QSize templateSize = log.size();
    EXPECT_EQ(log.minimumSize(), templateSize);
    log.resize(templateSize / 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), templateSize);
    // A window system that ignores the minimum: the controls keep their template places.
    const QRect list = log.messageList->geometry();
    const QRect close = log.closeButton->geometry();
    // Sent by hand because resize() is clamped to the minimum size and would never deliver such a
    // small one to the handler.
    QResizeEvent shrunk(templateSize / 3, templateSize);
    QCoreApplication::sendEvent(&log, &shrunk);
    EXPECT_EQ(log.messageList->geometry(), list);
    EXPECT_EQ(log.closeButton->geometry(), close);
}

// The list takes the whole growth, 200 wide and 100 high. The buttons keep their size and move
// right by half the extra width, 100, and down by the full 100.
TEST(MessageLog, WiderWindowStretchesListAndKeepsButtonsCentred)
{
    CMessagesDlg log;
    log.show();
    const QRect list = log.messageList->geometry();
    const QRect close = log.closeButton->geometry();
    const QRect clear = log.clearButton->geometry();
    const QRect stop = log.stopBox->geometry();
    log.ArrangeAnchored(log.width() + 200, log.height() + 100);
    EXPECT_EQ(log.messageList->geometry(), list.adjusted(0, 0, 200, 100));
    EXPECT_EQ(log.closeButton->geometry(), close.translated(100, 100));
    EXPECT_EQ(log.clearButton->geometry(), clear.translated(100, 100));
    EXPECT_EQ(log.stopBox->geometry(), stop.translated(100, 100));

    // A real resize goes the same way.
    log.resize(log.width() + 200, log.height() + 100);
    // The direct call above did not change the window's own size, so this reaches the same target.
    // The same result twice shows that places are computed from the template and do not add up
    // from call to call.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.messageList->geometry(), list.adjusted(0, 0, 200, 100));
    EXPECT_EQ(log.closeButton->size(), close.size());
}
