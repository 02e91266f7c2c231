#include "laser/TimerReply.h"

#include "link/ProtocolText.h"

#include <algorithm>
#include <limits>

namespace varno {

namespace {

constexpr size_t NotFound = std::string_view::npos;

// The fields read after the T token, in the order the laser sends them.
enum FieldPlace
{
    ActiveField,
    StateField,
    BeamField,
    HourField,
    MinuteField,
    SecondField,
    DayField,
    MonthField,
    FieldCount
};
constexpr char FieldLetters[FieldCount] = {'A', 'X', 'B', 'H', 'M', 'S', 'D', 'N'};

int ClampToInt(long value)
{
    return static_cast<int>(
        std::clamp<long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string Between(std::string_view line, size_t letter, size_t blank)
{
    return std::string(line.substr(letter + 1, blank - letter - 1));
}

} // namespace

TimerReply ReadTimerReply(std::string_view line)
{
    TimerReply reply;
    const size_t timr = line.find("TIMR");
    if (timr == NotFound || !Contains(line, "ACK"))
        return reply;
    reply.isReply = true;

    // Searching two characters on passes over the T of "TIMR" itself.
    const size_t t = line.find('T', timr + 2);
    const size_t indexEnd = t == NotFound ? NotFound : line.find(' ', t);
    if (indexEnd == NotFound)
        return reply;
    reply.hasIndex = true;
    reply.index = ReadInt(Between(line, t, indexEnd));

    // Each letter is searched from the blank that ended the last field found, not at a token start: a
    // missing token lets its letter be found further on (even in "ACK"). A token without a blank after
    // it ends the reading.
    std::string fields[FieldCount];
    bool found[FieldCount] = {};
    bool complete = true;
    size_t reading = indexEnd;
    for (int place = 0; place < FieldCount; ++place) {
        const size_t letter = line.find(FieldLetters[place], reading);
        if (letter == NotFound)
            continue;
        found[place] = true;
        const size_t blank = line.find(' ', letter);
        if (blank == NotFound) {
            complete = false;
            break;
        }
        fields[place] = Between(line, letter, blank);
        reading = blank;
    }
    bool yearFound = false;
    std::string year;
    if (complete) {
        if (const size_t letter = line.find('Y', reading); letter != NotFound) {
            yearFound = true;
            if (const size_t blank = line.find(' ', letter); blank != NotFound)
                year = Between(line, letter, blank);
        }
    }

    reply.active = fields[ActiveField] == "Y";
    reply.state = fields[StateField];
    reply.beam = fields[BeamField];
    reply.time = "H" + fields[HourField] + " M" + fields[MinuteField] + " S" + fields[SecondField];
    const auto addDatePiece = [&](bool present, char letter, const std::string& value) {
        if (!present)
            return;
        if (!reply.date.empty())
            reply.date += ' ';
        reply.date += letter + value;
    };
    addDatePiece(found[DayField], 'D', fields[DayField]);
    addDatePiece(found[MonthField], 'N', fields[MonthField]);
    addDatePiece(yearFound, 'Y', year);
    return reply;
}

void StoreTimerReply(const TimerReply& reply, TimerEntry& entry)
{
    entry.index = static_cast<int>(reply.index);
    entry.time = reply.time;
    // The laser names no date for a daily entry: a date kept from an earlier answer would make it a
    // timer on that day, in the past, when it is sent back.
    entry.date = reply.date.empty() ? std::string("daily") : reply.date;
    entry.active = reply.active;
    entry.state = reply.state;
    const size_t run = reply.state.find("RN");
    entry.level = run == NotFound ? -1 : ClampToInt(ReadInt(Mid(reply.state, static_cast<long>(run) + 2)));
    entry.beam = reply.beam;
    entry.changed = true;
}

TimerEvent ReadTimerEvent(std::string_view line)
{
    TimerEvent event;
    const size_t at = line.find("!TIMR");
    if (at == NotFound)
        return event;
    event.fired = true;
    // "!TIMR" and one more character, normally a blank, come before the number.
    const size_t start = at + 6;
    const size_t blank = start > line.size() ? NotFound : line.find(' ', start);
    if (blank != NotFound)
        event.number = ReadInt(line.substr(start, blank - start));
    return event;
}

TimerPageReply ReadTimerPageReply(std::string_view line)
{
    TimerPageReply page;
    page.timer = ReadTimerReply(line);
    page.event = ReadTimerEvent(line);
    const bool acknowledged = Contains(line, "ACK");
    page.currentValueHandOvers =
        (acknowledged && Contains(line, "STAT") ? 1 : 0) + (acknowledged && Contains(line, "LEV") ? 1 : 0);
    return page;
}

} // namespace varno
