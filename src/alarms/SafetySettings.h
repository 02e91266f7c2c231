#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// What a remote front end (MQTT, the line gateway) may do about emission: switching to TEST or RUN, or
// to a FIXED beam.
enum class RemoteEmission
{
    Allow,
    Confirm, // only when the command says it is confirmed ("RUN confirm", the gateway's --allow-emission)
    Deny,
};

const char* RemoteEmissionName(RemoteEmission emission);

// The [Limits] section.
struct LimitSettings
{
    int maxLevel = 100; // percent: no level above it is sent
    RemoteEmission remoteEmission = RemoteEmission::Confirm;
};

// The readings an alarm watches, in the order the lists show them.
enum class AlarmReading
{
    Power,
    DiodeCurrent,
    DiodeTemperature,
    HeatSinkTemperature,
    NloTemperature,
};
inline constexpr int AlarmReadingCount = 5;

// The levels of one reading, high side first.
enum class AlarmKind
{
    HighAlarm,
    HighWarning,
    LowWarning,
    LowAlarm,
};
inline constexpr int AlarmKindCount = 4;

// "Power", "DiodeCurrent", ... as the settings' keys begin.
const char* AlarmReadingName(AlarmReading reading);
// "HighAlarm", ... as the settings' keys end.
const char* AlarmKindName(AlarmKind kind);
// The unit the reading is shown with: " W", " A", " \u00b0C".
const char* AlarmReadingUnit(AlarmReading reading);

struct ReadingAlarmSettings
{
    std::array<std::optional<double>, AlarmKindCount> levels;
    // How far a value must come back inside a level before its alarm clears (in the reading's unit).
    double deadband = 0.0;
    // How long a value must stay beyond a level before the alarm counts, in seconds.
    double delaySeconds = 0.0;
};

// The [Alarms] section.
struct AlarmSettings
{
    std::array<ReadingAlarmSettings, AlarmReadingCount> readings;
    // Connected but no reading for this long raises "StaleReadings"; 0: not watched.
    double staleSeconds = 0.0;
};

struct SafetySettings
{
    LimitSettings limits;
    AlarmSettings alarms;
};

// The name of the stale-readings alarm and its key.
inline constexpr std::string_view StaleReadingsName = "StaleReadings";

// The whole text (blanks around it aside) a decimal number, whatever the program's locale says of the
// decimal point; none for anything else, so a garbled value is never taken as a 0.
std::optional<double> ReadDecimalValue(std::string_view text);

// Reads [Limits] and [Alarms] from the text of an INI settings file (the window's, or one given with
// --limits); other sections are passed over. What cannot be read is said in problems, one line each,
// and leaves the safe side: a bad MaxLevel allows no level above 0, a bad RemoteEmission denies, a bad
// alarm level is not watched. True when there were no problems.
bool ReadSafetySettings(std::string_view text, SafetySettings& settings, std::vector<std::string>& problems);

// The same from a file. A missing file is no problem when missingIsDefault (the window's own settings
// before they were first written): the defaults stand. An unreadable file is a problem.
bool LoadSafetySettings(const std::string& path, bool missingIsDefault, SafetySettings& settings,
                        std::vector<std::string>& problems);

} // namespace varno
