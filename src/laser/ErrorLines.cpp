/*
 * Parsers for the laser's error lines, free of any state: each takes the text and returns what it
 * found. The two that write to a reference parameter do so only when they return true, so a
 * caller's earlier value survives a bad line.
 */
#include "laser/ErrorLines.h"

#include "link/ProtocolText.h"

namespace varno {

bool ReadErrorMask(std::string_view value, unsigned& mask)
{
    if (value.empty())
        return false;
    unsigned result = 0;
    for (const char c : value.substr(0, 4)) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Each digit shifts the earlier ones up by four bits: "0012" ends as 1 * 16 + 2 = 18. Four
        // digits at most keep the result within 65535.
        result = result * 16 + digit;
    }
    mask = result;
    return true;
}

ErrorStatusReply ReadErrorStatusReply(std::string_view text)
{
    ErrorStatusReply reply;
    const size_t p = text.find("?ERROR");
    if (p == std::string_view::npos)
        return reply;
    const std::string_view after = text.substr(p + 6);
    const size_t w = after.find('W');
    if (w != std::string_view::npos) {
        reply.hasWarningToken = true;
        reply.warning = w + 1 < after.size() && (after[w + 1] == 'Y' || after[w + 1] == 'y');
    }
    reply.noError = Contains(after, "NE");
    return reply;
}

int ErrorBackgroundIndex(bool warning, bool noError)
{
    // A reported absence of errors wins over a warning.
    if (noError)
        return 2;
    return warning ? 1 : 0;
}

bool IsErrorHistoryLine(std::string_view line)
{
    return !line.empty() && !Contains(line, "EO D");
}

bool ReadErrorCount(std::string_view line, std::string& count)
{
    if (!BeginsWith(line, "EO"))
        return false;
    // The search starts behind "EO", so "EO12 " gives "12".
    const size_t blank = line.find(' ', 2);
    if (blank == std::string_view::npos)
        return false;
    count = std::string(line.substr(2, blank - 2));
    return true;
}

} // namespace varno
