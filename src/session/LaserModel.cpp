#include "session/LaserModel.h"

void CLaserModel::Clear()
{
    *this = CLaserModel();
}

void CLaserModel::ClearTimers()
{
    const CLaserModel unknown;
    timers = unknown.timers;
    timerRead = unknown.timerRead;
    lastTimer = unknown.lastTimer;
    datedTimers = unknown.datedTimers;
    timerCurrent = unknown.timerCurrent;
}

std::array<varno::TimerEntry, varno::TimerEntry::Count> CLaserModel::NumberedTimers()
{
    std::array<varno::TimerEntry, varno::TimerEntry::Count> entries{};
    for (int index = 0; index < varno::TimerEntry::Count; ++index)
        entries[static_cast<size_t>(index)].index = index;
    return entries;
}
