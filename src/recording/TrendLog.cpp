/*
 * Updates the history before the recorder, so a reading or outage stays in memory even when its
 * row cannot be written.
 */
#include "recording/TrendLog.h"

#include "recording/ReadingCsv.h"

namespace varno {

bool CTrendLog::AddReading(const StatusSnapshot& snapshot)
{
    inOutage = false;
    history.Append(MakeTrendReading(snapshot));
    // Cleared before the write, so the resume text is used up by one reading, even with no
    // recording open.
    const std::string_view event = resumed;
    resumed = {};
    return !recorder.IsOpen() || recorder.Write(ReadingCsvRow(snapshot, event), snapshot.timeMs);
}

bool CTrendLog::AddOutage(std::int64_t timeMs, std::string_view linkState)
{
    if (inOutage)
        return true;
    inOutage = true;
    resumed = linkState == PollingPaused ? PollingResumed : ReadingsResumed;
    history.MarkGap(timeMs);
    return !recorder.IsOpen() || recorder.Write(OutageCsvRow(timeMs, linkState), timeMs);
}

bool CTrendLog::AddEvent(std::int64_t timeMs, std::string_view event)
{
    return !recorder.IsOpen() || recorder.Write(EventCsvRow(timeMs, event), timeMs);
}

} // namespace varno
