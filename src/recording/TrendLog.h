#pragma once

#include "recording/ReadingHistory.h"
#include "recording/ReadingRecorder.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace varno {

// Where every status reading goes: the day's history for the trend view, and the recording while one
// is open. An outage (laser lost, port changed, polling paused) is one gap in the history and one row
// in the file, and the first reading after it says that readings resumed. The log keeps no value of
// its own between readings: a row holds what the snapshot holds, nothing from an earlier laser.
class CTrendLog
{
public:
    // The outage of a halted polling (a timer's box is up), and what the reading after it says.
    static constexpr std::string_view PollingPaused = "Polling paused";
    static constexpr std::string_view PollingResumed = "Polling resumed";
    static constexpr std::string_view ReadingsResumed = "Readings resumed";

    // False when the recording could not write the row (or found its file deleted); the recording is
    // then closed and recorder.lastError says why.
    bool AddReading(const StatusSnapshot& snapshot);
    bool AddOutage(std::int64_t timeMs, std::string_view linkState);
    // A row of its own in the recording for what happened between readings (an alarm's change); the
    // history, which holds readings only, is not marked.
    bool AddEvent(std::int64_t timeMs, std::string_view event);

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
    // What the first reading after an outage says; empty at the start.
    std::string_view resumed;
};

} // namespace varno
