#include "requests/TimerRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

CTimerRequest::CTimerRequest()
{
    TakeDefaults(RequestKind::Timer);
}

void CTimerRequest::OnReply(const std::string& line)
{
    if (line.empty() || !Listening())
        return;
    if (HoldsAcceptedWord(line)) {
        lastReply = line;
        // Delivered at once: the next of the seven answers would overwrite lastReply.
        NotifyNow(CommandId::NewReply, line);
    }
}

void CTimerRequest::OnTick(int) {}

void CTimerRequest::Reset()
{
    Notify(CommandId::TimerReset);
}

void CTimerRequest::QueueAllTimers()
{
    // Keyed with itself: every remote answer starts polling anew, and a laser repeating that answer
    // (or reconnecting before the queries went out) must not pile up seven more each time.
    for (int entry = 0; entry < EntryCount; ++entry) {
        const std::string query = "?TIMR T" + std::to_string(entry);
        Queue(query, query, true, query);
    }
    SetActive(true);
}

void CTimerRequest::QueueAndActivate(const std::string& queuedCommand, const std::string& ackEcho,
                                     long ticket)
{
    Queue(queuedCommand, "", acknowledge, ackEcho, ticket);
    SetActive(true);
}
