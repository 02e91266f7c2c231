#include "requests/RequestKinds.h"

#include "laser/StatusPageReply.h"
#include "requests/LaserRequest.h"
#include "requests/RequestScheduler.h"

#include <string_view>

namespace {

// The status request takes its page's lines and the level commands the laser acknowledges.
constexpr const char* StatusWords[] = {"?STAT", "?WORK", "?LEV", "!MODUL", "!FIXED", "!RUN", "!LEV"};
constexpr bool LeadsWithPageWords()
{
    for (std::size_t i = 0; i < std::size(varno::StatusPageWords); ++i) {
        if (std::string_view(StatusWords[i]) != varno::StatusPageWords[i])
            return false;
    }
    return true;
}
static_assert(LeadsWithPageWords(), "the status page's words lead the status request's");
// The timer request takes the programme's lines and those that carry its current values.
constexpr const char* TimerWords[] = {"?TIMR", "/TIMR", "!TIMR", "?LEV", "?STAT"};

const std::array<RequestKindRow, RequestKindCount> Rows = {{
    // kind, name, command, acknowledge, echo, accepted words, handshake, polled, starts polled
    {RequestKind::Remote, "remote", "/REMOTE+", true, "", {}, true, true, false},
    {RequestKind::Error, "error", "?ERROR", false, "", {}, true, true, false},
    {RequestKind::Version, "version", "?VER RV1.1 MLV1.0", false, "?VER", {}, false, true, true},
    {RequestKind::Status, "status", "?STAT", false, "", StatusWords, false, true, true},
    {RequestKind::BeamMode, "beam mode", "?LEV", false, "", {}, false, true, true},
    {RequestKind::BeamStop, "beam stop", "?BL", true, "", {}, false, true, true},
    {RequestKind::Gain, "gain", "?GAIN", true, "", {}, false, true, true},
    {RequestKind::DateTime, "date and time", "DATE", true, "", {}, false, true, false},
    {RequestKind::Scanfail, "scan-fail", "?WD", true, "", {}, false, true, true},
    // The timer programme is asked entry by entry once connected (QueueAllTimers).
    {RequestKind::Timer, "timer", "?TIMR T0", false, "", TimerWords, false, true, false},
    {RequestKind::Checksum, "checksum", "?CHK", true, "", {}, true, false, false},
}};

} // namespace

const std::array<RequestKindRow, RequestKindCount>& RequestKinds()
{
    return Rows;
}

const RequestKindRow& RequestKindOf(RequestKind kind)
{
    for (const RequestKindRow& row : Rows) {
        if (row.kind == kind)
            return row;
    }
    return Rows.front();
}

void RegisterStage(CRequestScheduler& scheduler, RequestStage stage,
                   const std::array<CLaserRequest*, RequestKindCount>& requestOf)
{
    for (const RequestKindRow& row : Rows) {
        CLaserRequest* request = requestOf[static_cast<std::size_t>(row.kind)];
        if (request == nullptr || !(stage == RequestStage::Handshake ? row.handshake : row.polled))
            continue;
        scheduler.Register(request);
        if (stage == RequestStage::Polling && row.startsPolled)
            request->SetActive(true);
    }
}
