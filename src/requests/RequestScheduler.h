#pragma once

#include "link/CommandQueue.h"

#include <string>
#include <vector>

class CLaserRequest;

// The requests taking part in the current connection, in priority order. Does not own them; a request
// registered twice is called twice.
class CRequestScheduler
{
public:
    // The step clock the requests poll by: 0..PollAt in steps of ClockStep, one step per link step, and
    // a request polls when it is ticked at PollAt.
    static constexpr int ClockStep = 100;
    static constexpr int PollAt = 1000;

    // A running number, 1 for the first registration, counting on across Clear.
    int Register(CLaserRequest* request);
    // Resets every registered request in order, then forgets them all.
    void Clear();
    // The first active request yields one command; it is deactivated once its own queue is empty.
    bool NextCommand(std::string& command, std::string& key, bool& acknowledge, std::string& echo);
    // The same, whole, with the ticket it carries.
    bool NextCommand(QueuedCommand& entry);
    void DispatchReply(const std::string& line);
    void Tick(int timeCounter);
    // Ticks every registered request with the step clock.
    void Tick() { Tick(clock); }

    // One link step on the step clock; after PollAt it starts again at 0.
    void AdvanceClock();
    void RestartClock() { clock = 0; }
    int Clock() const { return clock; }
    // Steps from the next one to the one whose tick polls, when every other step ticks and the next
    // one does when nextTicks (0: the next step). The clock moves on each step before the tick.
    int StepsToPoll(bool nextTicks) const;

    // Whether a registered request is active: the next NextCommand yields a command.
    bool HasActive() const;
    int Count() const { return static_cast<int>(registrations.size()); }
    CLaserRequest* At(int index) const { return registrations[static_cast<size_t>(index)].request; }

private:
    struct Registration
    {
        CLaserRequest* request;
        int number;
    };
    std::vector<Registration> registrations;
    int lastNumber = 0;
    int clock = 0;
};
