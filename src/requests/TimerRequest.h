#pragma once

#include "requests/LaserRequest.h"

#include <string>

// Reads the laser's timer programme ("?TIMR T0" to "?TIMR T6") and carries the timer page's
// "/TIMR T" commands. Lines are ignored while nobody listens.
// Defaults: command "?TIMR T0", no echo, no acknowledgement (the timer page switches it on).
// Notifies CommandId::NewReply (107) synchronously, because the seven answers follow each other
// closely and each overwrites lastReply; Reset posts CommandId::TimerReset (113).
class CTimerRequest : public CLaserRequest
{
public:
    static constexpr int EntryCount = 7;

    CTimerRequest();

    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    void Reset() override;

    // Queues "?TIMR T0" ... "?TIMR T6", each acknowledged with itself as echo and key (a query still
    // waiting is replaced, not doubled), then activates.
    void QueueAllTimers();
    // Queue(command, "", acknowledge, echo), then SetActive(true).
    void QueueAndActivate(const std::string& queuedCommand, const std::string& ackEcho, long ticket = 0);
};
