/*
 * Turns the [Limits] and [Alarms] sections of a settings text into SafetySettings, and holds the
 * names and units of readings and alarm kinds. LoadSafetySettings fetches the file and passes its
 * text to ReadSafetySettings, which splits it into lines and hands each key to Reader by section.
 * A bad value is noted in problems and reading goes on, so one pass reports them all. Keys that do
 * not appear leave the caller's settings as they were.
 */
#include "alarms/SafetySettings.h"

#include "options/CommandLine.h"
#include "options/SettingsText.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace varno {

namespace {

// Indexed by the enumerator's number, so the order here must follow AlarmReading. The same words
// start the settings keys and the alarm names, so changing one changes both.
constexpr const char* ReadingNames[AlarmReadingCount] = {"Power", "DiodeCurrent", "DiodeTemperature",
                                                         "HeatSinkTemperature", "NloTemperature"};
constexpr const char* ReadingUnits[AlarmReadingCount] = {" W", " A", " \u00b0C", " \u00b0C", " \u00b0C"};
constexpr const char* KindNames[AlarmKindCount] = {"HighAlarm", "HighWarning", "LowWarning", "LowAlarm"};

} // namespace

// Takes one leading plus sign off before the number is read, so "+12.5" gives 12.5. It serves the
// settings as well as the values in a laser's reply.
std::optional<double> ReadDecimalValue(std::string_view text)
{
    text = TrimmedSettingsText(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    if (!ReadDecimalNumber(text, value))
        return std::nullopt;
    return value;
}

namespace {

// Writes straight into the caller's settings and problems, so keys taken before a bad line stay in
// force.
struct Reader
{
    SafetySettings& settings;
    std::vector<std::string>& problems;
    int lineNumber = 0;

    void Problem(const std::string& key, const std::string& value, const char* expected)
    {
        problems.push_back("line " + std::to_string(lineNumber) + ": " + key + "=" + value + ": " + expected);
    }

    void TakeLimit(const std::string& key, const std::string& value)
    {
        LimitSettings& limits = settings.limits;
        if (key == "MaxLevel") {
            const std::optional<double> level = ReadDecimalValue(value);
            // 80 passes, while 80.5 differs from its floor of 80 and is refused, not rounded.
            if (level && *level >= 0 && *level <= 100 && *level == std::floor(*level)) {
                limits.maxLevel = static_cast<int>(*level);
            } else {
                // An unreadable limit allows nothing rather than everything.
                limits.maxLevel = 0;
                Problem(key, value, "a whole percent from 0 to 100 expected; no level above 0 is allowed");
            }
        } else if (key == "RemoteEmission") {
            if (value == "allow") {
                limits.remoteEmission = RemoteEmission::Allow;
            } else if (value == "confirm") {
                limits.remoteEmission = RemoteEmission::Confirm;
            } else {
                // Set for "deny" and for unknown words alike; only the latter are reported. The
                // comparison is exact, so "Allow" denies.
                limits.remoteEmission = RemoteEmission::Deny;
                if (value != "deny")
                    Problem(key, value, "allow, confirm or deny expected; remote emission is denied");
            }
        } else {
            Problem(key, value, "not a key of [Limits]");
        }
    }

    void TakeAlarm(const std::string& key, const std::string& value)
    {
        if (key == StaleReadingsName) {
            const std::optional<double> seconds = ReadDecimalValue(value);
            // 0 is accepted and turns the watch off, as the board makes a stale alarm only for
            // more than 0 seconds.
            if (seconds && *seconds >= 0)
                settings.alarms.staleSeconds = *seconds;
            else
                Problem(key, value, "seconds expected; stale readings are not watched");
            return;
        }
        // Splits the key into reading and remainder: "DiodeTemperatureHighWarning" passes over
        // "DiodeCurrent", matches "DiodeTemperature" and leaves "HighWarning", which is kind 1.
        for (int reading = 0; reading < AlarmReadingCount; ++reading) {
            const std::string_view name = ReadingNames[reading];
            if (key.compare(0, name.size(), name) != 0)
                continue;
            const std::string rest = key.substr(name.size());
            ReadingAlarmSettings& target = settings.alarms.readings[reading];
            const std::optional<double> number = ReadDecimalValue(value);
            for (int kind = 0; kind < AlarmKindCount; ++kind) {
                if (rest != KindNames[kind])
                    continue;
                if (number)
                    target.levels[kind] = *number;
                else
                    Problem(key, value, "a number expected; this level is not watched");
                return;
            }
            if (rest == "Deadband" || rest == "Delay") {
                // Levels may be negative, but these two may not: a dead band of -2 on a high level
                // of 40 would clear at 42 while raising above 40.
                if (number && *number >= 0)
                    (rest == "Deadband" ? target.deadband : target.delaySeconds) = *number;
                else
                    Problem(key, value, "a number of 0 or more expected; 0 is used");
                return;
            }
        }
        // Also reached when the key starts with a reading's name but the remainder is unknown, as
        // in "PowerLimit".
        Problem(key, value, "not a key of [Alarms]");
    }
};

} // namespace

const char* RemoteEmissionName(RemoteEmission emission)
{
    switch (emission) {
    case RemoteEmission::Allow:
        return "allow";
    case RemoteEmission::Confirm:
        return "confirm";
    case RemoteEmission::Deny:
        return "deny";
    }
    return "deny";
}

const char* AlarmReadingName(AlarmReading reading)
{
    return ReadingNames[static_cast<int>(reading)];
}

const char* AlarmKindName(AlarmKind kind)
{
    return KindNames[static_cast<int>(kind)];
}

const char* AlarmReadingUnit(AlarmReading reading)
{
    return ReadingUnits[static_cast<int>(reading)];
}

bool ReadSafetySettings(std::string_view text, SafetySettings& settings, std::vector<std::string>& problems)
{
    // The list may already hold problems from elsewhere, so success means that this text added
    // none.
    const size_t before = problems.size();
    Reader reader{settings, problems};
    enum class Section
    {
        Other,
        Limits,
        Alarms
    } section = Section::Other;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = TrimmedSettingsText(text.substr(0, end));
        // The last line may lack a line break. Without this case end + 1 would wrap to 0, and the
        // loop would take the same text again forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so that the number matches the one
        // an editor shows.
        ++reader.lineNumber;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // The headers must match exactly; keys under a different one, or ahead of the first,
            // are passed over without a problem.
            section = line == "[Limits]"   ? Section::Limits
                      : line == "[Alarms]" ? Section::Alarms
                                           : Section::Other;
            continue;
        }
        if (section == Section::Other)
            continue;
        // A line without an equals sign becomes a key with an empty value, so a bare
        // "RemoteEmission" denies and is reported.
        const size_t equals = line.find('=');
        const std::string key(TrimmedSettingsText(line.substr(0, equals)));
        const std::string value =
            equals == std::string_view::npos ? std::string() : SettingsValue(line.substr(equals + 1));
        if (section == Section::Limits)
            reader.TakeLimit(key, value);
        else
            reader.TakeAlarm(key, value);
    }
    return problems.size() == before;
}

bool LoadSafetySettings(const std::string& path, bool missingIsDefault, SafetySettings& settings,
                        std::vector<std::string>& problems)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Copied at once, because building the message below may change errno.
        const int error = errno;
        // Only a file that does not exist counts as default, and then the settings stay as the
        // caller passed them. Other failures, such as a refused permission, are reported even with
        // missingIsDefault.
        if (missingIsDefault && error == ENOENT)
            return true;
        problems.push_back("cannot read " + path + ": " + std::strerror(error));
        // Limits that were asked for but cannot be read allow nothing.
        settings.limits.maxLevel = 0;
        settings.limits.remoteEmission = RemoteEmission::Deny;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ReadSafetySettings(text.str(), settings, problems);
}

} // namespace varno
