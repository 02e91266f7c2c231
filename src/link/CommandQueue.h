#pragma once

#include <cstddef>
#include <deque>
#include <string>

struct QueuedCommand
{
    std::string command; // line to send, or the line received
    std::string key;     // a new entry replaces the first queued one whose command contains it; "" never
    bool acknowledge = false;
    std::string echo; // what the acknowledgement line must contain besides "ACK" or "ERR"
};

// First in, first out, with replace-by-key: Add puts an entry with a non-empty key in the place of
// the first queued entry whose command contains that key, so only the newest of a kind waits.
class CCommandQueue
{
public:
    // A bound of 0 means unbounded. Past the bound the oldest entry is dropped and counted.
    explicit CCommandQueue(size_t maxEntries = 0) : maxEntries(maxEntries) {}

    // The new count.
    int Add(const QueuedCommand& entry);
    bool GetFromHead(QueuedCommand& entry);
    void Clear() { entries.clear(); }
    int Count() const { return static_cast<int>(entries.size()); }
    bool IsEmpty() const { return entries.empty(); }
    const QueuedCommand& At(int index) const { return entries[static_cast<size_t>(index)]; }

    // Entries dropped at the bound since the last call; the owner reports them.
    int TakeDroppedCount();

private:
    std::deque<QueuedCommand> entries;
    size_t maxEntries;
    int droppedCount = 0;
};
