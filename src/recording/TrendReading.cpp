/*
 * Turns a status snapshot into the compact numeric record the trend history keeps. Value texts are
 * parsed to doubles, narrowed to floats and stored as NaN when absent or unusable, so a missing
 * value can't pass for a measured zero. An outage gets a record with a time and no values.
 */
#include "recording/TrendReading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace varno {

std::optional<double> ReadMeasuredValue(std::string_view text)
{
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);
    // from_chars accepts a minus sign but no plus, so "+12.5" would fail without this step.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which the finite test turns away. Characters after
    // the number are ignored: "12.5C" gives 12.5.
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TrendReading MakeTrendReading(const StatusSnapshot& snapshot)
{
    TrendReading reading;
    reading.timeMs = snapshot.timeMs;
    const StatusReply& status = snapshot.status;
    for (int i = 0; i < kTrendSeriesCount; ++i) {
        const std::optional<double> value =
            i < status.valueCount ? ReadMeasuredValue(status.values[i]) : std::nullopt;
        // Four characters reach 9e99 ("9e99" on a noisy line), far past a float: that is no reading,
        // and an infinity would wreck the plot's axes.
        const bool fits = value && std::abs(*value) <= std::numeric_limits<float>::max();
        reading.values[i] = fits ? static_cast<float>(*value) : std::numeric_limits<float>::quiet_NaN();
    }
    reading.mode = status.hasMode ? status.mode : OperatingMode::Unknown;
    if (snapshot.level)
        reading.level = static_cast<std::int8_t>(std::clamp(*snapshot.level, 0, 100));
    if (status.hasKey)
        reading.keyOn = status.keyOn ? 1 : 0;
    if (status.hasInterlock)
        reading.interlockOn = status.interlockOn ? 1 : 0;
    return reading;
}

TrendReading MakeTrendGap(std::int64_t timeMs)
{
    TrendReading reading;
    reading.timeMs = timeMs;
    reading.gap = true;
    // The array starts as zeros, which would count as readings.
    std::fill(std::begin(reading.values), std::end(reading.values), std::numeric_limits<float>::quiet_NaN());
    return reading;
}

} // namespace varno
