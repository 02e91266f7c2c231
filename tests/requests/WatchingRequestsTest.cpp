/*
 * Tests the requests that mostly watch the reply stream for lines of their own kind: errors,
 * remote mode, date and time, timers and the three geometry queries. Each gets reply lines
 * directly or through the scheduler, decides by words in the line, stores the text and notifies
 * its target. They differ in whether a reply is kept without a target and in how many
 * notifications one line can cause. The timer and geometry tests also look into the request's own
 * queue to see which commands replace each other.
 */
#include "RecordingTarget.h"
#include "requests/BeamStopRequest.h"
#include "requests/CommandIds.h"
#include "requests/DateTimeRequest.h"
#include "requests/ErrorRequest.h"
#include "requests/GainRequest.h"
#include "requests/RemoteRequest.h"
#include "requests/RequestScheduler.h"
#include "requests/ScanfailRequest.h"
#include "requests/TimerRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ErrorCase
{
    const char* name;
    const char* line;
    // The request makes three separate tests on a line, in the order answer, lost laser, error
    // output, and notifies for each that matches. Every match overwrites errorText, so the last
    // one wins: "?ERROR 1 EO" matches the first and third, gives 2 notifications and ends with the
    // "Error occured ->" text.
    int notifications;
    const char* errorText;
};

const ErrorCase errorCases[] = {
    {"ErrorAnswer", "?ERROR 0 0 ACK", 1, "?ERROR 0 0 ACK"},
    {"ErrorAnswerFromItsWord", "x ?ERROR 3 ACK", 1, "?ERROR 3 ACK"},
    {"LostLaser", "Connection-Error", 1, "Connection-Error"},
    {"ErrorOutput", "EO 2 17", 1, "Error occured ->EO 2 17"},
    {"AnswerAndOutput", "?ERROR 1 EO", 2, "Error occured ->?ERROR 1 EO"},
    {"AllThree", "?ERROR Connection-Error EO", 3, "Error occured ->?ERROR Connection-Error EO"},
    {"LostLaserAfterAnswer", "?ERROR Connection-Error", 2, "Connection-Error"},
    {"Unrelated", "?STAT 1 ACK", 0, "before"},
};

TEST(ErrorRequest, NotifiesOncePerMatchingTest)
{
    for (const ErrorCase& row : errorCases) {
        SCOPED_TRACE(row.name);
        CRecordingTarget window;
        CErrorRequest request;
        request.target = &window;
        request.errorText = "before";
        request.OnReply(row.line);
        EXPECT_EQ(window.CountOf(CommandId::ErrorText), row.notifications);
        EXPECT_EQ(window.Count(), row.notifications);
        EXPECT_EQ(request.errorText, row.errorText);
        // This request keeps its text in errorText and leaves the common lastReply alone.
        EXPECT_TRUE(request.lastReply.empty());
    }
}

TEST(ErrorRequest, ResetDeactivates)
{
    CErrorRequest request;
    request.SetActive(true);
    request.Reset();
    EXPECT_FALSE(request.active);
}

TEST(RemoteRequest, WatchesBothHandshakeAnswers)
{
    CRecordingTarget window;
    CRemoteRequest request;
    // Dropped altogether, not kept for later: the text stays empty until a line arrives with a
    // target set.
    request.OnReply("/REMOTE+ ACK");
    EXPECT_TRUE(request.remoteText.empty()); // no target yet

    request.target = &window;
    request.OnReply("/REMOTE+ ACK");
    EXPECT_EQ(request.remoteText, "/REMOTE+ ACK");
    request.OnReply("?STAT ACK");
    request.OnReply("/REMOTE- ACK");
    EXPECT_EQ(request.remoteText, "/REMOTE- ACK");
    EXPECT_EQ(window.CountOf(CommandId::RemoteAnswered), 2);
    EXPECT_EQ(window.Count(), 2);
}

