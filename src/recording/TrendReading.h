#pragma once

#include "laser/StatusReply.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// What the session's model knew when a status reply arrived: the reply itself and the texts beside it.
struct StatusSnapshot
{
    std::int64_t timeMs = 0; // wall clock, milliseconds since 1970-01-01 UTC
    StatusReply status;
    std::string modeText; // as the status bar shows it ("RUN 45%"); empty before the first mode
    // Output level in percent from the last "?LEV" reply of the laser connected now; none before it.
    std::optional<int> level;
    std::string errorSummary;
};

// The measured values a trend plots, in the order of StatusValuePlace.
enum class TrendSeries : std::uint8_t
{
    Power,
    NloTemperature,
    DiodeTemperature,
    DiodeCurrent,
    HeatSinkTemperature,
};
inline constexpr int kTrendSeriesCount = 5;

// One status reading as the history keeps it: numbers only, 40 bytes, so a day of readings costs a
// few MiB. A value the reply did not carry is NaN. A gap marks an outage: no line is drawn across it.
struct TrendReading
{
    std::int64_t timeMs = 0;
    float values[kTrendSeriesCount] = {};
    OperatingMode mode = OperatingMode::Unknown;
    std::int8_t level = -1; // percent, -1 unknown
    bool gap = false;
    std::int8_t keyOn = -1;       // -1 unknown, 0 off, 1 on
    std::int8_t interlockOn = -1; // -1 unknown, 0 open, 1 closed

    float Value(TrendSeries series) const { return values[static_cast<int>(series)]; }
};

// A measured value's text as a number. Unlike the lenient protocol reading, text without a number is
// no value at all (never a zero that was not measured).
std::optional<double> ReadMeasuredValue(std::string_view text);

TrendReading MakeTrendReading(const StatusSnapshot& snapshot);
TrendReading MakeTrendGap(std::int64_t timeMs);

} // namespace varno
