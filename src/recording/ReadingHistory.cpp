#include "recording/ReadingHistory.h"

#include <algorithm>
#include <cmath>

namespace varno {

CReadingHistory::CReadingHistory(std::size_t capacity) : capacity(std::max<std::size_t>(capacity, 1))
{
    ring.reserve(this->capacity);
}

void CReadingHistory::Push(const TrendReading& reading)
{
    // Until the ring has wrapped once the readings lie from index 0 on: the ring grows by appending.
    if (count == ring.size() && count < capacity) {
        ring.push_back(reading);
        ++count;
    } else if (count < capacity) {
        ring[(first + count) % ring.size()] = reading;
        ++count;
    } else {
        ring[first] = reading;
        first = (first + 1) % ring.size();
    }
}

void CReadingHistory::Append(const TrendReading& reading)
{
    if (reading.gap) {
        MarkGap(reading.timeMs);
        return;
    }
    if (count > 0 && reading.timeMs < At(count - 1).timeMs)
        MarkGap(reading.timeMs);
    Push(reading);
}

void CReadingHistory::MarkGap(std::int64_t timeMs)
{
    if (count == 0 || At(count - 1).gap)
        return;
    Push(MakeTrendGap(timeMs));
}

void CReadingHistory::Clear()
{
    first = 0;
    count = 0;
}

const TrendReading* CReadingHistory::Latest() const
{
    if (count == 0 || At(count - 1).gap)
        return nullptr;
    return &At(count - 1);
}

const TrendReading* CReadingHistory::Nearest(std::int64_t timeMs, std::int64_t toleranceMs) const
{
    // A plain pass: the times run backwards after the clock was set back, and a day is 90,000 entries,
    // well under a millisecond for a pointer that moves.
    const TrendReading* nearest = nullptr;
    std::int64_t nearestDistance = toleranceMs;
    for (std::size_t i = 0; i < count; ++i) {
        const TrendReading& reading = At(i);
        const std::int64_t distance =
            reading.timeMs > timeMs ? reading.timeMs - timeMs : timeMs - reading.timeMs;
        if (distance <= nearestDistance) {
            nearest = &reading;
            nearestDistance = distance;
        }
    }
    return nearest && !nearest->gap ? nearest : nullptr;
}

namespace {

// The extremes of one pixel column, kept with their times so they are emitted in time order.
struct ColumnExtremes
{
    bool empty = true;
    TrendPoint low;
    TrendPoint high;

    void Add(const TrendPoint& point)
    {
        if (empty) {
            low = high = point;
            empty = false;
            return;
        }
        if (point.value < low.value)
            low = point;
        if (point.value > high.value)
            high = point;
    }

    void FlushInto(TrendSegment& segment)
    {
        if (empty)
            return;
        const bool lowFirst = low.timeMs <= high.timeMs;
        segment.push_back(lowFirst ? low : high);
        if (low.timeMs != high.timeMs || low.value != high.value)
            segment.push_back(lowFirst ? high : low);
        empty = true;
    }
};

} // namespace

std::vector<TrendSegment> DecimateSeries(const CReadingHistory& history, TrendSeries series,
                                         std::int64_t fromMs, std::int64_t toMs, int columns)
{
    std::vector<TrendSegment> segments;
    if (columns <= 0 || toMs <= fromMs)
        return segments;
    const std::int64_t span = toMs - fromMs;
    TrendSegment segment;
    ColumnExtremes column;
    std::int64_t columnIndex = -1;
    auto endSegment = [&] {
        column.FlushInto(segment);
        if (!segment.empty())
            segments.push_back(std::move(segment));
        segment.clear();
    };
    for (std::size_t i = 0; i < history.Size(); ++i) {
        const TrendReading& reading = history.At(i);
        if (reading.timeMs < fromMs || reading.timeMs > toMs)
            continue;
        const float value = reading.Value(series);
        if (reading.gap || std::isnan(value)) {
            endSegment();
            continue;
        }
        // Integer arithmetic: a day in milliseconds times a few thousand columns fits in 64 bits.
        const std::int64_t index =
            std::min<std::int64_t>((reading.timeMs - fromMs) * columns / span, columns - 1);
        if (index != columnIndex) {
            column.FlushInto(segment);
            columnIndex = index;
        }
        column.Add({reading.timeMs, value});
    }
    endSegment();
    return segments;
}

} // namespace varno
