#pragma once

#include <array>
#include <string>
#include <string_view>

namespace varno {

// The four operating-hour counters of a "?WORK" reply, e.g. "?WORK B3600 T120 L1800 P7260 ACK".
enum WorkCounter
{
    GeneralHours, // "B"
    StandbyHours, // "T"
    LaserHours,   // "L"
    PowerHours,   // "P"
    WorkCounterCount
};

struct WorkReply
{
    bool isWork = false;                        // an acknowledged "?WORK" reply
    std::array<bool, WorkCounterCount> found{}; // the counter's letter and a blank after its number
    std::array<long, WorkCounterCount> seconds{};
};

WorkReply ReadWorkReply(std::string_view line);

// Seconds as "%ih:%imin", e.g. 7260 as "2h:1min".
std::string OperatingHoursText(long seconds);

} // namespace varno
