#include "laser/StatusCommands.h"

#include "link/ProtocolText.h"

namespace varno {

std::string ModeLampCommand(ModeLamp lamp, int sliderPosition)
{
    switch (lamp) {
    case ModeLamp::Off:
        return "!OFF";
    case ModeLamp::Standby:
        return "!SLEEP";
    case ModeLamp::Test:
        return "!STBY";
    case ModeLamp::Run:
        return "!RUN " + std::to_string(sliderPosition);
    }
    return {};
}

bool HasLevelCommand(std::string_view laserVersion)
{
    // Same rule as the status request's key word, so a newer level command replaces a queued one.
    return VersionAbove(laserVersion, 4.1);
}

std::string LevelCommand(int position, bool running, std::string_view laserVersion)
{
    if (HasLevelCommand(laserVersion))
        return "!LEV " + std::to_string(position);
    if (running)
        return "!RUN " + std::to_string(position);
    return {};
}

std::string LevelText(int level)
{
    return std::to_string(level) + "%";
}

} // namespace varno
