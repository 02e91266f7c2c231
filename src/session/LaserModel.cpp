/*
 * Resets the laser's last known values and copies them into readings; both resets assign from a
 * default-built model, so the header's initialisers alone define "unknown".
 */
#include "session/LaserModel.h"

void CLaserModel::Clear()
{
    *this = CLaserModel();
}

varno::StatusSnapshot CLaserModel::Snapshot(std::int64_t timeMs) const
{
    varno::StatusSnapshot snapshot;
    snapshot.timeMs = timeMs;
    // Without a status or level answer the snapshot keeps its own default, so an unread level 0 is
    // not passed on.
    if (hasStatus)
        snapshot.status = status;
    snapshot.modeText = modeText;
    if (hasLevel)
        snapshot.level = level;
    snapshot.errorSummary = errors.summary;
    return snapshot;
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
