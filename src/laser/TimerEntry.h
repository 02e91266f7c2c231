#pragma once

#include <string>
#include <string_view>

namespace varno {

// One entry of the laser's timer programme. Entry 0 is the start-up entry (the state and beam mode the
// laser comes up in); entries 1 to 6 switch the laser at a time of day, daily or on one date. The texts
// are kept in the laser's own token forms, so a reply can be stored and sent back unchanged.
struct TimerEntry
{
    static constexpr int Count = 7;

    int index = -1;
    std::string time = "H00 M00 S00"; // "H%02i M%02i S%02i"
    std::string date = "daily";       // "daily" or "D%02i N%02i Y%04i" (day, month, year)
    std::string state = "OF";         // "OF", "SL", or "RN" with the run level in percent
    int level = 0;                    // the number after "RN"; -1 after a reply without "RN"
    std::string beam = "M";           // "M" modulated, "F" fixed
    bool active = false;              // switched on (not used for the start-up entry)
    bool changed = false;             // to be sent: set by a reply and every change, cleared when sent
};

// "10:16:23" for "H10 M16 S23": two characters after each letter, each letter searched from the one
// before. A missing letter drops its part and every part after it.
std::string EntryTimeText(std::string_view time);
// "daily" stays as it is; "D08 N09 Y2003" shows as "08-09-2003", with the time's rule for missing letters.
std::string EntryDateText(std::string_view date);
// "OFF", "STANDBY", "Run 100%" for "RN100", or empty.
std::string StateText(std::string_view state);
// "MODULATED" for "M", "FIXED" for "F", or empty.
std::string BeamText(std::string_view beam);

// The two lines shown for an entry: the start-up entry has no time or date of its own.
std::string TimerEntryText(const TimerEntry& entry);

// "/TIMR Tn", the start of every command for entry n and the echo its acknowledgement carries.
std::string TimerCommandKey(int index);
// "/TIMR Tn AY XRN100 BM H10 M16 S23" and, only for firmware that keeps dated timers, the date.
std::string TimerCommand(const TimerEntry& entry, bool newFirmware);

// Firmware above 3.7 keeps dated timers; older firmware knows daily ones only.
bool KeepsDatedTimers(std::string_view laserVersion);

} // namespace varno
