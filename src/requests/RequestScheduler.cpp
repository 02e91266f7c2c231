/*
 * Keeps the registered requests in order and drives them: lines and ticks go to each one, while
 * commands are taken from the first active one. A request that stays active therefore holds back
 * those registered after it. The step clock is separate state that the caller advances before
 * ticking.
 */
#include "requests/RequestScheduler.h"

#include "requests/LaserRequest.h"

int CRequestScheduler::Register(CLaserRequest* request)
{
    if (request == nullptr)
        return -1;
    registrations.push_back(Registration{request, ++lastNumber});
    return lastNumber;
}

void CRequestScheduler::Clear()
{
    for (const Registration& registration : registrations)
        registration.request->Reset();
    registrations.clear();
}

bool CRequestScheduler::NextCommand(std::string& command, std::string& key, bool& acknowledge,
                                    std::string& echo)
{
    QueuedCommand entry;
    if (!NextCommand(entry))
        return false;
    command = std::move(entry.command);
    key = std::move(entry.key);
    acknowledge = entry.acknowledge;
    echo = std::move(entry.echo);
    return true;
}

bool CRequestScheduler::NextCommand(QueuedCommand& entry)
{
    for (const Registration& registration : registrations) {
        CLaserRequest* request = registration.request;
        if (!request->active)
            continue;
        request->TakeEntry(entry);
        // Checked after the take: with two commands queued the request stays active for a second
        // call, while a default command is sent once per activation.
        if (!request->HasQueued())
            request->SetActive(false);
        return true;
    }
    return false;
}

void CRequestScheduler::DispatchReply(const std::string& line)
{
    // Indexing stays valid if a handler registers a request and the vector grows.
    for (size_t i = 0; i < registrations.size(); ++i)
        registrations[i].request->OnReply(line);
}

void CRequestScheduler::Tick(int timeCounter)
{
    for (size_t i = 0; i < registrations.size(); ++i)
        registrations[i].request->OnTick(timeCounter);
}

bool CRequestScheduler::HasActive() const
{
    for (const Registration& registration : registrations) {
        if (registration.request->active)
            return true;
    }
    return false;
}

void CRequestScheduler::AdvanceClock()
{
    clock += ClockStep;
    // PollAt itself is kept: 900, 1000, then 0, a cycle of 11 steps.
    if (clock > PollAt)
        clock = 0;
}

int CRequestScheduler::StepsToPoll(bool nextTicks) const
{
    int counter = clock;
    // Two cycles suffice: 11 is odd, so the second poll falls on the other parity. From clock 900
    // the result is 0 with nextTicks, else 11.
    for (int ahead = 0; ahead < 2 * (PollAt / ClockStep + 1); ++ahead) {
        counter += ClockStep;
        if (counter > PollAt)
            counter = 0;
        if (counter == PollAt && (ahead % 2 == 0) == nextTicks)
            return ahead;
    }
    return -1;
}