TEST(DateTimeRequest, AcceptsAcknowledgedDateAndTimeAnswers)
{
    const struct
    {
        const char* line;
        // Date and time are looked for separately, so a line with both notifies twice. Each needs
        // "ACK" as well, which is why the bare "/DATE" line gives 0.
        int notifications;
    } cases[] = {
        {"DATE 15.12.26 ACK", 1}, {"TIME 10:00:00 ACK", 1}, {"DATE 15.12.26 TIME 10:00:00 ACK", 2},
        {"DATE ERR", 0},          {"/DATE 15 12 26", 0},    {"?STAT ACK", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        CRecordingTarget page;
        CDateTimeRequest request;
        request.target = &page;
        request.OnReply(row.line);
        EXPECT_EQ(page.CountOf(CommandId::NewReply), row.notifications);
        EXPECT_EQ(request.lastReply, row.notifications > 0 ? row.line : "");
    }
    CDateTimeRequest unattached;
    unattached.OnReply("DATE 15.12.26 ACK");
    EXPECT_TRUE(unattached.lastReply.empty());
}

TEST(TimerRequest, EachAnswerReachesThePageBeforeTheNext)
{
    CRecordingTarget page;
    CTimerRequest request;
    request.target = &page;
    std::vector<std::string> seen;
    // Runs inside the notification and copies lastReply at that moment. If the page were told
    // later, after further lines had been dispatched, the copies would repeat a newer line and the
    // comparison with seen would fail.
    page.onSend = [&](int id) {
        if (id == CommandId::NewReply)
            seen.push_back(request.lastReply);
    };
    CRequestScheduler scheduler;
    scheduler.Register(&request);

    const std::vector<std::string> lines = {"?TIMR T0 1 ACK", "?TIMR T1 0 ACK", "/TIMR T2 ACK", "!TIMR 3",
                                            "?LEV 10 ACK",    "?STAT 1 ACK",    "?BL 1 ACK",    ""};
    // Six of the eight lines are taken. Level and status answers count here too, and "!TIMR 3"
    // passes without "ACK"; the "?BL" answer and the empty line do not.
    for (const std::string& line : lines)
        scheduler.DispatchReply(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"?TIMR T0 1 ACK", "?TIMR T1 0 ACK", "/TIMR T2 ACK", "!TIMR 3",
                                              "?LEV 10 ACK", "?STAT 1 ACK"}));
    // Replies must be delivered as sent, unlike the reset notification, which the scheduler's
    // tests expect with this flag false.
    for (const CRecordingTarget::Delivery& d : page.deliveries)
        EXPECT_TRUE(d.sent);

    request.target = nullptr;
    request.OnReply("?TIMR T3 ACK");
    EXPECT_EQ(request.lastReply, "?STAT 1 ACK");
}

TEST(TimerRequest, QueuesTheSevenQueriesAcknowledged)
{
    CTimerRequest request;
    CRequestScheduler scheduler;
    scheduler.Register(&request);
    request.QueueAllTimers();
    EXPECT_TRUE(request.active);

    // Filled beforehand so that a key left unset would show up in the first round.
    std::string command, key = "x", echo;
    bool acknowledge = false;
    for (int entry = 0; entry < 7; ++entry) {
        const std::string query = "?TIMR T" + std::to_string(entry);
        ASSERT_TRUE(scheduler.NextCommand(command, key, acknowledge, echo));
        EXPECT_EQ(command, query);
        EXPECT_EQ(key, query);
        EXPECT_TRUE(acknowledge);
        EXPECT_EQ(echo, query);
    }
    // Fetching the seventh query emptied the queue and ended the activity; the default command
    // does not follow.
    EXPECT_FALSE(request.active);
    EXPECT_FALSE(scheduler.NextCommand(command, key, acknowledge, echo));
}

TEST(TimerRequest, RepeatedRemoteAnswersDoNotPileUpTimerQueries)
{
    // Every remote answer restarts polling; the queries still waiting are replaced, in place, and a
    // timer setting queued meanwhile stays.
    CTimerRequest request;
    request.QueueAllTimers();
    request.QueueAndActivate("/TIMR T3 AY XOF BM H01 M02 S03", "/TIMR T3");
    for (int answer = 0; answer < 10; ++answer)
        request.QueueAllTimers();
    // Eleven calls would add up to 77 queries if they were appended. Each query is keyed by its
    // own text, so seven remain, plus the setting at the end.
    ASSERT_EQ(request.ownQueue.Count(), 8);
    for (int entry = 0; entry < 7; ++entry)
        EXPECT_EQ(request.ownQueue.At(entry).command, "?TIMR T" + std::to_string(entry));
    EXPECT_EQ(request.ownQueue.At(7).command, "/TIMR T3 AY XOF BM H01 M02 S03");
}

