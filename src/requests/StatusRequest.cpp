#include "requests/StatusRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

namespace {

// The level commands' answers too: an acknowledged level is the level the laser runs at.
constexpr const char* WorkCommand = "?WORK";
// Firmware above this version sets the level with "!LEV", older firmware with "!RUN".
constexpr double LevelCommandVersion = 4.1;

} // namespace

CStatusRequest::CStatusRequest()
{
    TakeDefaults(RequestKind::Status);
}

std::string CStatusRequest::LevelKeyWord(std::string_view laserVersion)
{
    return varno::VersionAbove(laserVersion, LevelCommandVersion) ? "!LEV" : "!RUN";
}

void CStatusRequest::Submit(const std::string& text, long ticket)
{
    if (text.empty())
        return;
    const std::string keyWord = LevelKeyWord(laserVersion);
    Queue(text, varno::Contains(text, keyWord) ? keyWord : std::string(), true, text, ticket);
    SetActive(true);
}

void CStatusRequest::OnReply(const std::string& line)
{
    if (line.empty() || !Listening())
        return;
    if (HoldsAcceptedWord(line))
        Accept(line, CommandId::NewReply);
}

void CStatusRequest::OnTick(int timeCounter)
{
    if (timeCounter != 1000)
        return;
    // Keyed with itself, so a poll still waiting is replaced rather than doubled.
    Queue(command, command, false, command);
    SetActive(true);
    workCountdown -= TickStep;
    // The countdown starts at 0, so the first tick queues "?WORK"; from 60000, at 2000 a tick, the
    // thirtieth tick after that queues the next.
    if (workCountdown <= 0) {
        Queue(WorkCommand, "", false, WorkCommand);
        workCountdown = WorkPeriod;
    }
}

void CStatusRequest::Reset()
{
    ClearQueue();
}
