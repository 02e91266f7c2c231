#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varno {

// One mark of a trend's time axis, on a round local time.
struct TimeTick
{
    std::int64_t timeMs = 0;
    std::string time; // "16:40" or, for steps under a minute, "16:40:10"
    std::string date; // "2026-12-16" where the axis needs it, else empty

    bool operator==(const TimeTick&) const = default;
};

// The round steps a time axis ticks on, shortest first.
inline constexpr std::int64_t kTimeTickStepsMs[] = {10'000, 60'000, 600'000, 3'600'000, 7'200'000};

// The shortest step that divides spanMs into no more than maxTicks steps (a mark at either end may make
// one mark more); the longest step when none does.
std::int64_t TimeTickStep(std::int64_t spanMs, int maxTicks);

// The marks from fromMs to toMs on multiples of the step in local time (10:00, 10:10, ...; two-hour
// steps on even hours). An axis that crosses midnight or spans a day shows the date at its first
// mark and at the first mark of each new day.
std::vector<TimeTick> TimeTicks(std::int64_t fromMs, std::int64_t toMs, int maxTicks);

} // namespace varno
