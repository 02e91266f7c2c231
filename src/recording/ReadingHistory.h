#pragma once

#include "recording/TrendReading.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varno {

// The status readings of the last day in a ring of fixed size: the oldest reading makes room for the
// newest. The laser is polled about once a second, so a day is about 86,400 readings; the ring holds
// 90,000 (a day with room for gaps) at 40 bytes each, 3.4 MiB, reserved once and filled as readings
// come, so a short session (and the program's start) never touches the rest.
class CReadingHistory
{
public:
    static constexpr std::size_t kDefaultCapacity = 90000;

    explicit CReadingHistory(std::size_t capacity = kDefaultCapacity);

    // A reading older than the newest one (the computer's clock was set back) is preceded by a gap, so
    // no line runs backwards in time.
    void Append(const TrendReading& reading);
    // An outage: the laser was lost or the port changed. Only one gap in a row is kept.
    void MarkGap(std::int64_t timeMs);
    void Clear();

    std::size_t Size() const { return count; }
    std::size_t Capacity() const { return capacity; }
    // 0 is the oldest reading kept.
    const TrendReading& At(std::size_t index) const { return ring[(first + index) % ring.size()]; }
    // The newest reading that is not a gap, or null when there is none since the last gap.
    const TrendReading* Latest() const;
    // The reading nearest to timeMs and at most toleranceMs from it; null when there is none, or when
    // an outage is nearer (nothing was read then).
    const TrendReading* Nearest(std::int64_t timeMs, std::int64_t toleranceMs) const;

private:
    void Push(const TrendReading& reading);

    std::size_t capacity;
    std::vector<TrendReading> ring;
    std::size_t first = 0;
    std::size_t count = 0;
};

// One point of a plotted line.
struct TrendPoint
{
    std::int64_t timeMs = 0;
    float value = 0;
};
using TrendSegment = std::vector<TrendPoint>;

// The readings of one series between fromMs and toMs reduced for a plot `columns` pixels wide: per
// column its minimum and its maximum in the order they occurred, so spikes survive and a day costs no
// more to draw than five minutes. A gap or a missing value ends a segment; lines are drawn within
// segments only.
std::vector<TrendSegment> DecimateSeries(const CReadingHistory& history, TrendSeries series,
                                         std::int64_t fromMs, std::int64_t toMs, int columns);

} // namespace varno
