/*
 * Translates between clock values and text in both directions. ReadClockReply classifies a line
 * and, for a date or time, lets ReadFields pull out three numbers by a rule table; ReadTimeText
 * parses typed times. The other way, the command and display functions share FormatThree and
 * return empty text for an invalid value before any formatting.
 */
#include "time/ClockText.h"

#include "link/ProtocolText.h"

#include <cstdio>

namespace varno {

namespace {

// The member pointer names the ClockReply field to fill, so one loop serves both dates and times.
// Table order is search order, because each search starts after the previous hit.
struct FieldRule
{
    char letter;
    int width;
    int ClockReply::*field;
};

constexpr FieldRule DateFields[] = {
    {'D', 2, &ClockReply::day}, {'M', 2, &ClockReply::month}, {'Y', 4, &ClockReply::year}};
constexpr FieldRule TimeFields[] = {
    {'H', 2, &ClockReply::hour}, {'M', 2, &ClockReply::minute}, {'S', 2, &ClockReply::second}};

// The word's own first letter is skipped: the first field is searched from one past its start.
void ReadFields(std::string_view line, size_t wordAt, const FieldRule (&rules)[3], ClockReply& reply)
{
    // In "ACK DATE D08 M09 Y2003" the word starts at 4, so the search from 5 passes its "D" and
    // finds the one before 08.
    size_t from = wordAt + 1;
    for (const FieldRule& rule : rules) {
        const size_t at = line.find(rule.letter, from);
        if (at == std::string_view::npos) {
            reply.*rule.field = 0;
            from = 0;
            continue;
        }
        reply.*rule.field = static_cast<int>(ReadInt(Mid(line, static_cast<long>(at) + 1, rule.width)));
        from = at + 1;
    }
}

// The format must consume exactly three ints. snprintf cuts longer text to 47 characters and still
// terminates it.
std::string FormatThree(const char* format, int first, int second, int third)
{
    char text[48];
    std::snprintf(text, sizeof text, format, first, second, third);
    return text;
}

} // namespace

ClockReply ReadClockReply(std::string_view line)
{
    ClockReply reply;
    if (!Contains(line, "ACK"))
        return reply;
    // The slashed forms must be tested first, since "/DATE" also contains "DATE" and would
    // otherwise be read for fields. A line with both plain words counts as a date.
    if (Contains(line, "/DATE")) {
        reply.kind = ClockReplyKind::DateAcknowledged;
    } else if (Contains(line, "/TIME")) {
        reply.kind = ClockReplyKind::TimeAcknowledged;
    } else if (const size_t at = line.find("DATE"); at != std::string_view::npos) {
        reply.kind = ClockReplyKind::Date;
        ReadFields(line, at, DateFields, reply);
    } else if (const size_t at = line.find("TIME"); at != std::string_view::npos) {
        reply.kind = ClockReplyKind::Time;
        ReadFields(line, at, TimeFields, reply);
    }
    return reply;
}

std::string SetDateCommand(const CDateTime& value)
{
    if (!value.IsValid())
        return {};
    return FormatThree("/DATE %02i %02i %4i", value.Day(), value.Month(), value.Year());
}

std::string SetTimeCommand(const CDateTime& value)
{
    if (!value.IsValid())
        return {};
    return FormatThree("/TIME %02i %02i %02i", value.Hour(), value.Minute(), value.Second());
}

std::string DateText(const CDateTime& value)
{
    if (!value.IsValid())
        return {};
    // Zeros pad the year here, unlike in SetDateCommand: year 987 shows as "0987".
    return FormatThree("%04i/%02i/%02i", value.Year(), value.Month(), value.Day());
}

std::string TimeText(const CDateTime& value)
{
    if (!value.IsValid())
        return {};
    return FormatThree("%02i:%02i:%02i", value.Hour(), value.Minute(), value.Second());
}

TimeOfDay ReadTimeText(std::string_view text, int highestHour)
{
    const size_t firstColon = text.find(':');
    const size_t secondColon =
        firstColon == std::string_view::npos ? firstColon : text.find(':', firstColon + 1);
    const auto part = [](std::string_view piece, int highest) {
        // The range check runs on the long, before narrowing to int. Out-of-range parts become 0
        // rather than the nearest limit, so minute 75 reads 0.
        const long value = ReadInt(piece);
        return value < 0 || value > highest ? 0 : static_cast<int>(value);
    };
    TimeOfDay time;
    time.hour = part(text.substr(0, firstColon), highestHour);
    // "23:58:59" has colons at 2 and 5, giving length 2. Without a second colon the length wraps
    // to a huge value, which substr cuts at the end of the text.
    if (firstColon != std::string_view::npos)
        time.minute = part(text.substr(firstColon + 1, secondColon - firstColon - 1), 59);
    if (secondColon != std::string_view::npos)
        time.second = part(text.substr(secondColon + 1), 59);
    return time;
}

} // namespace varno
