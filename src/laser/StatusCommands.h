#pragma once

#include <string>
#include <string_view>

namespace varno {

// The four operating-mode lamps of the status page.
enum class ModeLamp
{
    Off,
    Standby,
    Test,
    Run,
};

// The command a lamp click sends; the RUN lamp carries the slider position as the level.
std::string ModeLampCommand(ModeLamp lamp, int sliderPosition);

// Firmware above 4.1 takes "!LEV" in any mode; older firmware only takes a new level with "!RUN",
// so a slider move outside RUN sends nothing there. Empty when no command is due.
std::string LevelCommand(int position, bool running, std::string_view laserVersion);

// True for firmware that knows "!LEV": versions above 4.1, so "4.1" itself is not.
bool HasLevelCommand(std::string_view laserVersion);

// A level as the page shows it: "45%".
std::string LevelText(int level);

} // namespace varno
