#pragma once

#include "trend/ReadingHistory.h"
#include "trend/ReadingRecorder.h"

#include <chrono>
#include <cstdint>
#include <functional>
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
    // The wall clock in milliseconds since 1970, for stamping readings; tests set their own.
    std::function<std::int64_t()> now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };

private:
    bool inOutage = true; // nothing to separate before the first reading
};

} // namespace varno
