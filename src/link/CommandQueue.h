#pragma once

#include "link/CommandFate.h"

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

struct QueuedCommand
{
    std::string command; // line to send, or the line received
    std::string key;     // a new entry replaces the first queued one its key matches; "" never replaces
    bool acknowledge = false;
    std::string echo; // what the acknowledgement line must contain besides "ACK" or "ERR"
    long ticket = 0;  // an action's command: its fate is told to the queue's sink; 0 for none
};

// First in, first out, with replace-by-key: Add puts an entry with a non-empty key in the place of
// the first queued entry the key matches, so only the newest of a kind waits.
class CCommandQueue
{
public:
    enum class KeyMatch
    {
        Contained, // commands: the key is contained in the queued command ("!LEV" matches "!LEV 50")
        Whole,     // received lines: the key is the whole queued line, so only a twin is merged
    };

    // A bound of 0 means unbounded. Past the bound the oldest entry is dropped and counted, except an
    // entry whose command is keptAtBound.
    explicit CCommandQueue(size_t maxEntries = 0, KeyMatch match = KeyMatch::Contained,
                           std::string keptAtBound = {})
        : maxEntries(maxEntries), match(match), keptAtBound(std::move(keptAtBound))
    {}

    // The new count.
    int Add(const QueuedCommand& entry);
    bool GetFromHead(QueuedCommand& entry);
    // Every ticketed entry still waiting is not sent.
    void Clear();
    int Count() const { return static_cast<int>(entries.size()); }
    bool IsEmpty() const { return entries.empty(); }
    const QueuedCommand& At(int index) const { return entries[static_cast<size_t>(index)]; }

    // Entries dropped at the bound since the last call; the owner reports them.
    int TakeDroppedCount();

    // Told when a ticketed entry leaves without being taken: replaced (Superseded), dropped at the
    // bound or cleared (NotSent). Not owned; may stay null.
    CTicketSink* sink = nullptr;

private:
    bool Matches(const QueuedCommand& queued, const std::string& key) const;
    void DropOldest();
    void Tell(const QueuedCommand& entry, CommandFate fate) const;

    std::deque<QueuedCommand> entries;
    size_t maxEntries;
    KeyMatch match;
    std::string keptAtBound;
    int droppedCount = 0;
};
