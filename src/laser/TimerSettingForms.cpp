/*
 * Translates between a timer entry's laser tokens and the positions and texts of the setting
 * dialog. LoadTimerState, BeamChoice and DialogDateText turn tokens into what the dialog shows.
 * ApplyTimerSetting goes the other way: it rebuilds the time and date tokens from the typed texts
 * and writes only what differs, so an OK without edits need not mark the entry.
 * ReadCurrentValueLine works apart from these and gathers level, beam and mode from separate reply
 * lines into one struct the caller keeps between calls.
 */
#include "laser/TimerSettingForms.h"

#include "laser/StatusReply.h"
#include "link/ProtocolText.h"
#include "time/ClockText.h"
#include "time/DateTime.h"

#include <cstdio>

namespace varno {

namespace {

constexpr size_t NotFound = std::string_view::npos;

// A part of the typed date; a number no calendar has reads 0, which no date accepts either.
int DatePart(long value)
{
    // The range is tested while the value is still a long, so the cast cannot cut a huge typed
    // number down to a plausible one.
    return value < 0 || value > CDateTime::LastYear ? 0 : static_cast<int>(value);
}

void Replace(std::string& field, const std::string& value, bool& changed)
{
    if (field != value) {
        field = value;
        changed = true;
    }
}

} // namespace

TimerStateLoad LoadTimerState(std::string_view state)
{
    TimerStateLoad load;
    if (Contains(state, "OF")) {
        load.stateIndex = OffChoice;
    } else if (Contains(state, "SL")) {
        load.stateIndex = StandbyChoice;
    } else if (const size_t run = state.find("RN"); run != NotFound) {
        load.stateIndex = RunChoice;
        load.hasLevel = true;
        load.levelText = Mid(state, static_cast<long>(run) + 2);
    }
    return load;
}

int BeamChoice(std::string_view beam)
{
    if (beam == "M")
        return ModulatedChoice;
    if (beam == "F")
        return FixedChoice;
    return NoChoice;
}

int BeamChoice(BeamMode mode)
{
    switch (mode) {
    case BeamMode::Modulated:
        return ModulatedChoice;
    case BeamMode::Fixed:
        return FixedChoice;
    case BeamMode::Unchanged:
        break;
    }
    return NoChoice;
}

std::string DialogDateText(std::string_view date)
{
    // A text that merely contains "daily" is reduced to the bare word here; EntryDateText alone
    // would return it whole.
    return Contains(date, "daily") ? "daily" : EntryDateText(date);
}

std::string EntryTimeFromDialog(std::string_view timeText)
{
    // Hour 24 is the laser's midnight at the end of the day.
    const TimeOfDay time = ReadTimeText(timeText, 24);
    char text[32];
    std::snprintf(text, sizeof text, "H%02d M%02d S%02d", time.hour, time.minute, time.second);
    return text;
}

std::string EntryDateFromDialog(std::string_view dateText)
{
    const size_t firstDash = dateText.find('-');
    const size_t secondDash = firstDash == NotFound ? NotFound : dateText.find('-', firstDash + 1);
    // The word "daily" has no dashes, so it leaves here as well.
    if (secondDash == NotFound)
        return "daily";
    // For "24-12-2007" the dashes are at 2 and 5: the day is read from "24", the month from the
    // two characters at 3, the year from the four at 6.
    const int day = DatePart(ReadInt(dateText.substr(0, firstDash)));
    const int month = DatePart(ReadInt(Mid(dateText, static_cast<long>(firstDash) + 1, 2)));
    const int year = DatePart(ReadInt(Mid(dateText, static_cast<long>(secondDash) + 1, 4)));
    if (!CDateTime::FromParts(year, month, day).IsValid())
        return "daily";
    char text[32];
    std::snprintf(text, sizeof text, "D%02d N%02d Y%04d", day, month, year);
    return text;
}

void ApplyTimerSetting(const TimerSettingValues& values, TimerEntry& entry)
{
    bool changed = false;
    // NoChoice matches neither branch, here or for the state below, so a list without a selection
    // keeps the entry's value.
    if (values.beamIndex == FixedChoice)
        Replace(entry.beam, "F", changed);
    else if (values.beamIndex == ModulatedChoice)
        Replace(entry.beam, "M", changed);

    if (values.stateIndex == StandbyChoice) {
        Replace(entry.state, "SL", changed);
    } else if (values.stateIndex == RunChoice) {
        const std::string code = "RN" + std::to_string(values.level);
        // State and level are written together, so level 80 gives "RN80" and 80. The other two
        // states leave the old level in the entry.
        if (entry.state != code) {
            entry.state = code;
            entry.level = values.level;
            changed = true;
        }
    } else if (values.stateIndex == OffChoice) {
        Replace(entry.state, "OF", changed);
    }

    Replace(entry.time, EntryTimeFromDialog(values.timeText), changed);
    Replace(entry.date, EntryDateFromDialog(values.dateText), changed);
    // The flag is only ever raised here: a change still waiting to be sent stays marked when this
    // call alters nothing.
    if (changed)
        entry.changed = true;
}

void ReadCurrentValueLine(std::string_view line, TimerCurrentValues& values)
{
    // A level reply that carries no level is passed over whole, its beam mode included.
    if (const LevelReply level = ReadLevelReply(line); level.isLevel && level.hasLevel) {
        values.level = std::to_string(level.level);
        values.beam = level.beamMode;
    }
    // The modes an operator switches to; adjusting and error keep the mode seen before.
    if (const StatusReply status = ReadStatusReply(line); status.hasMode) {
        switch (status.mode) {
        case OperatingMode::Off:
        case OperatingMode::Test:
        case OperatingMode::Ready:
        case OperatingMode::Run:
            values.mode = status.modeValue;
            break;
        default:
            break;
        }
    }
    if (const BeamModeReply beam = ReadBeamModeReply(line); beam.isBeamMode)
        values.beam = beam.beamMode;
}

} // namespace varno
