#include "laser/LevelReply.h"

#include "link/ProtocolText.h"

namespace varno {

LevelReply ReadLevelReply(std::string_view line)
{
    LevelReply reply;
    const size_t p = line.find("?LEV");
    if (p == std::string_view::npos || !Contains(line, "ACK"))
        return reply;
    reply.isLevel = true;

    // The character after "?LEV " is a field letter the laser always sends; the level follows it.
    const size_t blank = line.find(' ', p + 5);
    if (blank == std::string_view::npos)
        return reply;
    const long start = static_cast<long>(p) + 6;
    const long length = static_cast<long>(blank) - start;
    reply.hasLevel = true;
    // In "?LEV L050 M ACK" the level starts at offset 6 and the blank is at 9, so "050" is read; a
    // longer field is cut to three characters.
    reply.level = static_cast<int>(ReadInt(Mid(line, start, length < 3 ? length : 3)));

    // The beam-mode letter stands between two blanks; without the second one there is none.
    const size_t next = line.find(' ', blank + 1);
    // In the same line the blanks at 9 and 11 enclose "M". In "?LEV L050 ACK" no blank follows
    // "ACK", so the mode stays Unchanged.
    const std::string_view token =
        next == std::string_view::npos ? std::string_view() : line.substr(blank + 1, next - blank - 1);
    if (token == "M")
        reply.beamMode = BeamMode::Modulated;
    else if (token == "F")
        reply.beamMode = BeamMode::Fixed;
    return reply;
}

BeamModeReply ReadBeamModeReply(std::string_view line)
{
    BeamModeReply reply;
    if (!Contains(line, "ACK"))
        return reply;
    if (Contains(line, "!MODUL")) {
        reply.isBeamMode = true;
        reply.beamMode = BeamMode::Modulated;
    } else if (Contains(line, "!FIXED")) {
        reply.isBeamMode = true;
        reply.beamMode = BeamMode::Fixed;
    }
    return reply;
}

LevelCommandReply ReadLevelCommandReply(std::string_view line)
{
    LevelCommandReply reply;
    for (const std::string_view word : {std::string_view("!RUN "), std::string_view("!LEV ")}) {
        const size_t p = line.find(word);
        if (p == std::string_view::npos)
            continue;
        // The echo of the command as sent, then the acknowledgement as a word of its own: "NACK" or a
        // number running on into other text is no acknowledgement of this level.
        const size_t digits = p + word.size();
        const size_t end = line.find_first_not_of("0123456789", digits);
        const size_t count = (end == std::string_view::npos ? line.size() : end) - digits;
        if (count == 0 || count > 3 || line.substr(digits + count, 4) != " ACK")
            return reply;
        const size_t after = digits + count + 4;
        if (after < line.size() && line[after] != ' ')
            return reply;
        const long level = ReadInt(line.substr(digits, count));
        if (level > 100)
            return reply;
        reply.taken = true;
        reply.level = static_cast<int>(level);
        return reply;
    }
    return reply;
}

std::string BeamModeText(BeamMode mode)
{
    switch (mode) {
    case BeamMode::Modulated:
        return "MODULATED";
    case BeamMode::Fixed:
        return "FIXED";
    case BeamMode::Unchanged:
        break;
    }
    return {};
}

} // namespace varno
