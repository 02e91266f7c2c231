/*
 * Converts between the codes in a timer entry and the texts and list positions of the setting
 * dialog, keeping no state of its own. LoadTimerState, BeamChoice and DialogDateText serve
 * loading, while ApplyTimerSetting goes the other way and uses the two FromDialog functions for
 * time and date. ReadCurrentValueLine works apart from these: called line by line, it gathers the
 * laser's latest level, beam and mode into one record.
 */
#include "clock/TimerSettingForms.h"

#include "link/ProtocolText.h"
#include "pages/operation/StatusReply.h"

#include <chrono>
#include <cstdio>

namespace varno {

namespace {

constexpr size_t NotFound = std::string_view::npos;

// A number from the time field, 0 when it lies outside 0 to max.
long TimePart(std::string_view text, long max)
{
    // A value out of range becomes 0 and is not cut to the limit: minute 75 gives 0, not 59.
    const long value = ReadInt(text);
    return value < 0 || value > max ? 0 : value;
}

bool IsCalendarDate(long day, long month, long year)
{
    // The ranges are checked before the conversion because the chrono types hold small numbers and
    // could not represent a large typed value.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Catches days the month does not have: 31-02-2024 fails, 29-02-2024 passes.
    return date.ok();
}

// Sets changed on a difference and leaves it alone otherwise, so one flag can collect the result
// of several calls.
void Replace(std::string& field, const std::string& value, bool& changed)
{
    if (field != value) {
        field = value;
        changed = true;
    }
}

} // namespace

// The codes are searched for anywhere in the text, and the first match in the order OF, SL, RN
// wins. Without a match the result is returned as constructed, which the dialog tests as NoChoice.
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
        // Everything after the two letters is the level: "RN75" gives "75".
        load.levelText = Mid(state, static_cast<long>(run) + 2);
    }
    return load;
}

// The match is exact, so an empty or longer text gives NoChoice and the caller keeps its present
// selection.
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
    return Contains(date, "daily") ? "daily" : DateText(date);
}

std::string EntryTimeFromDialog(std::string_view timeText)
{
    // "h", "h:m" or "h:m:s": whatever follows a missing colon counts as 0.
    const size_t firstColon = timeText.find(':');
    // Without a colon the position is npos and the whole text is the hour.
    const std::string_view hour = timeText.substr(0, firstColon);
    std::string_view minute;
    std::string_view second;
    if (firstColon != NotFound) {
        const size_t secondColon = timeText.find(':', firstColon + 1);
        // For "7:05:30" the colons are at 1 and 4, so 4 - 1 - 1 = 2 characters, "05", are taken
        // and the result is "H07 M05 S30".
        minute = timeText.substr(firstColon + 1,
                                 secondColon == NotFound ? NotFound : secondColon - firstColon - 1);
        if (secondColon != NotFound)
            second = timeText.substr(secondColon + 1);
    }
    // Hour 24 is the laser's midnight at the end of the day.
    char text[48];
    std::snprintf(text, sizeof text, "H%02ld M%02ld S%02ld", TimePart(hour, 24), TimePart(minute, 59),
                  TimePart(second, 59));
    return text;
}

std::string EntryDateFromDialog(std::string_view dateText)
{
    const size_t firstDash = dateText.find('-');
    const size_t secondDash = firstDash == NotFound ? NotFound : dateText.find('-', firstDash + 1);
    // Fewer than two dashes cannot be a date; the word "daily" itself takes this way.
    if (secondDash == NotFound)
        return "daily";
    const long day = ReadInt(dateText.substr(0, firstDash));
    // For "05-11-2024" the dashes are at 2 and 5, so month 11 and year 2024 are read and the
    // result is "D05 N11 Y2024".
    const long month = ReadInt(Mid(dateText, static_cast<long>(firstDash) + 1, 2));
    const long year = ReadInt(Mid(dateText, static_cast<long>(secondDash) + 1, 4));
    // An impossible date is not reported but turns the entry into a daily one.
    if (!IsCalendarDate(day, month, year))
        return "daily";
    char text[48];
    std::snprintf(text, sizeof text, "D%02ld N%02ld Y%04ld", day, month, year);
    return text;
}

void ApplyTimerSetting(const TimerSettingValues& values, TimerEntry& entry)
{
    bool changed = false;
    // An index that is neither choice leaves the beam as it is; the state below is treated alike.
    if (values.beamIndex == FixedChoice)
        Replace(entry.beam, "F", changed);
    else if (values.beamIndex == ModulatedChoice)
        Replace(entry.beam, "M", changed);

    if (values.stateIndex == StandbyChoice) {
        Replace(entry.state, "SL", changed);
    } else if (values.stateIndex == RunChoice) {
        // Level 75 gives "RN75". A new level alone makes the code differ, so code and numeric
        // level are updated together; the other states leave the level untouched.
        const std::string code = "RN" + std::to_string(values.level);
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
    // The mark is set but not cleared here, so one set earlier by the dialog's beam handler
    // survives even if no field differs now.
    if (changed)
        entry.changed = true;
}

// A line is offered to all three readers, and whatever it does not carry keeps its value from
// earlier lines.
void ReadCurrentValueLine(std::string_view line, TimerCurrentValues& values)
{
    // A level reply without a number is skipped whole, its beam mode included.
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
    // Read last, so a beam mode reply overrides a beam taken from the same line above.
    if (const BeamModeReply beam = ReadBeamModeReply(line); beam.isBeamMode)
        values.beam = beam.beamMode;
}

} // namespace varno
