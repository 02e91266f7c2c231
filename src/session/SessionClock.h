#pragma once

#include <chrono>

// Where a session reads the time when it is called between its owner's wake-ups (an operator's action,
// the end of a box or prompt that held it): milliseconds from a monotonic clock, the same clock the owner
// hands to Advance. Tests hand in a clock they move by hand, in jumps.
class CSessionClock
{
public:
    virtual ~CSessionClock() = default;
    virtual long long NowMs() const = 0;
};

// Milliseconds since it was made, from the steady clock.
class CSteadySessionClock : public CSessionClock
{
public:
    long long NowMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
