/*
 * Keeps an entry per address and one shared overflow entry once the table is full. Add either
 * reports a refusal at once or leaves it pending in its entry. NextDue gives the earliest time at
 * which TakeDue can turn a pending count into a report.
 */
#include "remote/RefusalSummary.h"

#include <algorithm>

void CRefusalSummary::Add(uint32_t peer, const std::string& reason, Clock::time_point now,
                          std::vector<Report>& due)
{
    const auto period = std::chrono::milliseconds(periodMs);
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& e) { return !e.overflow && e.peer == peer; });
    if (entry == entries.end()) {
        // An address whose last report is a period old and has nothing counted is as good as new.
        std::erase_if(entries, [&](const Entry& e) {
            // An entry with refusals still pending stays, or its count would be lost. The erase
            // invalidates entry, which is looked up again below before it is used.
            return !e.overflow && e.pending == 0 && now - e.lastReport >= period;
        });
        const auto named =
            std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.overflow; });
        if (static_cast<size_t>(named) < MaxAddresses) {
            entries.push_back(Entry{peer, false, now, 0, reason});
            due.push_back(Report{peer, 1, reason});
            return;
        }
        // Pruning skips the overflow entry, so at most one exists until Clear.
        entry = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.overflow; });
        if (entry == entries.end()) {
            entries.push_back(Entry{0, true, now, 0, reason});
            due.push_back(Report{0, 1, reason});
            return;
        }
    }
    entry->reason = reason;
    // A pending count rules out a direct report even after the period has ended, so TakeDue
    // reports those refusals together.
    if (entry->pending == 0 && now - entry->lastReport >= period) {
        entry->lastReport = now;
        due.push_back(Report{entry->overflow ? 0 : entry->peer, 1, reason});
        return;
    }
    // With a period of 1000 ms, refusals at 0, 300 and 600 ms give one report of 1 at once and one
    // of 2 from TakeDue at 1000 ms.
    ++entry->pending;
}

void CRefusalSummary::TakeDue(Clock::time_point now, std::vector<Report>& due)
{
    const auto period = std::chrono::milliseconds(periodMs);
    for (Entry& entry : entries) {
        if (entry.pending == 0 || now - entry.lastReport < period)
            continue;
        due.push_back(Report{entry.overflow ? 0 : entry.peer, entry.pending, entry.reason});
        entry.pending = 0;
        entry.lastReport = now;
    }
}

std::optional<CRefusalSummary::Clock::time_point> CRefusalSummary::NextDue() const
{
    std::optional<Clock::time_point> next;
    for (const Entry& entry : entries) {
        if (entry.pending == 0)
            continue;
        const auto due = entry.lastReport + std::chrono::milliseconds(periodMs);
        if (!next || due < *next)
            next = due;
    }
    return next;
}
