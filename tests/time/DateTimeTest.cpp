/*
 * Checks a date and time value that holds whole seconds from the start of year 1 to the end of
 * year 9999, and the span between two such values. Anything outside that range, or not a real
 * calendar date, becomes the invalid value instead of being adjusted. Invalidity then carries
 * through arithmetic and through replacing the date or the time. Most tests go through Make and
 * ExpectParts, which turn a row of numbers into a value and compare it part by part.
 */
#include "time/DateTime.h"

#include <gtest/gtest.h>

namespace {

// The members stand in the order of the arguments of FromParts, so a row in braces reads year,
// month, day, hour, minute, second.
struct Parts
{
    int year, month, day, hour, minute, second;
};

CDateTime Make(const Parts& p)
{
    return CDateTime::FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// The ASSERT leaves only this helper: an invalid value is reported once under its case name, its
// parts are not compared, and the caller goes on with the next case.
void ExpectParts(const CDateTime& value, const Parts& p, const char* name)
{
    ASSERT_TRUE(value.IsValid()) << name;
    EXPECT_EQ(value.Year(), p.year) << name;
    EXPECT_EQ(value.Month(), p.month) << name;
    EXPECT_EQ(value.Day(), p.day) << name;
    EXPECT_EQ(value.Hour(), p.hour) << name;
    EXPECT_EQ(value.Minute(), p.minute) << name;
    EXPECT_EQ(value.Second(), p.second) << name;
}

} // namespace

TEST(DateTime, PartsFormAValueOnlyWhenTheyAreADateAndTimeOfDay)
{
    const struct
    {
        const char* name;
        Parts parts;
        bool valid;
    } cases[] = {
        {"ordinary", {2003, 9, 8, 23, 58, 59}, true},
        {"leap day of a leap year", {2004, 2, 29, 0, 0, 0}, true},
        {"leap day of a common year", {2003, 2, 29, 0, 0, 0}, false},
        {"31 February", {2007, 2, 31, 0, 0, 0}, false},
        {"century without leap day", {1900, 2, 29, 0, 0, 0}, false},
        {"four-hundredth year keeps it", {2000, 2, 29, 0, 0, 0}, true},
        {"day 31 of a 30-day month", {2007, 4, 31, 0, 0, 0}, false},
        {"month 0", {2003, 0, 8, 0, 0, 0}, false},
        {"month 13", {2003, 13, 8, 0, 0, 0}, false},
        {"day 0", {2003, 9, 0, 0, 0, 0}, false},
        {"negative day", {2003, 9, -1, 0, 0, 0}, false},
        {"hour 24", {2003, 9, 8, 24, 0, 0}, false},
        {"hour 25", {2003, 9, 8, 25, 0, 0}, false},
        {"negative hour", {2003, 9, 8, -1, 0, 0}, false},
        {"minute 60", {2003, 9, 8, 12, 60, 0}, false},
        {"second 60", {2003, 9, 8, 12, 0, 60}, false},
        {"first moment held", {1, 1, 1, 0, 0, 0}, true},
        {"last moment held", {9999, 12, 31, 23, 59, 59}, true},
        {"year 0", {0, 1, 1, 0, 0, 0}, false},
        {"year 10000", {10000, 1, 1, 0, 0, 0}, false},
        {"year 999", {999, 12, 31, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        const CDateTime value = Make(c.parts);
        EXPECT_EQ(value.IsValid(), c.valid) << c.name;
        if (c.valid)
            ExpectParts(value, c.parts, c.name);
        else
            EXPECT_EQ(value, CDateTime::Invalid()) << c.name;
    }
}

TEST(DateTime, ZeroIsTheLastSaturdayOf1899AndInvalidHasNoParts)
{
    // A default-constructed value is a real date, not an invalid one, so it can't serve as a mark
    // for "not set".
    ExpectParts(CDateTime(), {1899, 12, 30, 0, 0, 0}, "zero");
    EXPECT_EQ(CDateTime().DayOfWeek(), 7);
    const CDateTime invalid = CDateTime::Invalid();
    // An invalid value answers 0 when asked for a part. A valid year, month, day or weekday is at
    // least 1, but hour 0 is also midnight, so only IsValid tells the two apart.
    EXPECT_EQ(invalid.Year() + invalid.Month() + invalid.Day() + invalid.Hour() + invalid.DayOfWeek(), 0);
    EXPECT_TRUE(CDateTime::Now().IsValid());
}

TEST(DateTime, DayOfWeekCountsFromSunday)
{
    const struct
    {
        const char* name;
        Parts parts;
        // 1 is Sunday and 7 is Saturday, unlike the calendar's columns, which start with Monday as
        // 0: 1 September 2003 is 2 here and column 0 there.
        int dayOfWeek;
    } cases[] = {
        {"1 September 2003, a Monday", {2003, 9, 1, 0, 0, 0}, 2},
        {"8 September 2003, late", {2003, 9, 8, 23, 59, 59}, 2},
        {"1 February 2004, a Sunday", {2004, 2, 1, 0, 0, 0}, 1},
        {"1 January 2000, a Saturday", {2000, 1, 1, 12, 0, 0}, 7},
        {"1 January of year 1, a Monday", {1, 1, 1, 0, 0, 0}, 2},
        {"31 December 9999, a Friday", {9999, 12, 31, 0, 0, 0}, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Make(c.parts).DayOfWeek(), c.dayOfWeek) << c.name;
}

TEST(DateTime, DaysInMonthFollowTheCalendar)
{
    const struct
    {
        const char* name;
        int year, month, days;
    } cases[] = {
        {"February 2004", 2004, 2, 29}, {"February 2003", 2003, 2, 28},
        {"February 1900", 1900, 2, 28}, {"February 2000", 2000, 2, 29},
        {"September", 2003, 9, 30},     {"December", 2003, 12, 31},
        {"January", 2004, 1, 31},       {"month 0", 2003, 0, 0},
        {"month 13", 2003, 13, 0},      {"year 0", 0, 1, 0},
        {"year 10000", 10000, 1, 0},
    };
    // A month or year out of range has 0 days rather than an error. Century years are leap years
    // only when divisible by 400, hence 28 days for 1900 and 29 for 2000.
    for (const auto& c : cases)
        EXPECT_EQ(CDateTime::DaysInMonth(c.year, c.month), c.days) << c.name;
}

TEST(DateTime, SpansCarryAcrossMidnightMonthAndYearEnds)
{
    const struct
    {
        const char* name;
        Parts from;
        // The four-argument constructor takes days, hours, minutes and seconds: (1, 0, 0, 0) is
        // one day and (0, 1, 0, 0) one hour.
        CDateTimeSpan span;
        Parts to;
    } cases[] = {
        {"into the next day", {2003, 9, 8, 23, 59, 58}, CDateTimeSpan::Seconds(3), {2003, 9, 9, 0, 0, 1}},
        {"into a leap day", {2004, 2, 28, 23, 59, 59}, CDateTimeSpan::Seconds(1), {2004, 2, 29, 0, 0, 0}},
        {"out of a leap day", {2004, 2, 29, 23, 0, 0}, CDateTimeSpan(0, 1, 0, 0), {2004, 3, 1, 0, 0, 0}},
        {"out of a 30-day month",
         {2003, 9, 30, 12, 0, 0},
         CDateTimeSpan(1, 0, 0, 0),
         {2003, 10, 1, 12, 0, 0}},
        {"into the next year", {2003, 12, 31, 23, 59, 59}, CDateTimeSpan::Seconds(1), {2004, 1, 1, 0, 0, 0}},
        {"back across midnight", {2003, 9, 9, 0, 0, 1}, CDateTimeSpan::Seconds(-2), {2003, 9, 8, 23, 59, 59}},
        {"back into February", {2003, 3, 1, 0, 0, 0}, CDateTimeSpan::Seconds(-1), {2003, 2, 28, 23, 59, 59}},
        {"zero", {2003, 9, 8, 1, 2, 3}, CDateTimeSpan(), {2003, 9, 8, 1, 2, 3}},
    };
    // Each row is checked in three directions: start plus span, end minus span, and end minus
    // start. For the first row, 23:59:58 plus 3 seconds is 00:00:01 of the next day, and both ways
    // back must agree.
    for (const auto& c : cases) {
        const CDateTime from = Make(c.from);
        ExpectParts(from + c.span, c.to, c.name);
        ExpectParts(Make(c.to) - c.span, c.from, c.name);
        EXPECT_EQ(Make(c.to) - from, c.span) << c.name;
    }
}

TEST(DateTime, ArithmeticLeavingTheYearsOrOnInvalidValuesIsInvalid)
{
    const CDateTime last = CDateTime::FromParts(9999, 12, 31, 23, 59, 59);
    const CDateTime first = CDateTime::FromParts(1, 1, 1);
    const CDateTime ordinary = CDateTime::FromParts(2003, 9, 8);
    EXPECT_FALSE((last + CDateTimeSpan::Seconds(1)).IsValid());
    EXPECT_FALSE((first - CDateTimeSpan::Seconds(1)).IsValid());
    // A span this large must end as invalid, not wrap round into some date that looks ordinary.
    EXPECT_FALSE((ordinary + CDateTimeSpan::Seconds(INT64_MAX)).IsValid()) << "no overflow";
    EXPECT_FALSE((ordinary - CDateTimeSpan::Seconds(INT64_MAX)).IsValid());
    EXPECT_FALSE((CDateTime::Invalid() + CDateTimeSpan::Seconds(1)).IsValid());
    EXPECT_FALSE((ordinary + CDateTimeSpan::Invalid()).IsValid());
    EXPECT_FALSE((ordinary - CDateTime::Invalid()).IsValid());
    EXPECT_FALSE((CDateTime::Invalid() - ordinary).IsValid());
    // An invalid span counts 0 seconds, the same as an empty one, so its validity has to be asked
    // before the number is used.
    EXPECT_EQ(CDateTimeSpan::Invalid().TotalSeconds(), 0);
    // Years 1 to 9999 have 3652059 days of 86400 seconds; one second is missing because the last
    // moment is 23:59:59, not the midnight after it.
    EXPECT_EQ((last - first).TotalSeconds(), 3652059LL * 86400 - 1);
}

TEST(DateTime, WithDateAndWithTimeReplaceOneHalf)
{
    const CDateTime value = CDateTime::FromParts(2003, 9, 8, 23, 58, 59);
    ExpectParts(value.WithDate(2004, 2, 29), {2004, 2, 29, 23, 58, 59}, "new date");
    ExpectParts(value.WithTime(7, 5, 0), {2003, 9, 8, 7, 5, 0}, "new time");
    // The day is not moved to the end of the month: 31 September makes the whole value invalid.
    EXPECT_FALSE(value.WithDate(2003, 9, 31).IsValid());
    EXPECT_FALSE(value.WithTime(25, 0, 0).IsValid());
    // A good new half does not repair an invalid value, since the other half has nothing to be
    // taken from.
    EXPECT_FALSE(CDateTime::Invalid().WithTime(1, 0, 0).IsValid());
    EXPECT_FALSE(CDateTime::Invalid().WithDate(2003, 9, 8).IsValid());
}
