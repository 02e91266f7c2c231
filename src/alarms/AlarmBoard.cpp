/*
 * Runs the configured alarms as small state machines, driven by laser readings and by the passing
 * of time. Configure builds the list and has to come first, since an empty board reports nothing.
 * TakeReading hands the values it can read to Evaluate, which applies level, delay and dead band,
 * while CheckStale measures the silence since the last reading; the two share lastReadingMs.
 * Raise, Clear and Acknowledge change the state and append an AlarmChange, and the caller gets
 * these back as a list.
 */
#include "alarms/AlarmBoard.h"

#include <cmath>
#include <cstdio>

namespace varno {

namespace {

// Where each reading stands in a status reply.
constexpr StatusValuePlace ReadingPlaces[AlarmReadingCount] = {
    PowerValue, DiodeCurrentValue, DiodeTemperatureValue, HeatSinkTemperatureValue, NloTemperatureValue};

} // namespace

const char* AlarmStateName(AlarmState state)
{
    switch (state) {
    case AlarmState::Normal:
        return "normal";
    case AlarmState::Active:
        return "active";
    case AlarmState::Acknowledged:
        return "acknowledged";
    case AlarmState::ClearedUnacked:
        return "cleared";
    }
    return "normal";
}

const char* AlarmStateText(AlarmState state)
{
    switch (state) {
    case AlarmState::Normal:
        return "Normal";
    case AlarmState::Active:
        return "Active";
    case AlarmState::Acknowledged:
        return "Active, acknowledged";
    case AlarmState::ClearedUnacked:
        return "Cleared, not acknowledged";
    }
    return "Normal";
}

// Names the event, not the state after it: an acknowledged alarm that clears gives "cleared" here,
// while its state is already "normal".
const char* AlarmTransitionName(AlarmTransition transition)
{
    switch (transition) {
    case AlarmTransition::Raised:
        return "raised";
    case AlarmTransition::Acknowledged:
        return "acknowledged";
    case AlarmTransition::Cleared:
        return "cleared";
    }
    return "raised";
}

std::string AlarmValueText(double value)
{
    char text[32];
    // 45.20 becomes "45.2" and 1234567 becomes "1.23457e+06", so the buffer has ample room even
    // for the longest exponent.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string AlarmChangeText(const AlarmChange& change)
{
    std::string text = std::string("Alarm ") + AlarmTransitionName(change.transition) + ": " + change.name;
    if (change.transition == AlarmTransition::Acknowledged)
        return change.who.empty() ? text : text + " by " + change.who;
    // The unit brings its own leading blank, so it follows the number directly: " 45.2" and " W"
    // give " 45.2 W,".
    if (change.value)
        text += " " + AlarmValueText(*change.value) + change.unit + ",";
    return text + " level " + AlarmValueText(change.level) + change.unit;
}

const char* Alarm::Unit() const
{
    // The stale flag is tested first because a stale alarm keeps the default reading, Power, and
    // would otherwise show watts.
    return stale ? " s" : AlarmReadingUnit(reading);
}

// Replaces the whole list but leaves lastReadingMs and connected alone, so a silence already
// running on an open connection counts on under the new settings.
void CAlarmBoard::Configure(const AlarmSettings& settings)
{
    alarms.clear();
    for (int reading = 0; reading < AlarmReadingCount; ++reading) {
        const ReadingAlarmSettings& given = settings.readings[reading];
        for (int kind = 0; kind < AlarmKindCount; ++kind) {
            // A level not given makes no alarm at all, so Find returns null for its name.
            if (!given.levels[kind])
                continue;
            Alarm alarm;
            alarm.reading = static_cast<AlarmReading>(reading);
            alarm.kind = static_cast<AlarmKind>(kind);
            alarm.name = std::string(AlarmReadingName(alarm.reading)) + AlarmKindName(alarm.kind);
            alarm.level = *given.levels[kind];
            alarm.deadband = given.deadband;
            alarm.delaySeconds = given.delaySeconds;
            alarms.push_back(std::move(alarm));
        }
    }
    staleSeconds = settings.staleSeconds;
    if (staleSeconds > 0) {
        Alarm alarm;
        alarm.name = std::string(StaleReadingsName);
        alarm.stale = true;
        alarm.level = staleSeconds;
        alarms.push_back(std::move(alarm));
    }
    // Evaluate uses one index for both vectors, so watches must have the length of alarms whenever
    // that list changes. The fresh entries also restart the delays.
    watches.assign(alarms.size(), Watch{});
}

// Reads the state and the time stamp from the alarm, so callers set both before they call it.
AlarmChange CAlarmBoard::ChangeOf(const Alarm& alarm, AlarmTransition transition) const
{
    AlarmChange change;
    change.name = alarm.name;
    change.transition = transition;
    change.state = alarm.state;
    change.value = alarm.value;
    change.level = alarm.level;
    change.warning = alarm.IsWarning();
    change.timeMs = transition == AlarmTransition::Raised         ? alarm.raisedMs
                    : transition == AlarmTransition::Acknowledged ? alarm.acknowledgedMs
                                                                  : alarm.clearedMs;
    change.who = transition == AlarmTransition::Acknowledged ? alarm.acknowledgedBy : std::string();
    change.unit = alarm.Unit();
    return change;
}

// Wipes the marks of the round before, so an alarm that comes back while still waiting for
// acknowledgement needs a new one. The callers set the value beforehand, as the change copies it.
void CAlarmBoard::Raise(size_t index, std::vector<AlarmChange>& changes)
{
    Alarm& alarm = alarms[index];
    alarm.state = AlarmState::Active;
    alarm.raisedMs = wallClock();
    alarm.acknowledgedMs = 0;
    alarm.clearedMs = 0;
    alarm.acknowledgedBy.clear();
    changes.push_back(ChangeOf(alarm, AlarmTransition::Raised));
}

// Call it only for an Active or Acknowledged alarm; a Normal one would end up listed as cleared
// though it was never raised.
void CAlarmBoard::Clear(size_t index, std::vector<AlarmChange>& changes)
{
    Alarm& alarm = alarms[index];
    // Seen already: back to normal. Not seen: it stays listed until someone has.
    alarm.state = alarm.state == AlarmState::Acknowledged ? AlarmState::Normal : AlarmState::ClearedUnacked;
    alarm.clearedMs = wallClock();
    changes.push_back(ChangeOf(alarm, AlarmTransition::Cleared));
}

// With a high level of 40, a dead band of 2 and a delay of 5 s, a value of 41 at 10000 ms starts
// the delay and a value still above 40 at 15000 ms raises the alarm. After that 39 changes
// nothing, and 38 clears it. Low levels work mirrored.
void CAlarmBoard::Evaluate(size_t index, double value, long long steadyMs, std::vector<AlarmChange>& changes)
{
    Alarm& alarm = alarms[index];
    Watch& watch = watches[index];
    alarm.value = value;
    const bool high = alarm.IsHigh();
    const bool active = alarm.state == AlarmState::Active || alarm.state == AlarmState::Acknowledged;
    if (active) {
        // Clearing includes the boundary while raising needs a value strictly beyond the level, so
        // with a dead band of 0 a value resting exactly on the level clears once and does not
        // raise again.
        const bool inside =
            high ? value <= alarm.level - alarm.deadband : value >= alarm.level + alarm.deadband;
        if (inside) {
            watch.beyondSinceMs = -1;
            Clear(index, changes);
        }
        return;
    }
    const bool beyond = high ? value > alarm.level : value < alarm.level;
    if (!beyond) {
        watch.beyondSinceMs = -1;
        return;
    }
    // Only the first value beyond the level sets the start; later ones measure against it. With a
    // delay of 0 the same reading raises the alarm, as 0 >= 0 holds.
    if (watch.beyondSinceMs < 0)
        watch.beyondSinceMs = steadyMs;
    if (static_cast<double>(steadyMs - watch.beyondSinceMs) >= alarm.delaySeconds * 1000.0)
        Raise(index, changes);
}

std::vector<AlarmChange> CAlarmBoard::TakeReading(const StatusReply& status, long long steadyMs)
{
    std::vector<AlarmChange> changes;
    // Kept before it is overwritten, so that a stale alarm ending now can show how long the
    // silence was: readings at 10000 and 25000 ms give 15 s.
    const long long previousMs = lastReadingMs;
    lastReadingMs = steadyMs;
    for (size_t index = 0; index < alarms.size(); ++index) {
        const Alarm& alarm = alarms[index];
        // The arrival of a reply ends the silence, whatever values it carries.
        if (alarm.stale) {
            if (alarm.state == AlarmState::Active || alarm.state == AlarmState::Acknowledged) {
                alarms[index].value = static_cast<double>(steadyMs - previousMs) / 1000.0;
                Clear(index, changes);
            }
            continue;
        }
        // The place is checked against the count first, so a reply too short to hold this value is
        // treated like one whose value cannot be read.
        const StatusValuePlace place = ReadingPlaces[static_cast<int>(alarm.reading)];
        const std::optional<double> value =
            place < status.valueCount ? ReadDecimalValue(status.values[place]) : std::nullopt;
        // A value the laser did not tell leaves the alarm as it stands; a delay starts again.
        if (!value) {
            watches[index].beyondSinceMs = -1;
            continue;
        }
        Evaluate(index, *value, steadyMs, changes);
    }
    return changes;
}

std::vector<AlarmChange> CAlarmBoard::CheckStale(bool nowConnected, long long steadyMs)
{
    std::vector<AlarmChange> changes;
    // The silence is counted from the moment of connecting, so time spent offline does not raise
    // the alarm at once. The test needs the old flag and must stay ahead of the assignment below.
    if (nowConnected && !connected)
        lastReadingMs = steadyMs;
    connected = nowConnected;
    for (size_t index = 0; index < alarms.size(); ++index) {
        Alarm& alarm = alarms[index];
        if (!alarm.stale)
            continue;
        const bool active = alarm.state == AlarmState::Active || alarm.state == AlarmState::Acknowledged;
        const double silentSeconds = static_cast<double>(steadyMs - lastReadingMs) / 1000.0;
        if (!connected) {
            // Not connected is an outage, told as one; readings are not stale without a connection.
            if (active)
                Clear(index, changes);
        } else if (silentSeconds >= alarm.level) {
            // Updated on later calls too, so the shown silence grows while the alarm stands,
            // without a further change being reported.
            alarm.value = silentSeconds;
            if (!active)
                Raise(index, changes);
        }
    }
    return changes;
}

long long CAlarmBoard::NextDueMs() const
{
    if (!connected || staleSeconds <= 0)
        return -1;
    for (const Alarm& alarm : alarms) {
        // Once the stale alarm is active, time alone changes nothing more. Rounding up keeps the
        // due time from falling short: 2.5005 s gives 2501 ms, whereas at 2500 ms the level would
        // not be reached yet.
        if (alarm.stale && (alarm.state == AlarmState::Normal || alarm.state == AlarmState::ClearedUnacked))
            return lastReadingMs + static_cast<long long>(std::ceil(staleSeconds * 1000.0));
    }
    return -1;
}

std::vector<AlarmChange> CAlarmBoard::Acknowledge(std::string_view name, const std::string& who, bool& found)
{
    std::vector<AlarmChange> changes;
    const bool all = name == "all";
    // "all" counts as found even on a board without alarms.
    found = all;
    for (Alarm& alarm : alarms) {
        if (!all && alarm.name != name)
            continue;
        // Set before the state is looked at, so a known name with nothing to acknowledge gives
        // found with an empty list.
        found = true;
        if (alarm.state == AlarmState::Active)
            alarm.state = AlarmState::Acknowledged;
        else if (alarm.state == AlarmState::ClearedUnacked)
            alarm.state = AlarmState::Normal;
        else
            continue;
        alarm.acknowledgedMs = wallClock();
        alarm.acknowledgedBy = who;
        changes.push_back(ChangeOf(alarm, AlarmTransition::Acknowledged));
    }
    return changes;
}

std::vector<Alarm> CAlarmBoard::Listed() const
{
    std::vector<Alarm> listed;
    for (const Alarm& alarm : alarms) {
        if (alarm.state != AlarmState::Normal)
            listed.push_back(alarm);
    }
    return listed;
}

bool CAlarmBoard::AnyUnacknowledged() const
{
    for (const Alarm& alarm : alarms) {
        // An acknowledged alarm is still listed but does not count here.
        if (alarm.state == AlarmState::Active || alarm.state == AlarmState::ClearedUnacked)
            return true;
    }
    return false;
}

// The pointer leads into the board's own list and is no longer valid after the next Configure.
const Alarm* CAlarmBoard::Find(std::string_view name) const
{
    for (const Alarm& alarm : alarms) {
        if (alarm.name == name)
            return &alarm;
    }
    return nullptr;
}

} // namespace varno
