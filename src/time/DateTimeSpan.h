#pragma once

#include <cstdint>

// An elapsed time to the second, possibly negative. A span taken from an invalid date-time value is
// invalid, and so is everything computed from it.
class CDateTimeSpan
{
public:
    constexpr CDateTimeSpan() = default;
    constexpr CDateTimeSpan(std::int64_t days, int hours, int minutes, int seconds)
        : totalSeconds(((days * 24 + hours) * 60 + minutes) * 60 + seconds)
    {}

    static constexpr CDateTimeSpan Seconds(std::int64_t count)
    {
        CDateTimeSpan span;
        span.totalSeconds = count;
        return span;
    }
    static constexpr CDateTimeSpan Invalid()
    {
        CDateTimeSpan span;
        span.valid = false;
        return span;
    }

    constexpr bool IsValid() const { return valid; }
    // 0 for an invalid span.
    constexpr std::int64_t TotalSeconds() const { return valid ? totalSeconds : 0; }

    constexpr CDateTimeSpan operator-() const { return valid ? Seconds(-totalSeconds) : Invalid(); }
    constexpr bool operator==(const CDateTimeSpan&) const = default;

private:
    std::int64_t totalSeconds = 0;
    bool valid = true;
};
