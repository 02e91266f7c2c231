// The timer programme's answers ("?TIMR Tn", "/TIMR Tn", the event "!TIMR n") as the timer page reads
// and stores them, the setting dialog's current values, and the "/TIMR" command formed from an entry.
// A line beginning with "@" is the operator's setting of the last entry named: beam and state from its
// next two bytes, the run level from the third, then the typed time and date separated by "|". What the
// operator set must be taken by the simulated laser; what a reply stored must never split a command.
#include "FuzzSupport.h"

#include "LaserSimulator.h"
#include "laser/TimerEntry.h"
#include "laser/TimerReply.h"
#include "laser/TimerSettingForms.h"
#include "link/ProtocolText.h"

#include <array>
#include <string>

namespace {

using namespace varno;

void CheckReply(std::string_view line, const TimerPageReply& page)
{
    const TimerReply& reply = page.timer;
    FUZZ_CHECK(reply.isReply == (Contains(line, "TIMR") && Contains(line, "ACK")));
    FUZZ_CHECK(!reply.hasIndex || reply.isReply);
    FUZZ_CHECK(reply.state.find(' ') == std::string::npos && reply.beam.find(' ') == std::string::npos);
    if (reply.isReply && reply.hasIndex)
        FUZZ_CHECK(BeginsWith(reply.time, "H") && Contains(reply.time, " M") && Contains(reply.time, " S"));
    FUZZ_CHECK(page.event.fired == Contains(line, "!TIMR"));
    FUZZ_CHECK(page.currentValueHandOvers >= 0 && page.currentValueHandOvers <= 2);
}

// The command for an entry: its key, then tokens, in one line.
void CheckCommand(const TimerEntry& entry)
{
    for (const bool newFirmware : {false, true}) {
        const std::string command = TimerCommand(entry, newFirmware);
        FUZZ_CHECK(BeginsWith(command, TimerCommandKey(entry.index)));
        FUZZ_CHECK(command.find('\r') == std::string::npos);
    }
    const std::string text = TimerEntryText(entry);
    FUZZ_CHECK(!text.empty());
    const TimerStateLoad load = LoadTimerState(entry.state);
    FUZZ_CHECK(load.stateIndex >= NoChoice && load.stateIndex <= OffChoice);
    FUZZ_CHECK(!load.hasLevel || load.stateIndex == RunChoice);
    FUZZ_CHECK(BeamChoice(entry.beam) >= NoChoice && BeamChoice(entry.beam) <= ModulatedChoice);
    (void)DialogDateText(entry.date);
}

// The operator's choice in the setting dialog, sent as the page sends it; the laser must take it.
void ApplyOperatorSetting(std::string_view setting, TimerEntry& entry)
{
    TimerSettingValues values;
    values.beamIndex = setting.size() > 0 ? static_cast<unsigned char>(setting[0]) % 2 : ModulatedChoice;
    values.stateIndex = setting.size() > 1 ? static_cast<unsigned char>(setting[1]) % 3 : OffChoice;
    values.level = setting.size() > 2 ? static_cast<unsigned char>(setting[2]) % 101 : 50;
    const std::string_view typed = setting.size() > 3 ? setting.substr(3) : std::string_view();
    const size_t bar = typed.find('|');
    values.timeText = std::string(typed.substr(0, bar));
    values.dateText = bar == std::string_view::npos ? std::string() : std::string(typed.substr(bar + 1));
    ApplyTimerSetting(values, entry);

    const std::string time = EntryTimeFromDialog(values.timeText);
    FUZZ_CHECK(time.size() == 11 && entry.time == time);
    FUZZ_CHECK(entry.date == "daily" || entry.date.size() == 13);
    for (const bool newFirmware : {false, true}) {
        SimulatorOptions variant;
        variant.firmwareVersion = newFirmware ? "4.2" : "3.7";
        CLaserSimulator laser(variant);
        const std::string command = TimerCommand(entry, newFirmware);
        const std::string line = command + "\r";
        laser.Feed(line.data(), static_cast<int>(line.size()));
        const std::string answer = laser.TakeOutput();
        FUZZ_CHECK(BeginsWith(answer, TimerCommandKey(entry.index)) && Contains(answer, " ACK\r"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<TimerEntry, TimerEntry::Count> entries;
    for (int i = 0; i < TimerEntry::Count; ++i)
        entries[static_cast<size_t>(i)].index = i;
    int lastNamed = 1;
    TimerCurrentValues current;
    for (const std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
        if (BeginsWith(line, "@")) {
            ApplyOperatorSetting(line.substr(1), entries[static_cast<size_t>(lastNamed)]);
            continue;
        }
        const TimerPageReply page = ReadTimerPageReply(line);
        CheckReply(line, page);
        if (page.timer.NamesEntry()) {
            lastNamed = static_cast<int>(page.timer.index);
            TimerEntry& entry = entries[static_cast<size_t>(lastNamed)];
            StoreTimerReply(page.timer, entry);
            FUZZ_CHECK(entry.index == lastNamed && entry.changed);
            CheckCommand(entry);
        }
        for (int i = 0; i < page.currentValueHandOvers; ++i)
            ReadCurrentValueLine(line, current);
        const std::string code = current.StateCode();
        FUZZ_CHECK(code.size() <= 2 + 4);
    }
    return 0;
}
