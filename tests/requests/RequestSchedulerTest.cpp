/*
 * Checks how the scheduler picks the next command, hands replies and ticks to its requests, and
 * keeps the clock that times the polls. Tests register requests, activate them and then drain
 * NextCommand until it reports nothing left. Registration order is priority, and a request
 * registered twice is served as two registrations. The last part steps the clock by hand and
 * compares the step the scheduler predicts for a poll with the step at which a request sees it.
 */
#include "requests/RequestScheduler.h"
#include "RecordingTarget.h"
#include "requests/CommandIds.h"
#include "requests/GainRequest.h"
#include "requests/TimerRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts the calls the scheduler makes.
class CCountingRequest : public CLaserRequest
{
public:
    explicit CCountingRequest(const char* defaultCommand) { command = defaultCommand; }
    void OnReply(const std::string& line) override { replies.push_back(line); }
    void OnTick(int timeCounter) override { ticks.push_back(timeCounter); }
    void Reset() override { ++resets; }

    std::vector<std::string> replies;
    std::vector<int> ticks;
    int resets = 0;
};

// Ends because a request turns inactive once it has handed out what it had. The returned order is
// the order in which a link would get the commands.
std::vector<std::string> DrainCommands(CRequestScheduler& scheduler)
{
    std::vector<std::string> sent;
    std::string command, key, echo;
    bool acknowledge = false;
    while (scheduler.NextCommand(command, key, acknowledge, echo))
        sent.push_back(command);
    return sent;
}

TEST(RequestScheduler, FirstRegisteredActiveRequestSendsAllItsQueueFirst)
{
    CRequestScheduler scheduler;
    CCountingRequest first("?A");
    CCountingRequest second("?B");
    scheduler.Register(&first);
    scheduler.Register(&second);
    // The second request is activated first, yet both of the first one's commands go out before
    // "?B": position in the list decides, not time of activation. The default "?A" is not sent,
    // since the queued commands take its place.
    second.SetActive(true);
    first.Queue("!A 1", "", false, "");
    first.Queue("!A 2", "", false, "");
    first.SetActive(true);

    EXPECT_EQ(DrainCommands(scheduler), (std::vector<std::string>{"!A 1", "!A 2", "?B"}));
    EXPECT_FALSE(first.active);
    EXPECT_FALSE(second.active);
}

TEST(RequestScheduler, DefaultCommandIsSentOnceWithEmptyKey)
{
    CRequestScheduler scheduler;
    CCountingRequest request("?VER RV1.1 MLV1.0");
    request.SetAcknowledge(true, "?VER");
    scheduler.Register(&request);
    request.SetActive(true);

    // Starts with a leftover key to show that NextCommand overwrites it for a default command too.
    std::string command, key = "stale", echo;
    bool acknowledge = false;
    ASSERT_TRUE(scheduler.NextCommand(command, key, acknowledge, echo));
    EXPECT_EQ(command, "?VER RV1.1 MLV1.0");
    EXPECT_EQ(key, "");
    EXPECT_TRUE(acknowledge);
    EXPECT_EQ(echo, "?VER");
    EXPECT_FALSE(request.active);
    EXPECT_FALSE(scheduler.NextCommand(command, key, acknowledge, echo));
}

TEST(RequestScheduler, KeyedQueueKeepsOnlyTheNewestOfAKind)
{
    CRequestScheduler scheduler;
    CGainRequest gain;
    scheduler.Register(&gain);
    gain.QueueAndActivate("!GAINX 10", "!GAINX", "!GAINX");
    gain.QueueAndActivate("!GAINY 5", "!GAINY", "!GAINY");
    // Replaces the waiting "!GAINX 10" in its place instead of joining the end, so X 30 still goes
    // out ahead of Y 5.
    gain.QueueAndActivate("!GAINX 30", "!GAINX", "!GAINX");

    EXPECT_EQ(DrainCommands(scheduler), (std::vector<std::string>{"!GAINX 30", "!GAINY 5"}));
}

