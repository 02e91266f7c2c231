#include "link/CommandQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads through At and removes nothing, so the queue can still be used after a comparison.
std::vector<std::string> Commands(const CCommandQueue& queue)
{
    std::vector<std::string> result;
    for (int i = 0; i < queue.Count(); ++i)
        result.push_back(queue.At(i).command);
    return result;
}

} // namespace

TEST(CommandQueue, ReplaceByKeyRule)
{
    struct Add
    {
        const char* command;
        const char* key;
    };
    struct Case
    {
        const char* name;
        std::vector<Add> adds;
        std::vector<std::string> expected;
    } cases[] = {
        {"newest level takes the oldest level's place",
         {{"!LEV 50", "!LEV"}, {"?STAT", ""}, {"!LEV 60", "!LEV"}},
         {"!LEV 60", "?STAT"}},
        {"empty key always appends", {{"?STAT", ""}, {"?STAT", ""}}, {"?STAT", "?STAT"}},
        {"key not contained appends", {{"?STAT", "?STAT"}, {"?LEV", "?LEV"}}, {"?STAT", "?LEV"}},
        {"only the first match is replaced",
         {{"!BLL 1", ""}, {"!BLL 2", ""}, {"!BLL 3", "!BLL"}},
         {"!BLL 3", "!BLL 2"}},
        {"key matched by containment anywhere", {{"x ?STAT y", ""}, {"?STAT", "?STAT"}}, {"?STAT"}},
    };
    for (const Case& c : cases) {
        CCommandQueue queue;
        // In the first case "!LEV 60" finds its key "!LEV" inside "!LEV 50" at position 0 and is
        // stored there, ahead of "?STAT", so a newer level does not lose its turn.
        for (const Add& add : c.adds)
            queue.Add(QueuedCommand{add.command, add.key, false, {}});
        EXPECT_EQ(Commands(queue), c.expected) << c.name;
    }
}

TEST(CommandQueue, WholeKeyMatchMergesOnlyTwins)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    } cases[] = {
        {"a repeated line is kept once", {"?STAT 1 2", "?STAT 1 2"}, {"?STAT 1 2"}},
        {"a short acknowledgement keeps the data line",
         {"?BL 10 20 30 40 ACK", "ACK"},
         {"?BL 10 20 30 40 ACK", "ACK"}},
        {"a line contained in a reply keeps it", {"?STAT 1 2 3", "1"}, {"?STAT 1 2 3", "1"}},
        {"a longer line keeps the shorter", {"ACK", "?LEV 5 ACK"}, {"ACK", "?LEV 5 ACK"}},
    };
    for (const Case& c : cases) {
        CCommandQueue queue(0, CCommandQueue::KeyMatch::Whole);
        // The line is its own key, so only an equal text matches. Matching by containment would
        // let "ACK" overwrite the "?BL" data line.
        for (const std::string& line : c.lines)
            queue.Add(QueuedCommand{line, line, false, {}});
        EXPECT_EQ(Commands(queue), c.expected) << c.name;
    }
}

TEST(CommandQueue, TakesFromHeadInOrder)
{
    CCommandQueue queue;
    EXPECT_EQ(queue.Add(QueuedCommand{"A", "", true, "a"}), 1);
    EXPECT_EQ(queue.Add(QueuedCommand{"B", "", false, ""}), 2);
    QueuedCommand entry;
    ASSERT_TRUE(queue.GetFromHead(entry));
    EXPECT_EQ(entry.command, "A");
    EXPECT_TRUE(entry.acknowledge);
    EXPECT_EQ(entry.echo, "a");
    ASSERT_TRUE(queue.GetFromHead(entry));
    EXPECT_EQ(entry.command, "B");
    // An empty queue answers false instead of waiting.
    EXPECT_FALSE(queue.GetFromHead(entry));
}

TEST(CommandQueue, BoundDropsOldestAndCountsIt)
{
    CCommandQueue queue(3);
    for (const char* line : {"1", "2", "3", "4", "5"})
        queue.Add(QueuedCommand{line, "", false, {}});
    EXPECT_EQ(Commands(queue), (std::vector<std::string>{"3", "4", "5"}));
    // Five entries with room for three push out "1" and "2". Taking the count also resets it,
    // hence the 0 that follows.
    EXPECT_EQ(queue.TakeDroppedCount(), 2);
    EXPECT_EQ(queue.TakeDroppedCount(), 0);
    // A replacement does not grow the queue, so nothing is dropped.
    queue.Add(QueuedCommand{"4", "4", false, {}});
    EXPECT_EQ(queue.TakeDroppedCount(), 0);
}

TEST(CommandQueue, KeptEntrySurvivesTheBound)
{
    CCommandQueue queue(3, CCommandQueue::KeyMatch::Whole, "LOST");
    // "LOST", "1", "2" fill the queue; "3" then pushes out "1" and "4" pushes out "2", passing
    // over the older "LOST".
    for (const char* line : {"LOST", "1", "2", "3", "4"})
        queue.Add(QueuedCommand{line, line, false, {}});
    EXPECT_EQ(Commands(queue), (std::vector<std::string>{"LOST", "3", "4"}));
    EXPECT_EQ(queue.TakeDroppedCount(), 2);

    CCommandQueue onlyKept(1, CCommandQueue::KeyMatch::Whole, "LOST");
    onlyKept.Add(QueuedCommand{"LOST", "LOST", false, {}});
    onlyKept.Add(QueuedCommand{"1", "1", false, {}});
    EXPECT_EQ(Commands(onlyKept), (std::vector<std::string>{"1"})) << "the bound holds even then";
}

namespace {

struct FateLog : CTicketSink
{
    void OnTicketFate(long ticket, CommandFate fate, const std::string& answer) override
    {
        fates.push_back(std::to_string(ticket) + " " + CommandFateText(fate) +
                        (answer.empty() ? "" : " " + answer));
    }
    std::vector<std::string> fates;
};

} // namespace

// A ticket leaves a queue untaken exactly once, and says how; a taken entry says nothing here.
TEST(CommandQueue, TicketsLeavingUntakenAreToldWhy)
{
    FateLog log;
    CCommandQueue queue(2);
    queue.sink = &log;
    queue.Add(QueuedCommand{"!LEV 1", "!LEV", true, "!LEV", 1});
    queue.Add(QueuedCommand{"!LEV 10", "!LEV", true, "!LEV", 2});
    queue.Add(QueuedCommand{"?STAT", "", false, "?STAT", 0});
    queue.Add(QueuedCommand{"!BLS", "", true, "!BLS", 3}); // past the bound: the oldest goes
    QueuedCommand taken;
    ASSERT_TRUE(queue.GetFromHead(taken));
    queue.Clear();
    EXPECT_EQ(log.fates, (std::vector<std::string>{"1 superseded", "2 not sent", "3 not sent"}));
}
