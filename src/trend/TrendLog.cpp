/*
 * Updates the history before the recording, so a failed write still leaves the reading or gap
 * there.
 */
#include "trend/TrendLog.h"

#include "trend/ReadingCsv.h"

namespace varno {

bool CTrendLog::AddReading(const StatusSnapshot& snapshot)
{
    inOutage = false;
    history.Append(MakeTrendReading(snapshot));
    return !recorder.IsOpen() || recorder.Write(ReadingCsvRow(snapshot));
}

bool CTrendLog::AddOutage(std::int64_t timeMs, std::string_view linkState)
{
    // Repeated calls during one outage succeed without another gap or row.
    if (inOutage)
        return true;
    inOutage = true;
    history.MarkGap(timeMs);
    return !recorder.IsOpen() || recorder.Write(OutageCsvRow(timeMs, linkState));
}

} // namespace varno
