/*
 * Reads the counters of an acknowledged "?WORK" line and formats seconds as hours and minutes.
 * Each letter is searched from the start of the line, so the counters may come in any order and a
 * missing one does not stop the others.
 */
#include "laser/WorkReply.h"

#include "link/ProtocolText.h"

namespace varno {

namespace {

// Indexed by WorkCounter. None of these letters occurs in "?WORK" or "ACK".
constexpr char kLetters[WorkCounterCount] = {'B', 'T', 'L', 'P'};

} // namespace

WorkReply ReadWorkReply(std::string_view line)
{
    WorkReply reply;
    if (!Contains(line, "ACK") || !Contains(line, "?WORK"))
        return reply;
    reply.isWork = true;
    for (int counter = 0; counter < WorkCounterCount; ++counter) {
        const size_t letter = line.find(kLetters[counter]);
        if (letter == std::string_view::npos)
            continue;
        const size_t blank = line.find(' ', letter + 1);
        // A number the line ends in may be cut short, so it is not taken.
        if (blank == std::string_view::npos)
            continue;
        reply.found[counter] = true;
        reply.seconds[counter] = ReadInt(line.substr(letter + 1, blank - letter - 1));
    }
    return reply;
}

std::string OperatingHoursText(long seconds)
{
    // 3725 gives "1h:2min": the 125 seconds left over make 2 minutes and the last 5 are dropped.
    return std::to_string(seconds / 3600) + "h:" + std::to_string(seconds % 3600 / 60) + "min";
}

} // namespace varno
