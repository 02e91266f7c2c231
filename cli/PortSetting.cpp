/*
 * Finds the port name that the window saved, by reading its INI file line by line.
 * WindowSettingsPath gives the path and ReadStoredPort the value; both answer with an empty string
 * when there is nothing to find.
 */
#include "PortSetting.h"

#include <cstdlib>
#include <fstream>

namespace varno {

namespace {

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The window's settings store writes a string plain, or in double quotes with backslash escapes when it
// holds characters that the file's syntax uses.
std::string UnquotedValue(const std::string& raw)
{
    // For the raw text "a;b" ; note, with its quotes, the first semicolon is kept because it is
    // quoted, the second starts a comment, and trimming leaves a;b. A quote that is never closed
    // gives an empty value.
    std::string value;
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            value += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else if (!quoted && (c == ';' || c == '#')) {
            break;
        } else {
            value += c;
        }
    }
    return quoted ? std::string() : Trimmed(value);
}

} // namespace

std::string WindowSettingsPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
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
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
            // Any other group header switches the search off again, so a key of the same name
            // elsewhere does not count.
            inSettings = line == "[Settings]";
            continue;
        }
        const size_t equals = line.find('=');
        if (inSettings && equals != std::string::npos && Trimmed(line.substr(0, equals)) == "COM-Port")
            return UnquotedValue(line.substr(equals + 1));
    }
    return {};
}

} // namespace varno
