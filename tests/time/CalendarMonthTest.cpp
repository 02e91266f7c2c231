/*
 * Checks the arithmetic behind a month calendar of 42 cells, six rows of seven with Monday in
 * column 0. One half of the tests maps between days and cells: which day a cell shows, which cell
 * holds a day, and where a selection goes when the month changes. The other half lays the cells
 * out in a rectangle and maps a pixel back to a cell. Both halves share the cell numbering, row
 * times seven plus column, so a change to it must reach the layout and the hit test together.
 */
#include "time/CalendarMonth.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varno;

namespace {

// A stretch of cells, both ends included, whose days rise by one from firstDay. The runs of a case
// cover cells 0 to 41 without a hole, so no cell goes unchecked.
struct CellRun
{
    int firstCell, lastCell;
    int firstDay;
    bool shownMonth;
};

} // namespace

TEST(CalendarMonth, CellsShowTheMonthBetweenGreyNeighbours)
{
    const struct
    {
        const char* name;
        int month, year;
        // Also the number of grey cells before day 1: February 2004 has 6, so cells 0 to 5 show 26
        // to 31 January and cell 6 shows the 1st.
        int firstColumn;
        std::vector<CellRun> runs;
    } cases[] = {
        {"September 2003 starts on a Monday", 9, 2003, 0, {{0, 29, 1, true}, {30, 41, 1, false}}},
        {"February 2004 starts on a Sunday",
         2,
         2004,
         6,
         {{0, 5, 26, false}, {6, 34, 1, true}, {35, 41, 1, false}}},
        {"January: December's last days before",
         1,
         2004,
         3,
         {{0, 2, 29, false}, {3, 33, 1, true}, {34, 41, 1, false}}},
        {"December: January's first days after",
         12,
         2004,
         2,
         {{0, 1, 29, false}, {2, 32, 1, true}, {33, 41, 1, false}}},
        {"February 2003 fills four weeks",
         2,
         2003,
         5,
         {{0, 4, 27, false}, {5, 32, 1, true}, {33, 41, 1, false}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirstColumn(c.month, c.year), c.firstColumn) << c.name;
        for (const CellRun& run : c.runs) {
            for (int cell = run.firstCell; cell <= run.lastCell; ++cell) {
                const CalendarCell shown = CellDay(cell, c.month, c.year);
                EXPECT_EQ(shown.day, run.firstDay + cell - run.firstCell) << c.name << ", cell " << cell;
                EXPECT_EQ(shown.shownMonth, run.shownMonth) << c.name << ", cell " << cell;
            }
        }
    }
    EXPECT_EQ(DaysIn(2, 2004), 29);
    // The way back from day to cell is first column plus day minus 1: 29 February 2004 is 6 + 29 -
    // 1 = 34.
    EXPECT_EQ(CellOfDay(1, 9, 2003), 0);
    EXPECT_EQ(CellOfDay(29, 2, 2004), 34);
}

TEST(CalendarMonth, TitleSpellsOktoberWhileTheListSaysOctober)
{
    EXPECT_EQ(CalendarTitle(9, 2003), "September 2003");
    EXPECT_EQ(CalendarTitle(10, 2003), "Oktober 2003");
    EXPECT_EQ(MonthListName(10), "October");
    // A month outside 1 to 12 has an empty name, but the title still appends the blank and the
    // year.
    EXPECT_EQ(CalendarTitle(0, 2003), " 2003");
    EXPECT_EQ(CalendarTitle(13, 2003), " 2003");
    EXPECT_EQ(MonthListName(1), "January");
    EXPECT_EQ(MonthListName(12), "December");
    EXPECT_EQ(MonthListName(13), "");
    EXPECT_EQ(WeekdayName(0), "Mon");
    EXPECT_EQ(WeekdayName(6), "Sun");
}

TEST(CalendarMonth, SelectionKeepsItsDayOrTheLastDayAcrossMonthChanges)
{
    const struct
    {
        const char* name;
        int day, month, year;
        int newMonth, newYear;
        int newDay;
    } cases[] = {
        {"31 January to February of a leap year", 31, 1, 2004, 2, 2004, 29},
        {"15 September to October", 15, 9, 2003, 10, 2003, 15},
        {"29 February to a common year", 29, 2, 2004, 2, 2005, 28},
        {"31 October to September", 31, 10, 2003, 9, 2003, 30},
        {"1 December to January", 1, 12, 2003, 1, 2004, 1},
    };
    for (const auto& c : cases) {
        // The selection is held as a cell, and the same day usually sits elsewhere in another
        // month: 15 September 2003 is cell 14, 15 October is cell 16.
        const int cell =
            CellAfterMonthChange(CellOfDay(c.day, c.month, c.year), c.month, c.year, c.newMonth, c.newYear);
        const CalendarCell shown = CellDay(cell, c.newMonth, c.newYear);
        // The day number alone would not do: in January 2004 both cell 3 and the grey cell 34 show
        // a 1.
        EXPECT_TRUE(shown.shownMonth) << c.name;
        EXPECT_EQ(shown.day, c.newDay) << c.name;
    }
}

TEST(CalendarMonth, GridSharesFrameLinesAndTheWeekdayRowTakesTheRemainder)
{
    const CalendarGrid grid = LayOutCalendar({0, 0, 311, 190}, 21);
    // Width 311 / 7 gives 44; height (190 - 31) / 7 gives 22; the weekday row takes 190 - 132 - 31.
    EXPECT_EQ(grid.top, 31);
    const struct
    {
        const char* name;
        // Neighbours overlap by the one pixel of their common frame line: the first cell ends at
        // 45 and the second starts at 44. The last column starts at 6 * 44 = 264 and takes the
        // rest of the width up to 311.
        GridRect shown, expected;
    } cells[] = {
        {"first weekday", grid.weekdayCells[0], {0, 31, 45, 58}},
        {"last weekday ends at the edge", grid.weekdayCells[6], {264, 31, 311, 58}},
        {"first day", grid.dayCells[0], {0, 57, 45, 80}},
        {"second day shares the line", grid.dayCells[1], {44, 57, 89, 80}},
        {"second row shares the line", grid.dayCells[7], {0, 79, 45, 102}},
        {"last day ends at the corner", grid.dayCells[41], {264, 167, 311, 190}},
    };
    for (const auto& c : cells) {
        EXPECT_EQ(c.shown.left, c.expected.left) << c.name;
        EXPECT_EQ(c.shown.top, c.expected.top) << c.name;
        EXPECT_EQ(c.shown.right, c.expected.right) << c.name;
        EXPECT_EQ(c.shown.bottom, c.expected.bottom) << c.name;
    }
    // The single-precision seventh keeps exact multiples whole.
    EXPECT_EQ(LayOutCalendar({0, 0, 308, 190}, 21).dayCells[1].left, 44);
}

TEST(CalendarMonth, OnlyTheInsideOfADayCellTakesAClick)
{
    const CalendarGrid grid = LayOutCalendar({0, 0, 311, 190}, 21);
    const struct
    {
        const char* name;
        int x, y;
        // The expected cell, or -1 where a click selects nothing. Frame lines belong to no cell:
        // with lines at x 0 and 44 and y 57 and 79, the first cell takes x 1 to 43 and y 58 to 78.
        int cell;
    } cases[] = {
        {"inside the first cell", 1, 58, 0},   {"last pixel inside", 43, 78, 0},
        {"next cell's inside", 45, 60, 1},     {"line between two columns", 44, 60, -1},
        {"line between two rows", 10, 79, -1}, {"top line", 10, 57, -1},
        {"weekday row", 10, 40, -1},           {"title row", 10, 5, -1},
        {"bottom right cell", 300, 180, 41},   {"outside", 500, 500, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayCellAt(grid, c.x, c.y), c.cell) << c.name;
}
