#pragma once

#include <string>

// The month calendar's arithmetic: six weeks of seven cells, Monday (column 0) to Sunday (column 6),
// cell i in row i / 7 and column i % 7, days of the neighbouring months filling the cells before
// the first and after the last.
namespace varno {

inline constexpr int CalendarColumns = 7;
inline constexpr int CalendarCells = 42;

// The column of the month's first day.
int FirstColumn(int month, int year);
// The days of the month; February follows the date-time value's calendar.
int DaysIn(int month, int year);

struct CalendarCell
{
    int day = 0;             // the number shown
    bool shownMonth = false; // false: a grey day of the previous or the next month
};

CalendarCell CellDay(int cell, int month, int year);
int CellOfDay(int day, int month, int year);

// The selection once the shown month or year has changed: the same day of the month, or the new
// month's last day when it has fewer days, so that the selection always is a day of the shown month.
int CellAfterMonthChange(int selected, int oldMonth, int oldYear, int newMonth, int newYear);

// "September 2003"; the title spells October "Oktober". A month outside 1 to 12 has no name.
std::string CalendarTitle(int month, int year);
// "January" to "December" as the month list shows them; empty outside 1 to 12.
std::string MonthListName(int month);
// "Mon" to "Sun" by column.
std::string WeekdayName(int column);

// A rectangle in pixels whose right and bottom edges lie just outside it.
struct GridRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct CalendarGrid
{
    int top = 0; // top of the framed area below the title row
    GridRect weekdayCells[CalendarColumns];
    GridRect dayCells[CalendarCells];
};

// The cells in a client rectangle below a title of titleHeight pixels. Neighbouring cells share their
// one-pixel frame lines; the weekday row takes what the division by seven leaves over.
CalendarGrid LayOutCalendar(const GridRect& client, int titleHeight);
// The day cell whose inside (the cell without its frame lines) holds the point; -1 for none.
int DayCellAt(const CalendarGrid& grid, int x, int y);

} // namespace varno
