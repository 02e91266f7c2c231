#include "link/CommandQueue.h"

int CCommandQueue::Add(const QueuedCommand& entry)
{
    if (!entry.key.empty()) {
        for (QueuedCommand& queued : entries) {
            if (queued.command.find(entry.key) != std::string::npos) {
                queued = entry;
                return Count();
            }
        }
    }
    if (maxEntries > 0 && entries.size() >= maxEntries) {
        entries.pop_front();
        ++droppedCount;
    }
    entries.push_back(entry);
    return Count();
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
    const int dropped = droppedCount;
    droppedCount = 0;
    return dropped;
}
