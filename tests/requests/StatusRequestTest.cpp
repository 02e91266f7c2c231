/*
 * Checks the request that polls the laser's status and carries its level commands. The fixture
 * registers it with a real scheduler and gives it a recording page as target. Ticks or Submit
 * calls queue commands, which Drain takes out through the scheduler with their keys and echoes,
 * while reply lines are handed straight to OnReply and judged by lastReply and the notifications
 * the page got. The request needs its target for taking replies.
 */
#include "requests/StatusRequest.h"
#include "RecordingTarget.h"
#include "requests/CommandIds.h"
#include "requests/RequestScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Sent
{
    std::string command, key, echo;
    bool acknowledge;
};

// Empties the scheduler, so each call returns just what was queued since the one before. The
// single record is refilled by NextCommand and copied on each pass.
std::vector<Sent> Drain(CRequestScheduler& scheduler)
{
    std::vector<Sent> sent;
    Sent s;
    while (scheduler.NextCommand(s.command, s.key, s.acknowledge, s.echo))
        sent.push_back(s);
    return sent;
}

// The scheduler is declared last and so destroyed first, before the request it has registered and
// the page that request points to.
class StatusRequestTest : public testing::Test
{
protected:
    void SetUp() override
    {
        request.target = &page;
        scheduler.Register(&request);
    }

    CRecordingTarget page;
    CStatusRequest request;
    CRequestScheduler scheduler;
};

TEST_F(StatusRequestTest, PollsStatusEverySecondAndWorkEveryThirtieth)
{
    std::vector<int> workTicks;
    for (int tick = 1; tick <= 61; ++tick) {
        // A tick at another count must neither queue a query nor move the work countdown; if it
        // did, the work ticks would not land on 1, 31 and 61.
        scheduler.Tick(900); // only the counter's 1000 counts
        scheduler.Tick(1000);
        const std::vector<Sent> sent = Drain(scheduler);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].command, "?STAT");
        EXPECT_EQ(sent[0].key, "?STAT");
        EXPECT_EQ(sent[0].echo, "?STAT");
        EXPECT_FALSE(sent[0].acknowledge);
        // The work query goes out behind the status query of the same tick, never in its place.
        if (sent.size() > 1) {
            EXPECT_EQ(sent[1].command, "?WORK");
            EXPECT_EQ(sent[1].echo, "?WORK");
            workTicks.push_back(tick);
        }
        ASSERT_LE(sent.size(), 2u);
    }
    EXPECT_EQ(workTicks, (std::vector<int>{1, 31, 61}));
}

TEST_F(StatusRequestTest, WaitingStatusQueryIsReplacedNotDoubled)
{
    // Three polls with nothing taken in between: the status queries share the key "?STAT" and
    // collapse into one, and the work query comes from the first tick alone.
    scheduler.Tick(1000);
    scheduler.Tick(1000);
    scheduler.Tick(1000);
    const std::vector<Sent> sent = Drain(scheduler);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, "?STAT");
    EXPECT_EQ(sent[1].command, "?WORK");
}

// One level command and the key expected under a firmware version. The rows fit a comparison as
// decimal numbers, not by dotted parts: 4.10 behaves like 4.1, while 4.11 counts as newer. Text
// that is no number counts as old firmware.
struct LevelCase
{
    const char* laserVersion;
    const char* text;
    const char* key;
};

// Firmware above 4.1 sets the level with "!LEV"; 4.1 itself still uses "!RUN".
const LevelCase levelCases[] = {
    {"4.2", "!LEV 50", "!LEV"}, {"4.2", "!RUN 50", ""},     {"4.1", "!RUN 50", "!RUN"},
    {"4.1", "!LEV 50", ""},     {"4.10", "!RUN 5", "!RUN"}, {"4.11", "!LEV 5", "!LEV"},
    {"1.0", "!RUN 7", "!RUN"},  {"", "!RUN 7", "!RUN"},     {"x", "!RUN 7", "!RUN"},
};

TEST_F(StatusRequestTest, LevelCommandKeyWordFollowsFirmwareVersion)
{
    for (const LevelCase& row : levelCases) {
        SCOPED_TRACE(std::string(row.laserVersion) + " " + row.text);
        // Must be set before Submit, which picks the key from the version at that moment.
        request.laserVersion = row.laserVersion;
        request.Submit(row.text);
        EXPECT_TRUE(request.active);
        const std::vector<Sent> sent = Drain(scheduler);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, row.text);
        EXPECT_EQ(sent[0].key, row.key);
        EXPECT_TRUE(sent[0].acknowledge);
        EXPECT_EQ(sent[0].echo, row.text);
    }
}

TEST_F(StatusRequestTest, NewerLevelCommandReplacesWaitingOne)
{
    request.laserVersion = "4.2";
    request.Submit("!LEV 10");
    request.Submit("!LEV 20");
    request.Submit("");
    const std::vector<Sent> sent = Drain(scheduler);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, "!LEV 20");
}

TEST_F(StatusRequestTest, EmptySubmitIsIgnored)
{
    request.Submit("");
    EXPECT_FALSE(request.active);
    EXPECT_FALSE(request.HasQueued());
    EXPECT_EQ(request.command, "?STAT");
}

TEST_F(StatusRequestTest, AcceptsStatusPageLines)
{
    const struct
    {
        const char* line;
        bool accepted;
    } cases[] = {
        {"?STAT 1 2 3 ACK", true},
        {"?LEV 50 ACK", true},
        {"?WORK 12 ACK", true},
        {"!MODUL ACK", true},
        {"!FIXED ERR", true},
        {"!RUN 30 ACK", true},
        {"!LEV 30 ERR", true},
        {"?BL 1 2 3 4 ACK", false},
        {"?TIMR T1 ACK", false},
        {"stat ACK", false},
        {"", false},
    };
    // Acceptance depends on the line's leading word, not on success: "!FIXED ERR" and "!LEV 30
    // ERR" are taken like acknowledged ones. A line of another request leaves lastReply at
    // "before" and notifies nobody.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        page.deliveries.clear();
        request.lastReply = "before";
        request.OnReply(row.line);
        EXPECT_EQ(request.lastReply, row.accepted ? row.line : "before");
        EXPECT_EQ(page.CountOf(CommandId::NewReply), row.accepted ? 1 : 0);
        EXPECT_EQ(page.Count(), page.CountOf(CommandId::NewReply));
    }
    // Without a target this request drops even a matching line, unlike the version request, which
    // keeps its answer.
    request.target = nullptr;
    request.OnReply("?STAT 9 ACK");
    EXPECT_EQ(request.lastReply, "before");
}

TEST_F(StatusRequestTest, ResetDropsQueuedCommandsButKeepsWorkCountdown)
{
    scheduler.Tick(1000);
    // Taken after the first tick has asked for the work hours. Since Clear keeps it, resetting
    // does not bring the next work query forward.
    const int countdown = request.workCountdown;
    scheduler.Clear();
    EXPECT_FALSE(request.HasQueued());
    EXPECT_EQ(request.workCountdown, countdown);
}

} // namespace