TEST(RequestScheduler, ClearResetsOncePerRegistrationAndNumbersRunOn)
{
    CRequestScheduler scheduler;
    CCountingRequest once("?A");
    CCountingRequest twice("?B");
    EXPECT_EQ(scheduler.Register(&once), 1);
    EXPECT_EQ(scheduler.Register(&twice), 2);
    EXPECT_EQ(scheduler.Register(&twice), 3);
    // A null request is refused with -1 and uses up no number: the next registration, after Clear,
    // gets 4.
    EXPECT_EQ(scheduler.Register(nullptr), -1);

    scheduler.DispatchReply("?A ACK");
    scheduler.Tick(1000);
    EXPECT_EQ(twice.replies.size(), 2u);
    EXPECT_EQ(twice.ticks.size(), 2u);

    twice.SetActive(true);
    // Clear walks the registrations, not the distinct requests, so the one registered twice is
    // reset twice. It stays active, but with no registration left the scheduler has nothing to
    // drain.
    scheduler.Clear();
    EXPECT_EQ(once.resets, 1);
    EXPECT_EQ(twice.resets, 2);
    EXPECT_EQ(scheduler.Count(), 0);
    EXPECT_TRUE(DrainCommands(scheduler).empty());
    // Registration does not change active.
    EXPECT_EQ(scheduler.Register(&twice), 4);
    EXPECT_TRUE(twice.active);
}

TEST(RequestScheduler, ClearTellsTheTimerPageOncePerRegistration)
{
    CRequestScheduler scheduler;
    CRecordingTarget page;
    CTimerRequest timer;
    timer.target = &page;
    scheduler.Register(&timer);
    scheduler.Register(&timer);
    scheduler.Clear();
    ASSERT_EQ(page.Count(), 2);
    EXPECT_EQ(page.CountOf(CommandId::TimerReset), 2);
    EXPECT_FALSE(page.deliveries[0].sent);
    // The list is already empty, so a second Clear tells the page nothing more.
    scheduler.Clear();
    EXPECT_EQ(page.Count(), 2);
}

} // namespace

namespace {

// Ticked every other step, as the session ticks: the step counts at which a request sees PollAt.
std::vector<int> PollSteps(CRequestScheduler& scheduler, bool firstTicks, int steps)
{
    CCountingRequest request("?STAT");
    scheduler.Register(&request);
    std::vector<int> polls;
    for (int step = 0; step < steps; ++step) {
        scheduler.AdvanceClock();
        // With firstTicks true the ticks fall on steps 0, 2, 4 and so on; with false on 1, 3, 5.
        if ((step % 2 == 0) == firstTicks) {
            // Emptied so that a value left from an earlier step cannot be counted as this step's
            // poll.
            request.ticks.clear();
            scheduler.Tick();
            if (!request.ticks.empty() && request.ticks.back() == CRequestScheduler::PollAt)
                polls.push_back(step);
        }
    }
    // The request is local to this function; its registration must go before the pointer held by
    // the scheduler outlives it.
    scheduler.Clear();
    return polls;
}

} // namespace

// The scheduler names the step whose tick polls, from every point of its clock and either parity.
TEST(RequestScheduler, StepsToPollNameTheStepWhoseTickPolls)
{
    // Covers each clock position from 0 up to and including the one at PollAt, where the
    // wrap-around matters.
    for (int start = 0; start <= CRequestScheduler::PollAt / CRequestScheduler::ClockStep; ++start) {
        for (const bool nextTicks : {true, false}) {
            CRequestScheduler scheduler;
            for (int i = 0; i < start; ++i)
                scheduler.AdvanceClock();
            // Asked before PollSteps, which moves the same scheduler's clock. Both count from 0,
            // so 0 names the very next step.
            const int named = scheduler.StepsToPoll(nextTicks);
            const std::vector<int> polls = PollSteps(scheduler, nextTicks, 60);
            ASSERT_FALSE(polls.empty()) << start << (nextTicks ? " ticking" : " quiet");
            EXPECT_EQ(named, polls.front()) << "clock at " << start * CRequestScheduler::ClockStep
                                            << (nextTicks ? ", next step ticks" : ", next step quiet");
        }
    }
    CRequestScheduler scheduler;
    scheduler.AdvanceClock();
    scheduler.RestartClock();
    EXPECT_EQ(scheduler.Clock(), 0);
}