TEST(TimerRequest, QueueAndActivateUsesTheRequestsAcknowledgement)
{
    CTimerRequest request;
    // Stored in the request and copied into entries queued afterwards. The second argument below
    // is the echo; the optional third one, left out here, is the key.
    request.SetAcknowledge(true, "/TIMR T3");
    request.QueueAndActivate("/TIMR T3 1 2 3", "/TIMR T3");
    request.QueueAndActivate("/TIMR T3 1 2 4", "/TIMR T3"); // no key: both are sent
    EXPECT_TRUE(request.active);
    ASSERT_EQ(request.ownQueue.Count(), 2);
    EXPECT_TRUE(request.ownQueue.At(0).acknowledge);
    EXPECT_EQ(request.ownQueue.At(0).echo, "/TIMR T3");
    EXPECT_EQ(request.ownQueue.At(1).command, "/TIMR T3 1 2 4");
}

// One row per geometry request, so that the same checks run on all three through their common base
// class.
struct GeometryKind
{
    const char* name;
    // Builds a new request for the row, so no reply or target carries over from an earlier kind.
    std::function<std::unique_ptr<CGeometryRequest>()> make;
    const char* answer;
    const char* otherAnswer; // another geometry page's answer
};

const GeometryKind geometryKinds[] = {
    {"Gain", [] { return std::make_unique<CGainRequest>(); }, "?GAIN 10 20 ACK", "?BL 1 2 3 4 ACK"},
    {"BeamStop", [] { return std::make_unique<CBeamStopRequest>(); }, "?BL 1 2 3 4 ACK", "?WD 1 2 3 4 ACK"},
    {"Scanfail", [] { return std::make_unique<CScanfailRequest>(); }, "?WD 1 2 3 4 ACK", "?GAIN 10 20 ACK"},
};

TEST(GeometryRequests, AcceptAcknowledgedAnswersToTheirQuery)
{
    for (const GeometryKind& kind : geometryKinds) {
        SCOPED_TRACE(kind.name);
        CRecordingTarget page;
        std::unique_ptr<CGeometryRequest> request = kind.make();

        // Stored even without a page; the page reads it when it is attached.
        request->OnReply(kind.answer);
        EXPECT_EQ(request->lastReply, kind.answer);

        request->target = &page;
        request->lastReply.clear();
        // Three lines that must not pass: another page's acknowledged answer, the own query word
        // with "ERR", and "ACK" without a query word. Only the own word together with "ACK" is
        // accepted.
        request->OnReply(kind.otherAnswer);
        request->OnReply(std::string(request->queryWord) + " ERR");
        request->OnReply("ACK");
        EXPECT_EQ(page.Count(), 0);
        EXPECT_TRUE(request->lastReply.empty());

        request->OnReply(kind.answer);
        EXPECT_EQ(request->lastReply, kind.answer);
        EXPECT_EQ(page.CountOf(CommandId::NewReply), 1);
        EXPECT_EQ(page.Count(), 1);
    }
}

TEST(GeometryRequests, QueueAndActivateReplacesByKeyWithOwnAcknowledgement)
{
    CBeamStopRequest request;
    request.QueueAndActivate("!BLL 10", "!BLL", "!BLL");
    request.QueueAndActivate("!BLU 5", "!BLU", "!BLU");
    // Replaces "!BLL 10" at position 0 and leaves "!BLU 5" at position 1, so the count stays 2.
    request.QueueAndActivate("!BLL 12", "!BLL", "!BLL");
    EXPECT_TRUE(request.active);
    ASSERT_EQ(request.ownQueue.Count(), 2);
    EXPECT_EQ(request.ownQueue.At(0).command, "!BLL 12");
    EXPECT_TRUE(request.ownQueue.At(0).acknowledge);

    // Affects what is queued from here on. "!BLS" has a key of its own and is appended at position
    // 2, where the changed flag is read back.
    request.SetAcknowledge(false, "");
    request.QueueAndActivate("!BLS", "", "!BLS");
    EXPECT_FALSE(request.ownQueue.At(2).acknowledge);
}

} // namespace
