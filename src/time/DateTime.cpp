/*
 * Keeps a date and time as one signed count of seconds from 30 December 1899 and converts it to
 * and from calendar parts with the chrono calendar. FromParts checks the parts and forms the
 * count, and FromSeconds, where adding a span also ends, checks it against the calendar's limits.
 * The getters split the count again into a floored day number and a second of the day. Failure is
 * carried in the value as an invalid state, with no exception or error code.
 */
#include "time/DateTime.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

namespace chrono = std::chrono;

constexpr std::int64_t SecondsPerDay = 86400;
constexpr chrono::sys_days Epoch{chrono::year{1899} / chrono::December / 30};

constexpr std::int64_t DaysFromEpoch(const chrono::year_month_day& date)
{
    return (chrono::sys_days{date} - Epoch).count();
}

constexpr std::int64_t FirstSecond =
    DaysFromEpoch(chrono::year{CDateTime::FirstYear} / chrono::January / 1) * SecondsPerDay;
constexpr std::int64_t LastSecond =
    DaysFromEpoch(chrono::year{CDateTime::LastYear} / chrono::December / 31) * SecondsPerDay + SecondsPerDay -
    1;

// Rounds down where plain division rounds toward zero, so moments before the epoch fall on the
// right day. For -1 second the quotient is 0 and the remainder negative, giving day -1, 29
// December 1899, and SecondOfDay then gives -1 + 86400 = 86399, or 23:59:59. The divisor must be
// positive.
constexpr std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

chrono::year_month_day DateOf(std::int64_t seconds)
{
    return chrono::year_month_day{Epoch + chrono::days{FloorDiv(seconds, SecondsPerDay)}};
}

int SecondOfDay(std::int64_t seconds)
{
    return static_cast<int>(seconds - FloorDiv(seconds, SecondsPerDay) * SecondsPerDay);
}

} // namespace

CDateTime CDateTime::FromParts(int year, int month, int day, int hour, int minute, int second)
{
    if (year < FirstYear || year > LastYear || month < 1 || month > 12 || day < 1 || day > 31)
        return Invalid();
    const chrono::year_month_day date{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                      chrono::day{static_cast<unsigned>(day)}};
    // The calendar check catches days a month lacks, such as 31 April or 29 February 2003, which
    // the range test above lets through.
    if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return Invalid();
    return FromSeconds(DaysFromEpoch(date) * SecondsPerDay + hour * 3600L + minute * 60L + second);
}

CDateTime CDateTime::FromSeconds(std::int64_t count)
{
    if (count < FirstSecond || count > LastSecond)
        return Invalid();
    CDateTime value;
    value.seconds = count;
    return value;
}

CDateTime CDateTime::Invalid()
{
    // The count stays 0, so two invalid values compare equal under the defaulted comparison.
    CDateTime value;
    value.valid = false;
    return value;
}

CDateTime CDateTime::Now()
{
    const std::time_t now = chrono::system_clock::to_time_t(chrono::system_clock::now());
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return Invalid();
    // A leap second shows as the last second of its minute.
    return FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     std::min(local.tm_sec, 59));
}

int CDateTime::DaysInMonth(int year, int month)
{
    if (year < FirstYear || year > LastYear || month < 1 || month > 12)
        return 0;
    const chrono::year_month_day_last last{
        chrono::year{year}, chrono::month_day_last{chrono::month{static_cast<unsigned>(month)}}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

int CDateTime::Year() const
{
    return valid ? static_cast<int>(DateOf(seconds).year()) : 0;
}

int CDateTime::Month() const
{
    return valid ? static_cast<int>(static_cast<unsigned>(DateOf(seconds).month())) : 0;
}

int CDateTime::Day() const
{
    return valid ? static_cast<int>(static_cast<unsigned>(DateOf(seconds).day())) : 0;
}

int CDateTime::Hour() const
{
    return valid ? SecondOfDay(seconds) / 3600 : 0;
}

int CDateTime::Minute() const
{
    return valid ? SecondOfDay(seconds) / 60 % 60 : 0;
}

int CDateTime::Second() const
{
    return valid ? SecondOfDay(seconds) % 60 : 0;
}

int CDateTime::DayOfWeek() const
{
    if (!valid)
        return 0;
    // c_encoding counts Sunday as 0 to Saturday as 6; the epoch day, a Saturday, gives 7.
    const chrono::weekday weekday{Epoch + chrono::days{FloorDiv(seconds, SecondsPerDay)}};
    return static_cast<int>(weekday.c_encoding()) + 1;
}

CDateTime CDateTime::WithTime(int hour, int minute, int second) const
{
    return valid ? FromParts(Year(), Month(), Day(), hour, minute, second) : Invalid();
}

CDateTime CDateTime::WithDate(int year, int month, int day) const
{
    return valid ? FromParts(year, month, day, Hour(), Minute(), Second()) : Invalid();
}

CDateTime CDateTime::operator+(CDateTimeSpan span) const
{
    // An invalid span reads 0 here, so without the IsValid test below it would leave the date
    // unchanged.
    const std::int64_t step = span.TotalSeconds();
    // A step longer than the whole calendar cannot land inside it (and must not overflow).
    if (!valid || !span.IsValid() || step > LastSecond - FirstSecond || step < FirstSecond - LastSecond)
        return Invalid();
    return FromSeconds(seconds + step);
}

CDateTime CDateTime::operator-(CDateTimeSpan span) const
{
    return *this + -span;
}

CDateTimeSpan CDateTime::operator-(const CDateTime& earlier) const
{
    if (!valid || !earlier.valid)
        return CDateTimeSpan::Invalid();
    // Both counts lie within the calendar, so the difference cannot overflow.
    return CDateTimeSpan::Seconds(seconds - earlier.seconds);
}
