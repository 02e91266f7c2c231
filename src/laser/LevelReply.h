#pragma once

#include <string>
#include <string_view>

namespace varno {

// The beam modes the laser reports or is switched to.
enum class BeamMode
{
    Unchanged, // nothing in the line says which
    Modulated,
    Fixed,
};

// What a "?LEV" reply carried, e.g. "?LEV L050 M ACK".
struct LevelReply
{
    bool isLevel = false;  // the line holds "?LEV" and "ACK"
    bool hasLevel = false; // a blank ends the level field, so the level was read
    int level = 0;
    BeamMode beamMode = BeamMode::Unchanged;
};

LevelReply ReadLevelReply(std::string_view line);

// What an acknowledged "!MODUL" or "!FIXED" did. Fixed beams run at level 0.
struct BeamModeReply
{
    bool isBeamMode = false; // an acknowledged "!MODUL" or "!FIXED"
    BeamMode beamMode = BeamMode::Unchanged;
};

BeamModeReply ReadBeamModeReply(std::string_view line);

// The laser's acknowledgement of a level command, "!RUN 30 ACK" or "!LEV 30 ACK": the level it runs
// at from then on. A refusal, a level beyond 0 to 100 or a line without one takes nothing.
struct LevelCommandReply
{
    bool taken = false;
    int level = 0;
};

LevelCommandReply ReadLevelCommandReply(std::string_view line);

// "MODULATED", "FIXED", or empty for Unchanged.
std::string BeamModeText(BeamMode mode);

} // namespace varno
