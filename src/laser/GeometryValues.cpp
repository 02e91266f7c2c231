/*
 * Converts edges and gains between page and laser units and prints the commands that carry them.
 * Each conversion limits its input first, so the results stay within the range of the target unit.
 */
#include "laser/GeometryValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varno {

namespace {

// Truncation toward zero of a value already limited to a small range.
int Truncate(double value)
{
    return static_cast<int>(std::trunc(value));
}

} // namespace

int EdgeLaserValue(int pageValue, const EdgeScale& scale)
{
    const int page = std::clamp(pageValue, PageValueMin, PageValueMax);
    // Page 50 at 1.275: 150 * 1.275 + 0.5 = 191.75, cut to 191, gives 64.
    return EdgeLaserMax - Truncate((page + 100) * scale.toLaser + 0.5);
}

int EdgePageValue(int laserValue, const EdgeScale& scale)
{
    const int laser = std::clamp(laserValue, EdgeLaserMin, EdgeLaserMax);
    // The way back: laser 64 gives 191 * 0.7843 + 0.5 = 150.3, cut to 150, so page 50.
    return Truncate((EdgeLaserMax - laser) * scale.toPage + 0.5) - 100;
}

std::string EdgeCommand(std::string_view word, int laserValue)
{
    return std::string(word) + " " + std::to_string(laserValue);
}

double GainLaserValue(int pageValue)
{
    constexpr double factor = 2.55f;
    return std::clamp(pageValue, PageValueMin, PageValueMax) * factor;
}

int GainPageValue(int laserValue)
{
    constexpr double factor = 0.39215687f;
    // The factor lies just above 100 / 255, so 255 reaches 100 instead of being cut to 99.
    return Truncate(std::clamp(laserValue, GainLaserMin, GainLaserMax) * factor);
}

std::string GainCommand(std::string_view word, int pageValue, GainEntry entry)
{
    char number[16];
    std::snprintf(number, sizeof number, entry == GainEntry::Typed ? "%3.0f" : "%2.0f",
                  GainLaserValue(pageValue));
    return std::string(word) + " " + number;
}

} // namespace varno
