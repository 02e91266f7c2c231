#include "laser/GeometryReply.h"

#include "laser/GeometryValues.h"
#include "link/ProtocolText.h"

#include <algorithm>

namespace varno {

namespace {

// Reads up to count values laid out as "<word> <letter><value> <letter><value> ...": each value runs
// from after its letter to the next blank and is taken only when that blank is there. Returns how
// many were read.
int ReadLetteredValues(std::string_view line, std::string_view word, int count, int* values, int low,
                       int high)
{
    const size_t p = line.find(word);
    if (p == std::string_view::npos)
        return 0;
    size_t start = p + word.size() + 2;
    int read = 0;
    while (read < count && start <= line.size()) {
        const size_t blank = line.find(' ', start);
        if (blank == std::string_view::npos)
            break;
        const long value = ReadInt(Mid(line, static_cast<long>(start), static_cast<long>(blank - start)));
        values[read++] = static_cast<int>(std::clamp<long>(value, low, high));
        start = blank + 2;
    }
    return read;
}

} // namespace

WindowReply ReadWindowReply(std::string_view line, std::string_view queryWord)
{
    WindowReply reply;
    reply.count =
        ReadLetteredValues(line, queryWord, WindowReply::PlaceCount, reply.laser, EdgeLaserMin, EdgeLaserMax);
    return reply;
}

GainReply ReadGainReply(std::string_view line)
{
    int values[2] = {};
    const int read = ReadLetteredValues(line, "?GAIN", 2, values, GainLaserMin, GainLaserMax);
    GainReply reply;
    reply.hasX = read >= 1;
    reply.hasY = read >= 2;
    reply.x = values[0];
    reply.y = values[1];
    return reply;
}

} // namespace varno
