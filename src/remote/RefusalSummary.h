#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Refusals counted by the address they came from, with when to report them: the first from an address
// at once, later ones at most once every period as a count, so a peer refused without end costs a
// line a second, not a line a refusal. The table is bounded: addresses beyond it share one entry,
// reported with address 0.
class CRefusalSummary
{
public:
    using Clock = std::chrono::steady_clock;
    struct Report
    {
        uint32_t peer = 0; // network byte order; 0 for the addresses beyond the table
        int count = 0;
        std::string reason; // the last one's
    };
    static constexpr int DefaultPeriodMs = 1000;
    static constexpr size_t MaxAddresses = 32;

    explicit CRefusalSummary(int periodMs = DefaultPeriodMs) : periodMs(periodMs) {}

    // Counts a refusal; appends a report to due when it is the first from its address this period.
    void Add(uint32_t peer, const std::string& reason, Clock::time_point now, std::vector<Report>& due);
    // Appends the counts whose period has ended.
    void TakeDue(Clock::time_point now, std::vector<Report>& due);
    // When TakeDue has something next; none while nothing is counted.
    std::optional<Clock::time_point> NextDue() const;
    void Clear() { entries.clear(); }

private:
    struct Entry
    {
        uint32_t peer = 0;
        bool overflow = false;
        Clock::time_point lastReport;
        int pending = 0;
        std::string reason;
    };

    int periodMs;
    std::vector<Entry> entries;
};
