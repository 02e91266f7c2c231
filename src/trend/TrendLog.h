#pragma once

#include "trend/ReadingHistory.h"
#include "trend/ReadingRecorder.h"

#include <cstdint>
#include <string_view>

namespace varno {

// Where every status reading goes: the day's history for the trend view, and the recording while one
// is open. An outage (laser lost, port changed) is one gap in the history and one row in the file.
class CTrendLog
{
public:
    // False when the recording could not write the row; the recording is then closed and
    // recorder.lastError says why.
    bool AddReading(const StatusSnapshot& snapshot);
    bool AddOutage(std::int64_t timeMs, std::string_view linkState);

    CReadingHistory history;
    CReadingRecorder recorder;

private:
    bool inOutage = true; // nothing to separate before the first reading
};

} // namespace varno
