#pragma once

#include <string>
#include <string_view>

namespace varno {

// A device's error mask: up to four hexadecimal characters. False for an empty or non-hexadecimal value.
bool ReadErrorMask(std::string_view value, unsigned& mask);

// What an error status reply ("?ERROR ...") says besides the device tokens.
struct ErrorStatusReply
{
    bool hasWarningToken = false; // a capital "W" after "?ERROR"
    bool warning = false;         // that "W" is followed by "Y" or "y"
    bool noError = false;         // "NE" after "?ERROR"
};

ErrorStatusReply ReadErrorStatusReply(std::string_view text);

// The error status bar's background: 2 green when the laser reports no error, else 1 for a warning,
// else 0 orange.
int ErrorBackgroundIndex(bool warning, bool noError);

// Error output lines ("EO...") the history window shows; it ignores the answer to "/EO D".
bool IsErrorHistoryLine(std::string_view line);

// The number of errors of an "EO" line: the text from the third character to the next blank.
// False when the line does not begin with "EO" or no blank ends the number.
bool ReadErrorCount(std::string_view line, std::string& count);

} // namespace varno
