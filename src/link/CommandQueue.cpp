/*
 * Keeps waiting entries in a deque, filled at the back by Add and emptied from the front by
 * GetFromHead. Add looks for an entry to overwrite before it checks the bound, so a replacement
 * keeps the old entry's turn and drops nothing.
 */
#include "link/CommandQueue.h"

#include <algorithm>

int CCommandQueue::Add(const QueuedCommand& entry)
{
    if (!entry.key.empty()) {
        for (QueuedCommand& queued : entries) {
            if (Matches(queued, entry.key)) {
                queued = entry;
                return Count();
            }
        }
    }
    if (maxEntries > 0 && entries.size() >= maxEntries)
        DropOldest();
    entries.push_back(entry);
    return Count();
}

bool CCommandQueue::Matches(const QueuedCommand& queued, const std::string& key) const
{
    return match == KeyMatch::Whole ? queued.command == key : queued.command.find(key) != std::string::npos;
}

void CCommandQueue::DropOldest()
{
    // Add calls this only with at least one entry queued, so there is a first one to erase.
    auto victim = entries.begin();
    if (!keptAtBound.empty()) {
        victim = std::find_if(entries.begin(), entries.end(),
                              [&](const QueuedCommand& queued) { return queued.command != keptAtBound; });
        // Only kept entries left: the bound still holds.
        if (victim == entries.end())
            victim = entries.begin();
    }
    entries.erase(victim);
    ++droppedCount;
}

bool CCommandQueue::GetFromHead(QueuedCommand& entry)
{
    if (entries.empty())
        return false;
    entry = std::move(entries.front());
    entries.pop_front();
    return true;
}

int CCommandQueue::TakeDroppedCount()
{
    // Reading also resets the count, so each drop is handed out once.
    const int dropped = droppedCount;
    droppedCount = 0;
    return dropped;
}
