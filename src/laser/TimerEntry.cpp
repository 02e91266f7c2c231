#include "laser/TimerEntry.h"

#include "link/ProtocolText.h"

namespace varno {

namespace {

struct LetterPart
{
    char letter;
    long width; // characters shown after the letter
};

// The parts after each letter, joined by the separator. Each letter is searched from the position of
// the one before; the first missing letter ends the text.
template <size_t N>
std::string LetterPartsText(std::string_view text, const LetterPart (&parts)[N], char separator)
{
    std::string shown;
    size_t from = 0;
    for (size_t i = 0; i < N; ++i) {
        const size_t at = text.find(parts[i].letter, from);
        if (at == std::string_view::npos)
            break;
        if (i > 0)
            shown += separator;
        shown += Mid(text, static_cast<long>(at) + 1, parts[i].width);
        from = at;
    }
    return shown;
}

constexpr LetterPart TimeParts[] = {{'H', 2}, {'M', 2}, {'S', 2}};
constexpr LetterPart DateParts[] = {{'D', 2}, {'N', 2}, {'Y', 4}};

} // namespace

std::string EntryTimeText(std::string_view time)
{
    return LetterPartsText(time, TimeParts, ':');
}

std::string EntryDateText(std::string_view date)
{
    if (Contains(date, "daily"))
        return std::string(date);
    return LetterPartsText(date, DateParts, '-');
}

std::string StateText(std::string_view state)
{
    if (Contains(state, "OF"))
        return "OFF";
    if (Contains(state, "SL"))
        return "STANDBY";
    if (const size_t run = state.find("RN"); run != std::string_view::npos)
        return "Run " + Mid(state, static_cast<long>(run) + 2) + "%";
    return {};
}

std::string BeamText(std::string_view beam)
{
    if (beam == "M")
        return "MODULATED";
    if (beam == "F")
        return "FIXED";
    return {};
}

std::string TimerEntryText(const TimerEntry& entry)
{
    if (entry.index == 0)
        return " Time: STARTUP, State: " + StateText(entry.state) + "\n  Beam: " + BeamText(entry.beam);
    return " Time: " + EntryTimeText(entry.time) + ", Date: " + EntryDateText(entry.date) +
           "\n State: " + StateText(entry.state) + ", Beam: " + BeamText(entry.beam);
}

std::string TimerCommandKey(int index)
{
    return "/TIMR T" + std::to_string(index);
}

std::string TimerCommand(const TimerEntry& entry, bool newFirmware)
{
    std::string command = TimerCommandKey(entry.index) + (entry.active ? " AY" : " AN") + " X" + entry.state +
                          " B" + entry.beam + " " + entry.time;
    // Firmware up to 3.7 keeps daily timers only: the date goes out only to newer firmware.
    if (newFirmware && entry.date != "daily")
        command += " " + entry.date;
    return command;
}

bool KeepsDatedTimers(std::string_view laserVersion)
{
    return VersionAbove(laserVersion, 3.7);
}

} // namespace varno
