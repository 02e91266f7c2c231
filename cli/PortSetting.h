#pragma once

#include <string>

namespace varno {

// The window's settings file: $XDG_CONFIG_HOME (else ~/.config) + "/Kandrel/VARNO Control.conf".
std::string WindowSettingsPath();

// The port the window stored ("COM-Port" in group "Settings"), read without Qt from the file's INI
// text; empty when there is none.
std::string ReadStoredPort(const std::string& settingsPath);

} // namespace varno
