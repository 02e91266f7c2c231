// The status page's readers ("?STAT", "?LEV", "?WORK", "!MODUL"/"!FIXED", the level commands'
// acknowledgements) on every line of the input.
// Each result must stay within what its fields can hold, and the flags that say how far a line was
// read must agree with each other and with the line.
#include "FuzzSupport.h"

#include "laser/LevelReply.h"
#include "laser/StatusCommands.h"
#include "laser/StatusPageReply.h"
#include "laser/StatusReply.h"
#include "laser/WorkReply.h"
#include "link/ProtocolText.h"

#include <string>

namespace {

using namespace varno;

// Characters a measured value keeps after its key: the power three, the others four.
constexpr size_t kValueLengths[StatusValueCount] = {3, 4, 4, 4, 4};

void CheckStatus(std::string_view line, const StatusReply& status)
{
    FUZZ_CHECK(status.isStatus == BeginsWith(line, "?STAT"));
    FUZZ_CHECK(!status.hasMode || status.isStatus);
    FUZZ_CHECK(status.modeValue.size() <= 2);
    FUZZ_CHECK(status.mode == OperatingMode::Unknown || status.hasMode);
    FUZZ_CHECK(!status.hasKey || status.mode != OperatingMode::Unknown);
    FUZZ_CHECK(!status.hasInterlock || status.hasKey);
    FUZZ_CHECK(status.valueCount >= 0 && status.valueCount <= StatusValueCount);
    FUZZ_CHECK(status.valueCount == 0 || status.hasInterlock);
    for (int place = 0; place < StatusValueCount; ++place) {
        const std::string& value = status.values[place];
        FUZZ_CHECK(value.size() <= kValueLengths[place]);
        FUZZ_CHECK(place < status.valueCount || value.empty());
        const std::string shown = StatusValueText(static_cast<StatusValuePlace>(place), value);
        FUZZ_CHECK(BeginsWith(shown, value) && shown.size() <= value.size() + 4);
    }
    // Only a known mode has a text; RUN carries the slider's level.
    for (const int slider : {0, 45, 100}) {
        const std::string text = OperatingModeText(status.mode, slider);
        FUZZ_CHECK(text.empty() == (status.mode == OperatingMode::Unknown));
    }
}

void CheckLevel(std::string_view line, const LevelReply& level)
{
    FUZZ_CHECK(level.isLevel == (Contains(line, "?LEV") && Contains(line, "ACK")));
    FUZZ_CHECK(!level.hasLevel || level.isLevel);
    FUZZ_CHECK(level.hasLevel || level.level == 0);
    // At most three characters are read: a sign and two digits, or three digits.
    FUZZ_CHECK(level.level >= -99 && level.level <= 999);
    FUZZ_CHECK(level.beamMode == BeamMode::Unchanged || level.hasLevel);
    FUZZ_CHECK(LevelText(level.level).back() == '%');
}

void CheckLevelCommand(std::string_view line, const LevelCommandReply& taken)
{
    FUZZ_CHECK(!taken.taken || Contains(line, " ACK"));
    FUZZ_CHECK(!taken.taken || Contains(line, "!RUN ") || Contains(line, "!LEV "));
    FUZZ_CHECK(taken.level >= 0 && taken.level <= 100);
    FUZZ_CHECK(taken.taken || taken.level == 0);
}

void CheckWork(std::string_view line, const WorkReply& work)
{
    FUZZ_CHECK(work.isWork == (Contains(line, "?WORK") && Contains(line, "ACK")));
    for (int counter = 0; counter < WorkCounterCount; ++counter) {
        FUZZ_CHECK(!work.found[counter] || work.isWork);
        FUZZ_CHECK(work.found[counter] || work.seconds[counter] == 0);
        // Any count the laser sends, however absurd, shows as a short text.
        const std::string text = OperatingHoursText(work.seconds[counter]);
        FUZZ_CHECK(text.size() <= 40 && text.find("h:") != std::string::npos);
    }
}

void CheckBeamMode(std::string_view line, const BeamModeReply& beamMode)
{
    FUZZ_CHECK(!beamMode.isBeamMode || Contains(line, "ACK"));
    FUZZ_CHECK(beamMode.isBeamMode == (beamMode.beamMode != BeamMode::Unchanged));
    FUZZ_CHECK(BeamModeText(beamMode.beamMode).empty() == !beamMode.isBeamMode);
}

void CheckPageReply(std::string_view line, const StatusPageReply& reply)
{
    bool named = false;
    for (const char* word : {"?STAT", "?WORK", "?LEV", "!MODUL", "!FIXED"})
        named = named || Contains(line, word);
    FUZZ_CHECK(reply.relevant == named);
    FUZZ_CHECK(!reply.resetMeasuredValues || (reply.relevant && !Contains(line, "ACK")));
    if (!reply.relevant || !Contains(line, "ACK")) {
        // Unacknowledged lines change nothing but the reset.
        FUZZ_CHECK(!reply.work.isWork && !reply.status.isStatus && !reply.level.isLevel &&
                   !reply.beamMode.isBeamMode);
        return;
    }
    // Acknowledged: the readers' own results, except that a status line is never also a level line.
    FUZZ_CHECK(reply.status.isStatus == BeginsWith(line, "?STAT"));
    FUZZ_CHECK(reply.status.valueCount == ReadStatusReply(line).valueCount);
    FUZZ_CHECK(!(reply.status.isStatus && reply.level.isLevel));
    FUZZ_CHECK(reply.work.isWork == ReadWorkReply(line).isWork);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
        CheckStatus(line, ReadStatusReply(line));
        CheckLevel(line, ReadLevelReply(line));
        CheckLevelCommand(line, ReadLevelCommandReply(line));
        CheckWork(line, ReadWorkReply(line));
        CheckBeamMode(line, ReadBeamModeReply(line));
        const StatusPageReply reply = ReadStatusPageReply(line);
        CheckPageReply(line, reply);
        // The level command a slider at the reported level would send on this firmware text.
        const std::string command = LevelCommand(reply.level.level, true, line);
        FUZZ_CHECK(BeginsWith(command, "!LEV ") || BeginsWith(command, "!RUN "));
    }
    return 0;
}
