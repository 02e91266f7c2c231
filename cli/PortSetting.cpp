/*
 * Finds the window's settings file and takes the stored port name out of its INI text. Both
 * functions return an empty string when there is nothing to find, and a file that cannot be opened
 * reads like an empty one.
 */
#include "PortSetting.h"

#include "options/SettingsText.h"

#include <cstdlib>
#include <fstream>

namespace varno {

std::string WindowSettingsPath()
{
    // The XDG specification wants an absolute path here, so a relative one counts as unset.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0')
            return {};
        folder = std::string(home) + "/.config";
    }
    return folder + "/Kandrel/VARNO Control.conf";
}

std::string ReadStoredPort(const std::string& settingsPath)
{
    std::ifstream file(settingsPath);
    std::string line;
    bool inSettings = false;
    while (std::getline(file, line)) {
        line = std::string(TrimmedSettingsText(line));
        if (!line.empty() && line.front() == '[') {
            // Any other group clears the flag again.
            inSettings = line == "[Settings]";
            continue;
        }
        const size_t equals = line.find('=');
        if (inSettings && equals != std::string::npos &&
            TrimmedSettingsText(line.substr(0, equals)) == "COM-Port")
            return SettingsValue(line.substr(equals + 1));
    }
    return {};
}

} // namespace varno
