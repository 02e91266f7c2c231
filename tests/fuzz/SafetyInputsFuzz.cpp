// The limits and alarms on what comes from outside: the settings file's [Limits] and [Alarms] (any
// text an operator or a tool may leave there), command lines from remote clients held to the limits,
// and status lines driving the alarm board. Whatever the input, a limit stays within 0 to 100, no
// line carrying a level above it passes, and the board's states and times stay consistent.
#include "FuzzSupport.h"

#include "alarms/AlarmBoard.h"
#include "alarms/CommandLimits.h"
#include "alarms/SafetySettings.h"
#include "link/ProtocolText.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace varno;

void CheckSettings(const SafetySettings& settings, const std::vector<std::string>& problems)
{
    FUZZ_CHECK(settings.limits.maxLevel >= 0 && settings.limits.maxLevel <= 100);
    FUZZ_CHECK(settings.alarms.staleSeconds >= 0 && std::isfinite(settings.alarms.staleSeconds));
    for (const ReadingAlarmSettings& reading : settings.alarms.readings) {
        FUZZ_CHECK(reading.deadband >= 0 && std::isfinite(reading.deadband));
        FUZZ_CHECK(reading.delaySeconds >= 0 && std::isfinite(reading.delaySeconds));
        for (const std::optional<double>& level : reading.levels)
            FUZZ_CHECK(!level || std::isfinite(*level));
    }
    for (const std::string& problem : problems)
        FUZZ_CHECK(BeginsWith(problem, "line "));
}

void CheckLine(std::string_view line, const LimitSettings& limits)
{
    const CommandDemand demand = ReadCommandDemand(line);
    FUZZ_CHECK(demand.level >= 0 && demand.level <= 1000000);
    for (const bool remote : {false, true}) {
        const std::string refusal = LimitRefusal(line, limits, {remote, false, true, limits.maxLevel});
        if (demand.carriesLevel && demand.level > limits.maxLevel)
            FUZZ_CHECK(refusal == AboveLimitText(limits.maxLevel));
        if (!remote && !demand.carriesLevel)
            FUZZ_CHECK(refusal.empty());
        if (remote && demand.Emission() && limits.remoteEmission != RemoteEmission::Allow)
            FUZZ_CHECK(!refusal.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = fuzz::AsText(data, size);
    SafetySettings settings;
    std::vector<std::string> problems;
    const bool clean = ReadSafetySettings(text, settings, problems);
    FUZZ_CHECK(clean == problems.empty());
    CheckSettings(settings, problems);

    CAlarmBoard board;
    board.wallClock = [] { return std::int64_t{1'700'000'000'000}; };
    board.Configure(settings.alarms);
    long long now = 0;
    board.CheckStale(true, now);
    for (const std::string_view line : fuzz::Lines(text)) {
        CheckLine(line, settings.limits);
        now += 1000;
        for (const AlarmChange& change : board.TakeReading(ReadStatusReply(line), now))
            FUZZ_CHECK(change.transition != AlarmTransition::Acknowledged);
        board.CheckStale(true, now);
        if (ContainsWord(line, "ACK")) {
            bool found = false;
            board.Acknowledge("all", "fuzz", found);
            FUZZ_CHECK(found && !board.AnyUnacknowledged());
        }
    }
    for (const Alarm& alarm : board.All()) {
        // Raised before it was acknowledged or cleared; a normal alarm waits for nobody.
        FUZZ_CHECK(alarm.state == AlarmState::Normal || alarm.raisedMs != 0);
        FUZZ_CHECK(alarm.acknowledgedMs == 0 || alarm.raisedMs != 0);
    }
    return 0;
}
