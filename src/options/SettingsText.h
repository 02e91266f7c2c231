#pragma once

#include <string>
#include <string_view>

namespace varno {

// The window's settings file as its settings store writes it, read by the programs without a window.

// Without the blanks and carriage return around it.
std::string_view TrimmedSettingsText(std::string_view text);

// A value as the store writes it: plain, or in double quotes with backslash escapes (\t, \n, \r, or
// the character itself) when it holds characters the file's syntax uses; a comment may follow a plain
// value. Empty for a quote left open.
std::string SettingsValue(std::string_view raw);

} // namespace varno
