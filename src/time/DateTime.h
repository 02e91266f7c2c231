#pragma once

#include "time/DateTimeSpan.h"

#include <cstdint>

// A calendar date and time of day to the second on the computer's local wall clock (no time zone),
// in the Gregorian years 1 to 9999. The zero value is 30 December 1899, 00:00:00. Parts that do not
// form a date and time of day give an invalid value, and so does arithmetic that leaves those years;
// an invalid value stays invalid through every operation.
class CDateTime
{
public:
    static constexpr int FirstYear = 1;
    static constexpr int LastYear = 9999;

    CDateTime() = default;
    static CDateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static CDateTime Invalid();
    // The computer's local time, to the second.
    static CDateTime Now();
    // 28 to 31 for a month of the years above; 0 for a month or year outside them.
    static int DaysInMonth(int year, int month);

    bool IsValid() const { return valid; }
    // The parts; all 0 for an invalid value.
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    // 1 Sunday to 7 Saturday; 0 for an invalid value.
    int DayOfWeek() const;

    // This value's date at another time of day, or another date at this value's time of day.
    CDateTime WithTime(int hour, int minute, int second) const;
    CDateTime WithDate(int year, int month, int day) const;

    CDateTime operator+(CDateTimeSpan span) const;
    CDateTime operator-(CDateTimeSpan span) const;
    // The span from earlier to this value.
    CDateTimeSpan operator-(const CDateTime& earlier) const;
    bool operator==(const CDateTime&) const = default;

private:
    static CDateTime FromSeconds(std::int64_t count);

    // Since 30 December 1899, 00:00:00; 0 for an invalid value.
    std::int64_t seconds = 0;
    bool valid = true;
};
