#pragma once

#include "alarms/SafetySettings.h"
#include "laser/StatusReply.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// An alarm's state as a control room knows it: nothing clears unseen.
enum class AlarmState
{
    Normal,
    Active,         // beyond its level, not acknowledged
    Acknowledged,   // beyond its level, acknowledged
    ClearedUnacked, // back inside its dead band, not acknowledged: listed until it is
};

// "normal", "active", "acknowledged", "cleared" as the JSON of the front ends names them.
const char* AlarmStateName(AlarmState state);
// "Normal", "Active", "Active, acknowledged", "Cleared, not acknowledged" as the window shows them.
const char* AlarmStateText(AlarmState state);

// What happened to an alarm.
enum class AlarmTransition
{
    Raised,
    Acknowledged,
    Cleared,
};

// "raised", "acknowledged", "cleared".
const char* AlarmTransitionName(AlarmTransition transition);

struct Alarm
{
    std::string name; // its settings key: "NloTemperatureHighAlarm", "StaleReadings"
    bool stale = false;
    AlarmReading reading = AlarmReading::Power; // not for the stale alarm
    AlarmKind kind = AlarmKind::HighAlarm;      // not for the stale alarm
    double level = 0.0;                         // the stale alarm's in seconds
    double deadband = 0.0;
    double delaySeconds = 0.0;

    AlarmState state = AlarmState::Normal;
    // The last value read (the stale alarm's: seconds since the last reading); none before one came.
    std::optional<double> value;
    // Wall clock, milliseconds since 1970; 0 for never.
    std::int64_t raisedMs = 0;
    std::int64_t acknowledgedMs = 0;
    std::int64_t clearedMs = 0;
    std::string acknowledgedBy;

    bool IsWarning() const
    {
        return !stale && (kind == AlarmKind::HighWarning || kind == AlarmKind::LowWarning);
    }
    bool IsHigh() const { return stale || kind == AlarmKind::HighAlarm || kind == AlarmKind::HighWarning; }
    // The unit of value and level (" s" for the stale alarm).
    const char* Unit() const;
};

struct AlarmChange
{
    std::string name;
    AlarmTransition transition = AlarmTransition::Raised;
    AlarmState state = AlarmState::Normal; // after the change
    std::optional<double> value;
    double level = 0.0;
    bool warning = false;
    std::int64_t timeMs = 0; // wall clock
    std::string who;         // who acknowledged
    std::string unit;        // of value and level: " \u00b0C", " s", ...
};

// "Alarm raised: NloTemperatureHighAlarm 45.2 \u00b0C, level 40 \u00b0C", "Alarm acknowledged:
// NloTemperatureHighAlarm by ana", as the message log and the recording's event column say it.
std::string AlarmChangeText(const AlarmChange& change);
// A value as the alarms show it: at most six significant digits, no trailing zeros.
std::string AlarmValueText(double value);

// The alarms of one laser, evaluated on every reading: a level is crossed when a value has stayed beyond
// it for its delay, and cleared when a value comes back inside it by the dead band. Passive like the
// session: it acts only when handed a reading or the time.
class CAlarmBoard
{
public:
    using WallClock = std::function<std::int64_t()>;

    // The alarms the settings name, each Normal; what the old settings kept is gone, untold.
    void Configure(const AlarmSettings& settings);

    // A status reading at steadyMs (the session's monotonic milliseconds): the changes it makes.
    std::vector<AlarmChange> TakeReading(const StatusReply& status, long long steadyMs);
    // The connection and the time: raises or clears "StaleReadings".
    std::vector<AlarmChange> CheckStale(bool connected, long long steadyMs);
    // When CheckStale may next change something; -1 for never.
    long long NextDueMs() const;

    // Acknowledges the alarm of this name, or every one for "all": the changes (none when nothing was
    // waiting for it). found is false for a name that is no alarm.
    std::vector<AlarmChange> Acknowledge(std::string_view name, const std::string& who, bool& found);

    // Every alarm configured, in a fixed order: by reading, high side first; the stale alarm last.
    const std::vector<Alarm>& All() const { return alarms; }
    // Those not Normal: active, or cleared and not acknowledged.
    std::vector<Alarm> Listed() const;
    // Active and not acknowledged, or cleared and not acknowledged.
    bool AnyUnacknowledged() const;
    const Alarm* Find(std::string_view name) const;

    // The wall clock for the alarms' times; tests set their own.
    WallClock wallClock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };

private:
    struct Watch
    {
        // Since when the value has been beyond the level (steady ms); -1: it is not.
        long long beyondSinceMs = -1;
    };

    void Evaluate(size_t index, double value, long long steadyMs, std::vector<AlarmChange>& changes);
    void Raise(size_t index, std::vector<AlarmChange>& changes);
    void Clear(size_t index, std::vector<AlarmChange>& changes);
    AlarmChange ChangeOf(const Alarm& alarm, AlarmTransition transition) const;

    std::vector<Alarm> alarms;
    std::vector<Watch> watches;
    double staleSeconds = 0.0;
    bool connected = false;
    // The last reading, or the connection's start before one came (steady ms).
    long long lastReadingMs = 0;
};

} // namespace varno
