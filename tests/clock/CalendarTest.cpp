#include "clock/Calendar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

namespace {

void Press(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

} // namespace

// Days could be chosen with the mouse only: a keyboard user had no way to pick a date.
TEST(Calendar, ArrowsHomeAndEndChooseADayOfTheShownMonth)
{
    CCalendar calendar;
    calendar.resize(300, 200);
    calendar.CreateParts();
    calendar.SetDate(CDateTime::FromParts(2003, 9, 8));
    EXPECT_EQ(calendar.focusPolicy(), Qt::TabFocus);
    const struct
    {
        int key;
        int day;
    } steps[] = {
        {Qt::Key_Right, 9},
        {Qt::Key_Down, 16},
        {Qt::Key_Left, 15},
        {Qt::Key_Up, 8},
        {Qt::Key_Up, 1},
        // The selection stays within September, whose first is a Monday and 30th a Tuesday.
        {Qt::Key_Left, 1},
        {Qt::Key_End, 30},
        {Qt::Key_Down, 30},
        {Qt::Key_Right, 30},
        {Qt::Key_Home, 1},
    };
    for (const auto& step : steps) {
        Press(&calendar, step.key);
        EXPECT_EQ(calendar.GetDate(), CDateTime::FromParts(2003, 9, step.day))
            << step.key << " to " << step.day;
    }
}
