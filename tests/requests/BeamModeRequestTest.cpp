/*
 * Drives the beam mode request through a real scheduler and checks when it resends, which reply
 * lines it accepts and how it is reset. Simulated time goes in through Second(), which ticks the
 * scheduler and returns the commands that came out, while replies go straight to OnReply. The
 * request keeps its progress in retryEnabled, answered and retriesLeft. A reply sets answered, and
 * the following ticks turn that into a finished state, so the tests run Second() between a reply
 * and their checks on retryEnabled.
 */
#include "requests/BeamModeRequest.h"
#include "RecordingTarget.h"
#include "requests/CommandIds.h"
#include "requests/RequestScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BeamModeRequestTest : public testing::Test
{
protected:
    void SetUp() override
    {
        request.target = &page;
        scheduler.Register(&request);
    }

    // One second of the main window's time counter; what the scheduler sends afterwards.
    std::vector<std::string> Second()
    {
        // Eleven ticks, at 0, 100 and so on up to 1000. The queue is drained after the last one,
        // so a test sees which commands a second produced but not at which tick.
        for (int counter = 0; counter <= 1000; counter += 100)
            scheduler.Tick(counter);
        std::vector<std::string> sent;
        std::string command, key, echo;
        bool acknowledge = false;
        while (scheduler.NextCommand(command, key, acknowledge, echo))
            sent.push_back(command);
        return sent;
    }

    // Members are destroyed in reverse order, so the scheduler goes before the request registered
    // with it, and the request before the page its target points to.
    CRecordingTarget page;
    CBeamModeRequest request;
    CRequestScheduler scheduler;
};

const std::vector<std::string> none;
const std::vector<std::string> modul{"!MODUL"};

TEST_F(BeamModeRequestTest, UnansweredCommandIsResentFromTheThirdSecond)
{
    request.Submit("!MODUL");
    EXPECT_EQ(Second(), modul); // the Submit itself
    EXPECT_EQ(Second(), none);
    EXPECT_EQ(Second(), modul);
    EXPECT_EQ(Second(), modul);
    EXPECT_EQ(Second(), modul);
    // The Submit went out in second one and second two was quiet. The resends in seconds three,
    // four and five used up the three retries.
    EXPECT_EQ(request.retriesLeft, 0);

    // An answer that comes after the last retry still counts. The next second then clears
    // answered, switches retryEnabled off and refills retriesLeft to 3.
    request.OnReply("!MODUL ACK");
    EXPECT_TRUE(request.answered);
    EXPECT_EQ(request.lastReply, "!MODUL ACK");
    EXPECT_EQ(page.CountOf(CommandId::NewReply), 1);
    EXPECT_EQ(Second(), none);
    EXPECT_FALSE(request.retryEnabled);
    EXPECT_FALSE(request.answered);
    EXPECT_EQ(request.retriesLeft, 3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Second(), none);
}

// An unrelated line between the answer and the next tick undid the answer: the acknowledged command
// was sent again three ticks later.
TEST_F(BeamModeRequestTest, UnrelatedLineDoesNotUndoAnAnswer)
{
    request.Submit("!FIXED");
    Second();
    request.OnReply("!FIXED ACK");
    request.OnReply("?STAT 1 2 ACK");
    EXPECT_TRUE(request.answered);
    EXPECT_EQ(Second(), none);
    EXPECT_FALSE(request.retryEnabled);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Second(), none);
}

struct BeamReplyCase
{
    const char* line;
    bool answered;
};

// The command text may stand anywhere in the line, as "x!FIXED 1 ACK" shows, but "ACK ?LEV 50"
// fails because its ACK comes before the command.
const BeamReplyCase beamReplyCases[] = {
    {"?LEV 50 ACK", true}, {"?LEV 50", false},   {"ACK ?LEV 50", false},  {"!MODUL ACK", true},
    {"!MODUL ERR", false}, {"!FIXED ACK", true}, {"x!FIXED 1 ACK", true}, {"?LEV ERR !MODUL ACK", true},
};

TEST_F(BeamModeRequestTest, AcknowledgedAnswersAreAccepted)
{
    for (const BeamReplyCase& row : beamReplyCases) {
        SCOPED_TRACE(row.line);
        page.deliveries.clear();
        request.lastReply.clear();
        // Reset by hand, because the rows share one request and an earlier match would otherwise
        // show up in the next row.
        request.answered = false;
        request.OnReply(row.line);
        EXPECT_EQ(request.answered, row.answered);
        EXPECT_EQ(page.CountOf(CommandId::NewReply), row.answered ? 1 : 0);
        EXPECT_EQ(request.lastReply, row.answered ? row.line : "");
    }
}

TEST_F(BeamModeRequestTest, LinesIgnoredWithoutTargetOrAfterAnswer)
{
    request.target = nullptr;
    request.OnReply("?LEV 50 ACK");
    EXPECT_FALSE(request.answered);

    request.target = &page;
    // This is the state a finished request is left in. The target is set again, so the line can be
    // ignored here only because of retryEnabled.
    request.retryEnabled = false;
    request.OnReply("?LEV 50 ACK");
    EXPECT_FALSE(request.answered);
    EXPECT_EQ(page.Count(), 0);
}

// After the first answer the request ignored the "?LEV" it asks again on every new connection.
TEST_F(BeamModeRequestTest, ResetListensForTheNextAnswerAgain)
{
    Second();
    request.OnReply("?LEV L050 M ACK");
    Second();
    ASSERT_FALSE(request.retryEnabled);

    // Clear also resets the requests that were registered, which is what makes this one listen
    // again.
    scheduler.Clear(); // a new connection
    scheduler.Register(&request);
    request.SetActive(true);
    EXPECT_EQ(Second(), std::vector<std::string>{"?LEV"});
    request.OnReply("?LEV L050 F ACK");
    EXPECT_EQ(request.lastReply, "?LEV L050 F ACK");
    EXPECT_EQ(page.CountOf(CommandId::NewReply), 2);
    EXPECT_EQ(Second(), none);
    EXPECT_FALSE(request.retryEnabled);
}

TEST_F(BeamModeRequestTest, SubmitTakesOnlyBeamModeCommands)
{
    request.Submit("!RUN 50");
    EXPECT_FALSE(request.active);
    EXPECT_EQ(request.command, "?LEV");

    // Put the request in a finished state by hand, to show that an accepted Submit starts the
    // retry cycle afresh.
    request.retryEnabled = false;
    request.answered = true;
    request.Submit("!MODUL");
    EXPECT_TRUE(request.active);
    EXPECT_EQ(request.command, "!MODUL");
    EXPECT_TRUE(request.retryEnabled);
    EXPECT_FALSE(request.answered);

    scheduler.Clear();
    EXPECT_EQ(request.command, "?LEV");
}

} // namespace
