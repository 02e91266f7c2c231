// The beam stop, scan-fail and projection answers ("?BL", "?WD", "?GAIN") as their pages read them:
// laser values into page values, and back into the set commands the pages send. Every value read
// must lie within the laser's range, every page value within the page's, and the laser must take
// every command formed from them.
#include "FuzzSupport.h"

#include "LaserSimulator.h"
#include "laser/GeometryReply.h"
#include "laser/GeometryValues.h"

#include <string>

namespace {

using namespace varno;

struct WindowKind
{
    const char* queryWord;
    const char* edgeWords[WindowReply::PlaceCount]; // in reply order: left, right, lower, upper
    EdgeScale scale;
};

const WindowKind kWindows[] = {
    {"?BL", {"!BLL", "!BLR", "!BLU", "!BLO"}, DoublePrecisionEdgeScale},
    {"?WD", {"!WDL", "!WDR", "!WDU", "!WDO"}, SinglePrecisionEdgeScale},
};

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// The laser acknowledges what a page would send it.
void CheckTakenByLaser(CLaserSimulator& laser, const std::string& command)
{
    const std::string line = command + "\r";
    laser.Feed(line.data(), static_cast<int>(line.size()));
    FUZZ_CHECK(laser.TakeOutput() == command + " ACK\r");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CLaserSimulator laser;
    for (const std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
        for (const WindowKind& kind : kWindows) {
            const WindowReply reply = ReadWindowReply(line, kind.queryWord);
            FUZZ_CHECK(InRange(reply.count, 0, WindowReply::PlaceCount));
            for (int place = 0; place < reply.count; ++place) {
                FUZZ_CHECK(InRange(reply.laser[place], EdgeLaserMin, EdgeLaserMax));
                const int page = EdgePageValue(reply.laser[place], kind.scale);
                FUZZ_CHECK(InRange(page, PageValueMin, PageValueMax));
                const int laserValue = EdgeLaserValue(page, kind.scale);
                FUZZ_CHECK(InRange(laserValue, EdgeLaserMin, EdgeLaserMax));
                CheckTakenByLaser(laser, EdgeCommand(kind.edgeWords[place], laserValue));
            }
        }
        const GainReply gain = ReadGainReply(line);
        FUZZ_CHECK(!gain.hasY || gain.hasX);
        const struct
        {
            bool read;
            int laser;
            const char* word;
        } axes[] = {{gain.hasX, gain.x, "!GAINX"}, {gain.hasY, gain.y, "!GAINY"}};
        for (const auto& axis : axes) {
            FUZZ_CHECK(InRange(axis.laser, GainLaserMin, GainLaserMax));
            FUZZ_CHECK(axis.read || axis.laser == 0);
            if (!axis.read)
                continue;
            const int page = GainPageValue(axis.laser);
            FUZZ_CHECK(InRange(page, PageValueMin, PageValueMax));
            CheckTakenByLaser(laser, GainCommand(axis.word, page, GainEntry::Typed));
            CheckTakenByLaser(laser, GainCommand(axis.word, page, GainEntry::Dragged));
        }
    }
    return 0;
}
