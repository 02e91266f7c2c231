/*
 * Converts between the days of a month and the 42 cells of its grid, and between those cells and
 * pixels. FirstColumn anchors the numbering: CellDay goes from cell to day number, CellOfDay from
 * day to cell, and CellAfterMonthChange chains the two. Layout knows nothing of dates:
 * LayOutCalendar fills the rectangles that DayCellAt later searches, and the cell index is the
 * link between both halves.
 */
#include "time/CalendarMonth.h"

#include "time/DateTime.h"

#include <algorithm>

namespace varno {

namespace {

const char* const TitleNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "Oktober", "November", "December"};
const char* const ListNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const WeekdayNames[CalendarColumns] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Division by seven as the calendar has always done it: a single-precision product, truncated.
int SeventhOf(int value)
{
    // The factor lies slightly above one seventh, so 700 truncates to 100 and not to 99.
    return static_cast<int>(static_cast<float>(value) * 0.14285715f);
}

} // namespace

int FirstColumn(int month, int year)
{
    const int dayOfWeek = CDateTime::FromParts(year, month, 1).DayOfWeek();
    // Sunday (1) counts as 8, so Monday lands in column 0 and Sunday in column 6.
    return (dayOfWeek == 1 ? 8 : dayOfWeek) - 2;
}

int DaysIn(int month, int year)
{
    return CDateTime::DaysInMonth(year, month);
}

CalendarCell CellDay(int cell, int month, int year)
{
    const int first = FirstColumn(month, year);
    const int days = DaysIn(month, year);
    // October 2003 starts on a Wednesday, column 2, so cell 0 shows 30 - 2 + 0 + 1 = 29 September
    // and cell 33 shows 1 November. January borrows December of the same year, which has 31 days
    // in any year.
    if (cell < first)
        return {DaysIn(month == 1 ? 12 : month - 1, year) - first + cell + 1, false};
    if (cell - first + 1 > days)
        return {cell - first + 1 - days, false};
    return {cell - first + 1, true};
}

int CellOfDay(int day, int month, int year)
{
    return FirstColumn(month, year) + day - 1;
}

int CellAfterMonthChange(int selected, int oldMonth, int oldYear, int newMonth, int newYear)
{
    const int day = CellDay(selected, oldMonth, oldYear).day;
    // From 31 March 2003 to April the day drops to 30 and lands in cell 30. The inner max keeps
    // the upper bound at 1 or more when DaysIn gives 0, as std::clamp needs ordered bounds.
    return CellOfDay(std::clamp(day, 1, std::max(1, DaysIn(newMonth, newYear))), newMonth, newYear);
}

std::string CalendarTitle(int month, int year)
{
    const std::string name = month >= 1 && month <= 12 ? TitleNames[month - 1] : "";
    return name + " " + std::to_string(year);
}

std::string MonthListName(int month)
{
    return month >= 1 && month <= 12 ? ListNames[month - 1] : "";
}

std::string WeekdayName(int column)
{
    return column >= 0 && column < CalendarColumns ? WeekdayNames[column] : "";
}

CalendarGrid LayOutCalendar(const GridRect& client, int titleHeight)
{
    CalendarGrid grid;
    const int width = SeventhOf(client.right - client.left);
    grid.top = client.top + titleHeight + 10;
    const int rowHeight = SeventhOf(client.bottom - grid.top);
    // With 300 pixels below grid.top, rowHeight is 42 and this row gets 300 - 252 = 48, so the
    // last week ends exactly at client.bottom.
    const int weekdayHeight = client.bottom - 6 * rowHeight - grid.top;
    for (int column = 0; column < CalendarColumns; ++column) {
        const int left = client.left + column * width;
        // The extra pixel overlaps the next column's left line; the last column absorbs the
        // width's remainder instead.
        const int right =
            column == CalendarColumns - 1 ? client.right : client.left + (column + 1) * width + 1;
        grid.weekdayCells[column] = {left, grid.top, right, grid.top + weekdayHeight};
        for (int row = 0; row < CalendarCells / CalendarColumns; ++row) {
            grid.dayCells[row * CalendarColumns + column] = {
                left, grid.top + weekdayHeight - 1 + row * rowHeight, right,
                grid.top + weekdayHeight + rowHeight + row * rowHeight};
        }
    }
    return grid;
}

int DayCellAt(const CalendarGrid& grid, int x, int y)
{
    for (int cell = 0; cell < CalendarCells; ++cell) {
        const GridRect& r = grid.dayCells[cell];
        // A point on a shared frame line belongs to neither neighbour.
        if (x >= r.left + 1 && x < r.right - 1 && y >= r.top + 1 && y < r.bottom - 1)
            return cell;
    }
    return -1;
}

} // namespace varno
