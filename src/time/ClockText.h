#pragma once

#include "time/DateTime.h"

#include <string>
#include <string_view>

namespace varno {

// What a line passed on by the date/time request means to the date and time strip, by the first
// rule that applies.
enum class ClockReplyKind
{
    None,             // no "ACK", or neither a date nor a time
    DateAcknowledged, // contains "/DATE": the laser took a set-date command; the time is due now
    TimeAcknowledged, // contains "/TIME": the laser took a set-time command
    Date,             // contains "DATE": day, month and year
    Time,             // contains "TIME": hour, minute and second
};

// The numbers as the line carries them, unchecked: a letter the line lacks reads 0.
struct ClockReply
{
    ClockReplyKind kind = ClockReplyKind::None;
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Each field is the number in the few characters after its letter ("D" two, "M" two, "Y" four; "H",
// "M", "S" two each), the letter searched from one past the previous one and, after a letter the
// line lacks, from the line's start again. So "TIME M30" takes the "M" of "TIME" for the minute.
ClockReply ReadClockReply(std::string_view line);

// "/DATE 08 09 2003": day, month, then the year at least four places wide, padded with blanks. Empty
// for an invalid value, so that no set command is ever formed from one.
std::string SetDateCommand(const CDateTime& value);
// "/TIME 23 58 59"; empty for an invalid value.
std::string SetTimeCommand(const CDateTime& value);

// The strip's texts: "2003/09/08" and "23:58:59". Empty for an invalid value.
std::string DateText(const CDateTime& value);
std::string TimeText(const CDateTime& value);

struct TimeOfDay
{
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A time of day as an operator types it ("23:58:59", "7:5", "9"): the hour before the first colon
// (the whole text without one), the minute up to the second colon (or the end), the second after it.
// Each part is read leniently; a missing part, a negative one, an hour above highestHour and a minute
// or second above 59 read 0.
TimeOfDay ReadTimeText(std::string_view text, int highestHour);

} // namespace varno
