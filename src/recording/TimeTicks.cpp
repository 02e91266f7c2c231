#include "recording/TimeTicks.h"

#include <cstdio>
#include <ctime>
#include <iterator>

namespace varno {

namespace {

constexpr std::int64_t kDayMs = 24 * 3'600'000LL;
// A year of ten-second marks is no axis; the loop stops long before.
constexpr std::size_t kMostTicks = 1000;

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

std::tm LocalTime(std::int64_t timeMs)
{
    const std::time_t seconds = static_cast<std::time_t>(FloorDiv(timeMs, 1000));
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

bool SameDay(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

std::int64_t LocalOffsetMs(std::int64_t timeMs)
{
    return static_cast<std::int64_t>(LocalTime(timeMs).tm_gmtoff) * 1000;
}

// The first multiple of step in local time at or after fromMs. Every step divides a day, so the
// multiples fall on round times of the clock.
std::int64_t NextRoundTime(std::int64_t fromMs, std::int64_t step)
{
    const auto roundUp = [&](std::int64_t offsetMs) {
        return -FloorDiv(-(fromMs + offsetMs), step) * step - offsetMs;
    };
    const std::int64_t offsetMs = LocalOffsetMs(fromMs);
    const std::int64_t time = roundUp(offsetMs);
    const std::int64_t tickOffsetMs = LocalOffsetMs(time);
    if (tickOffsetMs == offsetMs)
        return time;
    // The clock was put back or forward before that mark: count with its new offset, where the round
    // time exists on the new clock (on the hour the clock skips, the first mark after the change).
    const std::int64_t moved = roundUp(tickOffsetMs);
    return LocalOffsetMs(moved) == tickOffsetMs ? moved : time;
}

} // namespace

std::int64_t TimeTickStep(std::int64_t spanMs, int maxTicks)
{
    for (const std::int64_t step : kTimeTickStepsMs) {
        if (maxTicks > 0 && spanMs / step <= maxTicks)
            return step;
    }
    return std::end(kTimeTickStepsMs)[-1];
}

std::vector<TimeTick> TimeTicks(std::int64_t fromMs, std::int64_t toMs, int maxTicks)
{
    std::vector<TimeTick> ticks;
    if (toMs < fromMs)
        return ticks;
    const std::int64_t step = TimeTickStep(toMs - fromMs, maxTicks);
    const bool withDates = toMs - fromMs >= kDayMs || !SameDay(LocalTime(fromMs), LocalTime(toMs));
    std::tm previous{};
    for (std::int64_t from = fromMs; ticks.size() < kMostTicks;) {
        const std::int64_t time = NextRoundTime(from, step);
        if (time > toMs)
            break;
        const std::tm local = LocalTime(time);
        char text[32];
        if (step < 60'000)
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        else
            std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
        TimeTick tick{time, text, {}};
        if (withDates && (ticks.empty() || !SameDay(previous, local))) {
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday);
            tick.date = text;
        }
        ticks.push_back(std::move(tick));
        previous = local;
        from = time + 1;
    }
    return ticks;
}

} // namespace varno
