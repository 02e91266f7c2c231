// Refusals counted by address: what is reported at once, what is summed up a period later, and the
// bound on the addresses counted one by one.
#include "remote/RefusalSummary.h"
#include "remote/RpcSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace std::chrono_literals;

namespace {

using Clock = CRefusalSummary::Clock;
using Report = CRefusalSummary::Report;

// Text that does not parse fails the test but does not end it; the result is in network byte
// order, as the htonl values below are.
uint32_t Address(const char* text)
{
    uint32_t address = 0;
    EXPECT_TRUE(varno::rpc::ParseIpv4(text, address));
    return address;
}

// Joins the reports in order, so one string comparison checks address, count, reason and sequence
// together; no reports give an empty string.
std::string Shown(const std::vector<Report>& reports)
{
    std::string text;
    for (const Report& report : reports)
        text += varno::rpc::Ipv4Text(report.peer) + " " + std::to_string(report.count) + " " + report.reason +
                ";";
    return text;
}

} // namespace

// In the burst row, "a" is reported at once with count 1; "b" and "c" are held back and come out
// at 1000 ms as one report with count 2 and the last reason, "c". The refusal already reported is
// not counted twice.
TEST(RefusalSummary, FirstAtOnceTheRestOnceAPeriodPerAddress)
{
    // Each row: refusals (address, reason, at ms) and then what TakeDue gives at a time.
    const struct
    {
        const char* name;
        std::vector<std::tuple<const char*, const char*, int>> refusals;
        std::string atOnce;
        int takenAtMs;
        // Empty when nothing is due: either the period still runs (999 ms) or no refusal was held
        // back.
        std::string taken;
    } cases[] = {
        {"one refusal", {{"10.0.0.7", "a", 0}}, "10.0.0.7 1 a;", 2000, ""},
        {"a burst from one address",
         {{"10.0.0.7", "a", 0}, {"10.0.0.7", "b", 10}, {"10.0.0.7", "c", 20}},
         "10.0.0.7 1 a;",
         1000,
         "10.0.0.7 2 c;"},
        {"not before the period ends",
         {{"10.0.0.7", "a", 0}, {"10.0.0.7", "b", 10}},
         "10.0.0.7 1 a;",
         999,
         ""},
        {"two addresses apart",
         {{"10.0.0.7", "a", 0}, {"10.0.0.8", "b", 5}, {"10.0.0.7", "c", 10}},
         "10.0.0.7 1 a;10.0.0.8 1 b;",
         1000,
         "10.0.0.7 1 c;"},
        {"a period later at once again",
         {{"10.0.0.7", "a", 0}, {"10.0.0.7", "b", 1500}},
         "10.0.0.7 1 a;10.0.0.7 1 b;",
         3000,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRefusalSummary summary;
        // Times are passed in, so the rows step through the period without sleeping.
        const Clock::time_point start{};
        std::vector<Report> atOnce;
        for (const auto& [address, reason, atMs] : c.refusals)
            summary.Add(Address(address), reason, start + std::chrono::milliseconds(atMs), atOnce);
        EXPECT_EQ(Shown(atOnce), c.atOnce);
        std::vector<Report> taken;
        summary.TakeDue(start + std::chrono::milliseconds(c.takenAtMs), taken);
        EXPECT_EQ(Shown(taken), c.taken);
    }
}

TEST(RefusalSummary, AddressesBeyondTheTableShareOneEntry)
{
    CRefusalSummary summary;
    // The refusals come a microsecond apart, 999 in all from first to last, so the one-second
    // period cannot end during the loop.
    const Clock::time_point start{};
    std::vector<Report> reports;
    // Every refusal from a new address: a peer cycling through 127.0.0.0/8 must not make a line each.
    for (uint32_t i = 0; i < 1000; ++i)
        summary.Add(htonl(0x7F000100 + i), "x", start + std::chrono::microseconds(i), reports);
    // One report for each address with its own entry, plus one for the first refusal in the shared
    // entry, whose peer is 0.
    EXPECT_EQ(reports.size(), CRefusalSummary::MaxAddresses + 1);
    EXPECT_EQ(reports.back().peer, 0u);
    reports.clear();
    // Must hold before the next line dereferences it.
    ASSERT_TRUE(summary.NextDue());
    summary.TakeDue(*summary.NextDue(), reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].peer, 0u);
    // Of the 1000, MaxAddresses were reported singly and one more opened the shared entry; the
    // rest were held back.
    EXPECT_EQ(reports[0].count, 1000 - static_cast<int>(CRefusalSummary::MaxAddresses) - 1);
    EXPECT_FALSE(summary.NextDue()) << "nothing counted any more";
}
