#pragma once

#include "laser/LevelReply.h"
#include "laser/StatusReply.h"
#include "laser/WorkReply.h"

#include <string_view>

namespace varno {

// Everything one line from the status request means for the status page. The page applies the parts
// in the order of the fields: work hours, then status or level, then beam mode.
struct StatusPageReply
{
    bool relevant = false;            // the line names one of the page's queries or commands
    bool resetMeasuredValues = false; // "?STAT ERROR" without "ACK": the laser cannot measure
    WorkReply work;
    StatusReply status;
    LevelReply level; // only read when the line is not a status reply
    BeamModeReply beamMode;
};

// The words of the lines the status page reads: its queries and the beam mode commands.
inline constexpr const char* StatusPageWords[] = {"?STAT", "?WORK", "?LEV", "!MODUL", "!FIXED"};

StatusPageReply ReadStatusPageReply(std::string_view line);

} // namespace varno
