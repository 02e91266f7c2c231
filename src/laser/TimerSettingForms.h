#pragma once

#include "laser/LevelReply.h"
#include "laser/TimerEntry.h"

#include <string>
#include <string_view>

namespace varno {

// Positions in the setting dialog's lists; NoChoice is a list without a selection.
inline constexpr int NoChoice = -1;
enum TimerStateChoice
{
    StandbyChoice = 0,
    RunChoice = 1,
    OffChoice = 2,
};
enum TimerBeamChoice
{
    FixedChoice = 0,
    ModulatedChoice = 1,
};

// What a state code selects in the state list: "OF" OFF, "SL" STANDBY, "RN80" RUN with level text "80".
// A code without any of them leaves the list (and the level) as it is.
struct TimerStateLoad
{
    int stateIndex = NoChoice;
    bool hasLevel = false;
    std::string levelText;
};

TimerStateLoad LoadTimerState(std::string_view state);

// The beam list's position for an entry's beam letter or a reported beam mode; NoChoice leaves it.
int BeamChoice(std::string_view beam);
int BeamChoice(BeamMode mode);

// An entry's date as the date box shows it: "daily" or "24-12-2007".
std::string DialogDateText(std::string_view date);

// The time field's text as "H%02i M%02i S%02i": hours 0 to 24, minutes and seconds 0 to 59; a part that
// is missing or out of range becomes 0.
std::string EntryTimeFromDialog(std::string_view timeText);
// The date box's text as "D%02i N%02i Y%04i", or "daily" for anything that is not a calendar date.
std::string EntryDateFromDialog(std::string_view dateText);

// The dialog's values when OK is pressed.
struct TimerSettingValues
{
    int beamIndex = NoChoice;
    int stateIndex = NoChoice;
    int level = 0; // the level field's value, for RUN
    std::string timeText;
    std::string dateText;
};

// Writes every field that differs from the entry into it and marks the entry changed when one did.
void ApplyTimerSetting(const TimerSettingValues& values, TimerEntry& entry);

// The laser's present values as the last level and status replies reported them.
struct TimerCurrentValues
{
    std::string level;                   // from the last level reply
    BeamMode beam = BeamMode::Unchanged; // from the last level reply or beam-mode acknowledgement
    std::string mode;                    // "OF", "SB", "SL" or "RN" from the last status reply

    // The state code these values stand for, as an entry would carry it ("RN" + level for RUN).
    std::string StateCode() const { return mode + level; }
};

// Follows an acknowledged level reply, status reply or beam-mode acknowledgement; other lines change
// nothing.
void ReadCurrentValueLine(std::string_view line, TimerCurrentValues& values);

} // namespace varno
