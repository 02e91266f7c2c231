// The laser's "DATE" and "TIME" answers as the date and time strip reads them, applied to its clock,
// and the set commands and texts formed from the result. The laser must take back every command the
// program forms, so each goes to the simulated laser and must be acknowledged. Lines beginning with
// "@" are typed into the time field of the date and time dialog instead.
#include "FuzzSupport.h"

#include "LaserSimulator.h"
#include "link/ProtocolText.h"
#include "time/ClockText.h"
#include "time/DateTime.h"

#include <string>

namespace {

using namespace varno;

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

void CheckReply(std::string_view line, const ClockReply& reply)
{
    FUZZ_CHECK(reply.kind == ClockReplyKind::None || Contains(line, "ACK"));
    // Two characters read at most, four for the year: a sign and digits, never more.
    for (const int field : {reply.day, reply.month, reply.hour, reply.minute, reply.second})
        FUZZ_CHECK(InRange(field, -9, 99));
    FUZZ_CHECK(InRange(reply.year, -999, 9999));
}

void CheckValue(const CDateTime& value)
{
    if (!value.IsValid())
        return;
    FUZZ_CHECK(InRange(value.Year(), CDateTime::FirstYear, CDateTime::LastYear));
    FUZZ_CHECK(InRange(value.Month(), 1, 12));
    FUZZ_CHECK(InRange(value.Day(), 1, CDateTime::DaysInMonth(value.Year(), value.Month())));
    FUZZ_CHECK(InRange(value.Hour(), 0, 23) && InRange(value.Minute(), 0, 59) &&
               InRange(value.Second(), 0, 59));
    FUZZ_CHECK(InRange(value.DayOfWeek(), 1, 7));
    FUZZ_CHECK(DateText(value).size() == 10 && TimeText(value).size() == 8);
}

// The laser acknowledges what the strip would send it.
void CheckTakenByLaser(const std::string& command)
{
    FUZZ_CHECK(!command.empty());
    CLaserSimulator laser;
    const std::string line = command + "\r";
    laser.Feed(line.data(), static_cast<int>(line.size()));
    const std::string answer = laser.TakeOutput();
    FUZZ_CHECK(answer == command + " ACK\r");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDateTime clock = CDateTime::FromParts(2003, 9, 8, 23, 58, 59);
    for (const std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
        if (BeginsWith(line, "@")) {
            const TimeOfDay typed = ReadTimeText(line.substr(1), 23);
            FUZZ_CHECK(InRange(typed.hour, 0, 23) && InRange(typed.minute, 0, 59) &&
                       InRange(typed.second, 0, 59));
            clock = clock.WithTime(typed.hour, typed.minute, typed.second);
            FUZZ_CHECK(clock.IsValid());
            continue;
        }
        const ClockReply reply = ReadClockReply(line);
        CheckReply(line, reply);
        CDateTime next = CDateTime::Invalid();
        if (reply.kind == ClockReplyKind::Date)
            next = clock.WithDate(reply.year, reply.month, reply.day);
        else if (reply.kind == ClockReplyKind::Time)
            next = clock.WithTime(reply.hour, reply.minute, reply.second);
        CheckValue(next);
        // An invalid date or time leaves the last good one in place.
        if (next.IsValid())
            clock = next;
        CheckValue(clock);
        CheckTakenByLaser(SetDateCommand(clock));
        CheckTakenByLaser(SetTimeCommand(clock));
    }
    return 0;
}
