/*
 * Keeps entries in arrival order and reports the fate of ticketed ones that leave untaken. Add
 * replaces a match, or appends after making room at the bound; GetFromHead hands out the oldest
 * entry and tells the sink nothing, so the taker owes its ticket a fate. The sink is called from
 * inside Add and Clear, so an entry is already out of the deque when Tell runs.
 */
#include "link/CommandQueue.h"

#include <algorithm>

int CCommandQueue::Add(const QueuedCommand& entry)
{
    if (!entry.key.empty()) {
        for (QueuedCommand& queued : entries) {
            if (Matches(queued, entry.key)) {
                // The newcomer takes over the old entry's position instead of joining the tail:
                // "!LEV 60" with key "!LEV" goes out where "!LEV 50" stood.
                const QueuedCommand replaced = std::move(queued);
                queued = entry;
                Tell(replaced, CommandFate::Superseded);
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
    auto victim = entries.begin();
    if (!keptAtBound.empty()) {
        victim = std::find_if(entries.begin(), entries.end(),
                              [&](const QueuedCommand& queued) { return queued.command != keptAtBound; });
        // Only kept entries left: the bound still holds.
        if (victim == entries.end())
            victim = entries.begin();
    }
    // Moved out first because erase destroys the element, while Tell still needs its ticket.
    const QueuedCommand dropped = std::move(*victim);
    entries.erase(victim);
    ++droppedCount;
    Tell(dropped, CommandFate::NotSent);
}

void CCommandQueue::Clear()
{
    // The swap leaves the queue empty before the first Tell, so a sink that adds an entry cannot
    // disturb this loop.
    std::deque<QueuedCommand> cleared;
    cleared.swap(entries);
    for (const QueuedCommand& entry : cleared)
        Tell(entry, CommandFate::NotSent);
}

void CCommandQueue::Tell(const QueuedCommand& entry, CommandFate fate) const
{
    if (entry.ticket != 0 && sink != nullptr)
        sink->OnTicketFate(entry.ticket, fate, {});
}

const char* CommandFateText(CommandFate fate)
{
    switch (fate) {
    case CommandFate::Acknowledged:
        return "acknowledged";
    case CommandFate::Refused:
        return "refused";
    case CommandFate::Superseded:
        return "superseded";
    case CommandFate::NotSent:
        return "not sent";
    case CommandFate::Unanswered:
        return "unanswered";
    }
    return "";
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
