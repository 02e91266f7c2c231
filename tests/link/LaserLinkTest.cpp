// The link's protocol rules, stepped deterministically: the remote transport seam records every
// written line at the step it was written, and the test feeds the laser's bytes itself.
#include "link/LaserLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Stands in for the remote connection. Send stores each text as an entry of its own, so a test can
// count writes as well as compare them, and Start joins its arguments with spaces for one
// comparison.
struct RecordingRemote : CRemoteTransport
{
    bool Start(const std::string& station, const std::string& client, int number,
               const std::string& remoteIp) override
    {
        started = station + " " + client + " " + std::to_string(number) + " " + remoteIp;
        return true;
    }
    void Stop() override { ++stops; }
    bool Send(const std::string& text) override
    {
        sent.push_back(text);
        return true;
    }
    std::string started;
    int stops = 0;
    std::vector<std::string> sent;
};

// Answers the address question without a dialog. It notes the addresses it was offered and leaves
// them unchanged, so after a confirmation the link goes on with its own defaults.
struct Prompt : CRemoteAddressPrompt
{
    bool AskAddresses(std::string& clientIp, std::string& remoteIp) override
    {
        ++asked;
        seenClient = clientIp;
        seenRemote = remoteIp;
        return confirm;
    }
    bool confirm = true;
    int asked = 0;
    std::string seenClient, seenRemote;
};

struct Trace : CLogSink
{
    void AddLine(const std::string& text) override { lines.push_back(text); }
    // Counts lines, not occurrences: a line that holds the part twice adds one.
    int CountContaining(const std::string& part) const
    {
        int n = 0;
        for (const std::string& line : lines)
            n += line.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

// Opens the link in remote mode, where reads bring nothing: bytes arrive through Receive alone,
// and time passes one Service call after another. No test here depends on a clock.
class LaserLinkSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The link gets plain pointers to the fixture's members and needs them before Open, which
        // asks the prompt and starts the remote transport.
        link.remote = &remote;
        link.remotePrompt = &prompt;
        link.logWindow = &trace;
        ASSERT_TRUE(link.Open("Remote"));
    }

    // Steps the link; returns the step numbers (0-based) at which a line went out.
    std::vector<int> StepsWithWrites(int steps)
    {
        // Numbering starts at 0 with each call, not with the test. A step that wrote two lines
        // would be listed once, because only the change in size is looked at.
        std::vector<int> writes;
        for (int i = 0; i < steps; ++i) {
            const size_t before = remote.sent.size();
            link.Service();
            if (remote.sent.size() != before)
                writes.push_back(i);
        }
        return writes;
    }

    // Hands bytes straight to the link's line splitter, with no step in between, so nothing is
    // added to the silence or resend countdowns.
    void Receive(const std::string& bytes) { link.Feed(bytes.data(), static_cast<int>(bytes.size())); }

    // Empties the reply queue; a second call returns just what has come since.
    std::vector<std::string> Replies()
    {
        std::vector<std::string> lines;
        std::string line;
        while (link.TakeReply(line))
            lines.push_back(line);
        return lines;
    }

    // Drains the queue through Replies, so lines other than the error are discarded and a later
    // call counts new errors only.
    int ConnectionErrors()
    {
        int n = 0;
        for (const std::string& line : Replies())
            n += line == CLaserLink::ConnectionError;
        return n;
    }

    // The link is declared last and so destroyed first, while the objects it points to still
    // exist.
    RecordingRemote remote;
    Prompt prompt;
    Trace trace;
    CLaserLink link;
};

} // namespace

TEST(LaserLinkChecksum, FramesTheWayTheLaserChecks)
{
    EXPECT_EQ(CLaserLink::AddChecksum("?STAT"), std::string("?STAT ^"));
    // An empty line stays empty: it gets neither the space nor a checksum character.
    EXPECT_EQ(CLaserLink::AddChecksum(""), "");
    for (const std::string line : {"?STAT", "!LEV 50", "/TIMR T3 1 2 3", "?CHK", "!VW"}) {
        const std::string framed = CLaserLink::AddChecksum(line);
        // The rule checked is that the sum of byte plus one, over the whole framed line, is a
        // multiple of 256. The bytes are taken as unsigned so that a checksum character above 127
        // does not count as negative.
        unsigned sum = 0;
        for (unsigned char byte : framed)
            sum += byte + 1u;
        // '!', 'V', 'W' and the space sum to 238, plus 4 for the four bytes gives 242. The missing
        // 14 would need the character 13, which is the carriage return.
        if (line == "!VW") {
            // Its checksum computes to 13, which would end the line early: 14 goes instead.
            EXPECT_EQ(framed.back(), '\x0e');
        } else {
            EXPECT_EQ(sum % 256u, 0u) << line;
        }
        // The receiver ends a line at the first carriage return, so a framed line must not hold
        // one of its own.
        EXPECT_EQ(framed.find('\r'), std::string::npos) << line;
    }
}

TEST_F(LaserLinkSteps, ResendsAtCountdownFiftyToTenThenRestartsTheCycle)
{
    link.QueueCommand("?BL", "", true, "?BL");
    // Sent at step 0; resent when the countdown reaches 50, 40, 30, 20, 10; at 0 it restarts at 60
    // without a write, so the next cycle resends from step 70.
    EXPECT_EQ(StepsWithWrites(75), (std::vector<int>{0, 10, 20, 30, 40, 50, 70}));
    for (const std::string& line : remote.sent)
        EXPECT_EQ(line, "?BL\r");
    // Of the 75 steps the first one writes the line; the other 74 find it still unacknowledged and
    // trace that.
    EXPECT_EQ(trace.CountContaining("Ackfaild minus"), 74);
    // These are the writes at steps 10 to 50 and the one at step 70.
    EXPECT_EQ(link.resendsWritten, 6) << "the first write is no resend";
}

TEST_F(LaserLinkSteps, AcknowledgementMustCarryTheEchoUntilAResend)
{
    link.QueueCommand("?BL", "", true, "?BL");
    // This second command stays queued while the first waits for its acknowledgement; it goes out
    // in the step after "?BL" is answered.
    link.QueueCommand("?GAIN", "", false, "");
    link.Service();
    Receive("?GAIN 1 2 ACK\r");
    EXPECT_TRUE(link.awaitingAck) << "an ACK for another command does not end the wait";
    Receive("?BL 1 2 3 4 ACK\r");
    EXPECT_FALSE(link.awaitingAck);

    link.QueueCommand("?WD", "", true, "?WD");
    StepsWithWrites(12); // ?GAIN, then ?WD, then its first resend ten steps later
    // Step 0 sent ?GAIN, step 1 sent ?WD, and step 11 repeated it, hence the twelve steps.
    ASSERT_EQ(remote.sent.back(), "?WD\r");
    EXPECT_TRUE(link.awaitingAck);
    // The resend clears the expected echo, which is why the bare "ACK" below is enough, while
    // before a resend an answer without the echo is passed over.
    EXPECT_EQ(link.currentEcho, "") << "after a resend any acknowledgement answers";
    Receive("ACK\r");
    EXPECT_FALSE(link.awaitingAck);
}

TEST_F(LaserLinkSteps, RefusedChecksumQueryEndsTheWaitWithoutCountingAsRefusal)
{
    // A laser that expects checksums answers the unframed "?CHK" with a bare "ERR".
    link.QueueCommand("?CHK", "", true, "?CHK");
    link.Service();
    Receive("ERR\r");
    EXPECT_TRUE(link.awaitingAck) << "the bare ERR lacks the echo";
    // The tenth step after the write resends the query and drops the echo condition, so the next
    // bare "ERR" counts as its answer.
    StepsWithWrites(10);
    EXPECT_EQ(remote.sent.size(), 2u);
    Receive("ERR\r");
    // Here the refusal ends the wait, whereas the refused commands of the next test go on waiting.
    EXPECT_FALSE(link.awaitingAck);
    // The countdown still stands at its starting value: neither the ignored "ERR" nor the one that
    // ended the wait took anything off it.
    EXPECT_EQ(link.errorCountdown, CLaserLink::RefusalsBeforeFirstAck);
}

TEST_F(LaserLinkSteps, RefusalsGiveOneConnectionErrorAfterFiveOrSixtyBeforeTheFirstAck)
{
    link.QueueCommand("?STAT", "", true, "?STAT");
    link.Service();
    // Refusals are counted as the lines come in, without a step between them, so the silence rule
    // cannot be the source of the error. The 59 here and the one below make sixty.
    for (int i = 0; i < 59; ++i)
        Receive("?STAT ERR\r");
    EXPECT_EQ(ConnectionErrors(), 0);
    Receive("?STAT ERR\r");
    EXPECT_EQ(ConnectionErrors(), 1);

    // The first acknowledgement lowers the limit: from here on five refusals in a row are enough.
    Receive("?STAT ACK\r");
    link.QueueCommand("?LEV", "", true, "?LEV");
    link.Service();
    // Four refusals stay below the limit of five, and the fifth raises the error.
    for (int i = 0; i < 4; ++i)
        Receive("?LEV ERR\r");
    EXPECT_EQ(ConnectionErrors(), 0);
    Receive("?LEV ERR\r");
    EXPECT_EQ(ConnectionErrors(), 1);
    EXPECT_TRUE(link.awaitingAck) << "refusals do not end the wait";
}

TEST_F(LaserLinkSteps, SilenceGivesOneConnectionErrorPerSixtySteps)
{
    // In remote mode every read fails, so each step is a step without data.
    StepsWithWrites(59);
    EXPECT_EQ(ConnectionErrors(), 0);
    // Step 60 brings the countdown to its end. The report restarts it, so the following sixty
    // steps give exactly one more.
    StepsWithWrites(1);
    EXPECT_EQ(ConnectionErrors(), 1);
    StepsWithWrites(60);
    EXPECT_EQ(ConnectionErrors(), 1);

    StepsWithWrites(59);
    // A single byte without a line end is enough. The 59 steps before it and the 59 after it would
    // otherwise pass the limit of sixty.
    Receive("x");
    StepsWithWrites(59);
    EXPECT_EQ(ConnectionErrors(), 0) << "any byte restarts the silence count";
}

TEST_F(LaserLinkSteps, ResendRepeatsTheLineExactlyAsFirstSent)
{
    link.QueueCommand("?STAT", "", true, "?STAT");
    link.Service();
    // Checksums are switched on between the first write and its repetition. The repetition goes
    // out unframed, so the mode is applied when a line is first sent and not again on a resend.
    link.checksumMode = true;
    StepsWithWrites(10);
    EXPECT_EQ(remote.sent.back(), "?STAT\r");
    // A bare acknowledgement suffices after the resend. It frees the link for the next command,
    // which is then framed.
    Receive("ACK\r");
    link.QueueCommand("?STAT", "", false, "");
    link.Service();
    EXPECT_EQ(remote.sent.back(), "?STAT ^\r");
}

TEST_F(LaserLinkSteps, SplitsLinesAndMergesOnlyIdenticalReplies)
{
    // "AB" is complete, the second carriage return ends an empty line that is not queued, and "C"
    // stays in rxBuffer for the bytes to come.
    Receive("AB\r\rC");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"AB"}));
    link.ResetQueues();
    EXPECT_EQ(link.rxBuffer, "C") << "a partial line survives ResetQueues";
    // The kept "C" becomes the start of this line, which gives "CD" and the line feed.
    Receive("D\n\r");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"CD\n"})) << "line feeds belong to the line";

    Receive("?STAT 1 2\r?STAT 1 2\r");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"?STAT 1 2"})) << "identical lines are kept once";
}

TEST_F(LaserLinkSteps, ShortLineContainedInAWaitingReplyDoesNotReplaceIt)
{
    // "ACK" occurs inside the waiting reply, just as "1" occurs inside "?STAT 1 2 3" below.
    // Merging must compare whole lines, or one of the two replies would be lost.
    Receive("?BL 10 20 30 40 ACK\rACK\r");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"?BL 10 20 30 40 ACK", "ACK"}));
    Receive("?STAT 1 2 3\r1\r");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"?STAT 1 2 3", "1"}));
}

TEST_F(LaserLinkSteps, OverlongLineIsDroppedAndReceptionGoesOn)
{
    // The "ACK" is the tail of the overlong line, and the whole line is thrown away up to its
    // carriage return. Queued on its own, that tail could pass for an acknowledgement.
    Receive(std::string(CLaserLink::MaxLineLength + 100, 'x') + "ACK\rNEXT\r");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"NEXT"}));
    EXPECT_EQ(trace.CountContaining("dropped"), 1);
    // The buffer stays within twice the line limit, so a stream of noise without line ends cannot
    // make it grow further.
    EXPECT_LE(link.rxBuffer.capacity(), 2 * CLaserLink::MaxLineLength);
}

TEST_F(LaserLinkSteps, ReplyQueueIsBoundedDroppingTheOldest)
{
    for (size_t i = 0; i < CLaserLink::MaxReplies + 5; ++i)
        Receive("line " + std::to_string(i) + "\r");
    const std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), CLaserLink::MaxReplies);
    EXPECT_EQ(replies.front(), "line 5");
    // The first drop is traced at once with a count of 1. The other four add no trace line here,
    // because no step has passed since.
    EXPECT_EQ(trace.CountContaining("Reply queue full: 1 oldest line(s) dropped!"), 1);
}

// A chatty line overflows the queue with every line: the trace says so once a second, with the count.
TEST_F(LaserLinkSteps, ReplyQueueDropsAreSummarisedOnceASecond)
{
    // Fills the queue exactly to its limit without a drop, so the first noise line below causes
    // the first one.
    for (size_t i = 0; i < CLaserLink::MaxReplies; ++i)
        Receive("line " + std::to_string(i) + "\r");
    for (int step = 0; step < 3 * CLaserLink::DropReportSteps; ++step) {
        // The step number and the counter make each text different; identical lines would be
        // merged and would not overflow the queue.
        for (int i = 0; i < 10; ++i)
            Receive("noise " + std::to_string(step) + " " + std::to_string(i) + "\r");
        link.Service();
    }
    EXPECT_EQ(trace.CountContaining("Reply queue full"), 4) << "at once, then after each second";
    // One drop of the first second was already told at once, so that second's summary stays below
    // 200. The two full seconds after it give the two lines with 200.
    EXPECT_EQ(trace.CountContaining("Reply queue full: 200 oldest line(s) dropped!"), 2);
    EXPECT_EQ(trace.CountContaining("Reply queue full: 1 oldest line(s) dropped!"), 1);
}

TEST_F(LaserLinkSteps, FullReplyQueueNeverDropsTheConnectionError)
{
    StepsWithWrites(CLaserLink::WaitSteps); // silence: the report of a lost laser comes first
    for (size_t i = 0; i < CLaserLink::MaxReplies + 5; ++i)
        Receive("line " + std::to_string(i) + "\r");
    const std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), CLaserLink::MaxReplies);
    EXPECT_EQ(replies.front(), CLaserLink::ConnectionError);
    EXPECT_EQ(replies[1], "line 6");
}

TEST_F(LaserLinkSteps, SendQueueIsBoundedDroppingTheOldest)
{
    // No step runs here, so nothing leaves the queue by being sent. The last three commands push
    // out the first three.
    for (size_t i = 0; i < CLaserLink::MaxCommands + 3; ++i)
        link.QueueCommand("!CMD " + std::to_string(i), "", false, "");
    ASSERT_EQ(link.sendQueue.Count(), static_cast<int>(CLaserLink::MaxCommands));
    EXPECT_EQ(link.sendQueue.At(0).command, "!CMD 3");
    // Each dropped command gets its own trace line, unlike dropped replies, which are gathered
    // into a summary.
    EXPECT_EQ(trace.CountContaining("Send queue full: 1 oldest command(s) dropped!"), 3);
}

TEST_F(LaserLinkSteps, TraceLinesOfTheTransmitter)
{
    // With nothing queued the step still leaves a trace line saying that it found no command.
    link.Service();
    EXPECT_EQ(trace.lines.back(), "GetFromHead() failed");
    link.QueueCommand("?CHK", "", true, "?CHK");
    link.Service();
    ASSERT_GE(trace.lines.size(), 2u);
    // A send traces two lines, first the taking from the queue and then the text as sent, carriage
    // return included. Counting from the back leaves earlier trace lines out of the comparison.
    EXPECT_EQ(trace.lines[trace.lines.size() - 2], "GetFromHead()");
    EXPECT_EQ(trace.lines.back(), "Sending:?CHK\r(?CHK)!");
}

TEST_F(LaserLinkSteps, OpenAndCloseRules)
{
    // SetUp's Open has already started the transport, with the addresses the prompt was offered
    // and left unchanged.
    EXPECT_EQ(remote.started, "Kelb 127.0.0.1 1000 127.0.0.1");
    EXPECT_EQ(prompt.seenClient, "127.0.0.1");
    // The name is not looked at while the link is open: it stays in remote mode and the prompt is
    // not shown a second time.
    EXPECT_TRUE(link.Open("COM99")) << "open while open returns true";
    EXPECT_TRUE(link.remoteMode);
    EXPECT_EQ(prompt.asked, 1);

    // Sets up state that must not leak into the next connection: checksum mode and a command still
    // waiting for its answer. Close resets both, leaves remote mode and stops the transport once.
    link.checksumMode = true;
    link.QueueCommand("?STAT", "", true, "?STAT");
    link.Service();
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.checksumMode);
    EXPECT_FALSE(link.awaitingAck);
    EXPECT_EQ(remote.stops, 1);
    EXPECT_FALSE(link.remoteMode);
}

TEST(LaserLinkRemote, CancelledOrMissingStationLeavesTheLinkClosed)
{
    CLaserLink unwired;
    EXPECT_FALSE(unwired.Open("Remote")) << "without a remote transport Remote is like an unknown port";

    RecordingRemote remote;
    Prompt prompt;
    prompt.confirm = false;
    CLaserLink link;
    link.remote = &remote;
    link.remotePrompt = &prompt;
    EXPECT_FALSE(link.Open("Remote"));
    // The prompt comes before Start, so a cancelled dialog leaves the transport untouched.
    EXPECT_TRUE(remote.started.empty());
    EXPECT_FALSE(link.Open("no-such-port-here"));
    EXPECT_EQ(prompt.asked, 1) << "a serial name never shows the dialog";
}

TEST_F(LaserLinkSteps, AcknowledgementIsAWordOfItsOwn)
{
    link.QueueCommand("?STAT", "", true, "?STAT");
    link.Service();
    // All three carry the expected echo, so the word rule alone decides: "ACK" or "ERR" with a
    // letter right beside it is neither an acknowledgement nor a refusal.
    for (const char* notAnAnswer : {"?STAT NACK\r", "?STAT ACKNOWLEDGED\r", "?STAT NERR\r"}) {
        Receive(notAnAnswer);
        EXPECT_TRUE(link.awaitingAck) << notAnAnswer;
    }
    EXPECT_EQ(link.errorCountdown, CLaserLink::RefusalsBeforeFirstAck) << "NERR is no refusal";
    Receive("?STAT 1 ACK\r");
    EXPECT_FALSE(link.awaitingAck);
}

// A laser that answers every line with something other than "ACK" or "ERR" keeps the silence limit
// away: a whole acknowledgement wait without an answer counts as a lost laser all the same.
TEST_F(LaserLinkSteps, AWholeWaitWithoutAcknowledgementIsALostLaser)
{
    link.QueueCommand("?STAT", "", true, "?STAT");
    // Step 0 writes the command and the WaitSteps steps after it make up the whole wait. A line
    // arrives in each step, so the silence countdown keeps restarting and the error must come from
    // the wait itself.
    for (int step = 0; step <= CLaserLink::WaitSteps; ++step) {
        link.Service();
        Receive("?STAT NAK\r");
    }
    std::vector<std::string> replies = Replies();
    EXPECT_EQ(std::count(replies.begin(), replies.end(), CLaserLink::ConnectionError), 1);
}

TEST_F(LaserLinkSteps, UnfinishedLineDoesNotSurviveACloseOrAnOpen)
{
    Receive("OLD-PARTIAL-FROM-PTY");
    link.Close();
    ASSERT_TRUE(link.Open("Remote"));
    Receive("?LEV L000 M ACK\r");
    Receive("?CHK- A");
    // At this point a complete "?LEV" reply is waiting in the queue and "?CHK- A" is half
    // received. The single line expected at the end shows that closing and opening discards both.
    link.CloseIfOpen();
    ASSERT_TRUE(link.Open("Remote"));
    Receive("?CHK- ACK\r");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"?CHK- ACK"}));
}

// Steps counted while the owner slept write nothing; the resend that fell due among them goes out
// once, at the next live step, and the next one a whole interval after it.
TEST_F(LaserLinkSteps, CountedStepsOweOneResendAndNeverRaiseSilenceThemselves)
{
    link.QueueCommand("?BL", "", true, "?BL");
    ASSERT_EQ(StepsWithWrites(1), (std::vector<int>{0}));
    // Three whole cycles pass without a live step. Several resends fall due in that time, yet just
    // one is owed afterwards.
    for (int step = 0; step < 3 * CLaserLink::WaitSteps; ++step)
        link.CountStep();
    EXPECT_EQ(remote.sent.size(), 1u) << "nothing written in counted steps";
    EXPECT_EQ(link.resendsWritten, 0) << "a resend owed is not counted until it is written";
    EXPECT_EQ(ConnectionErrors(), 0) << "the live step judges silence";
    // The owed resend goes out in the first live step, and the interval starts anew from there.
    // The second write therefore comes ResendSteps later.
    EXPECT_EQ(StepsWithWrites(CLaserLink::ResendSteps + 1), (std::vector<int>{0, CLaserLink::ResendSteps}));
    EXPECT_EQ(ConnectionErrors(), 1) << "silent since the line went out: one loss, at the live step";
    EXPECT_EQ(link.resendsWritten, 2);
}

namespace {

// Turns each report into one text, "ticket fate", followed by a colon and the answer if there was
// one. A single list comparison then checks order, number and content together.
struct FateLog : CTicketSink
{
    void OnTicketFate(long ticket, CommandFate fate, const std::string& answer) override
    {
        fates.push_back(std::to_string(ticket) + " " + CommandFateText(fate) +
                        (answer.empty() ? "" : ": " + answer));
    }
    std::vector<std::string> fates;
};

} // namespace

// Each ticketed line is told once what the laser made of it, whether or not it waits for the answer.
TEST_F(LaserLinkSteps, TicketedLinesAreToldTheirAnswer)
{
    FateLog log;
    link.SetTicketSink(&log);
    // The last argument is the ticket by which the sink is told. The four lines end in different
    // ways: two acknowledged, one refused and one still queued at the reset.
    link.QueueCommand("!LEV 40", "!LEV", true, "!LEV", 1);
    link.QueueRawLine("?LEV", 2);
    link.QueueCommand("!BLL 9", "!BLL", true, "!BLL", 3);
    link.QueueCommand("!BLR 9", "", true, "!BLR", 4);
    link.Service(); // the raw line goes first and is not waited for
    link.Service();
    // Ticket 2 went out first and its answer comes first. Both answers arrive in one piece and are
    // still assigned by their echo.
    Receive("?LEV L040 M ACK\r!LEV 40 ACK\r");
    // Ticket 1 has been answered, so this step sends the "!BLL" line, ticket 3.
    link.Service();
    Receive("!BLL ERR\r");
    // Ticket 4 is still queued behind the refused line, so the reset reports it as not sent rather
    // than unanswered.
    link.ResetQueues();
    EXPECT_EQ(log.fates,
              (std::vector<std::string>{"2 acknowledged: ?LEV L040 M ACK", "1 acknowledged: !LEV 40 ACK",
                                        "3 refused: !BLL ERR", "4 not sent"}));
}

TEST_F(LaserLinkSteps, TicketedLineWithoutAnswerIsUnansweredAtTheSilenceLimitOrTheReset)
{
    FateLog log;
    link.SetTicketSink(&log);
    link.QueueRawLine("!SLEEP", 1);
    link.QueueCommand("?BL", "", true, "?BL", 2);
    // The raw line goes out in the first step and "?BL" in the second, so both are on their way
    // before the silence begins.
    StepsWithWrites(2);
    // The silence limit settles the raw line, ticket 1. Ticket 2 is still open then and is told
    // when Close ends its wait.
    StepsWithWrites(CLaserLink::WaitSteps);
    EXPECT_EQ(log.fates, (std::vector<std::string>{"1 unanswered"}));
    link.Close();
    EXPECT_EQ(log.fates, (std::vector<std::string>{"1 unanswered", "2 unanswered"}));
}

TEST_F(LaserLinkSteps, EchoIsMatchedAsAWholeCommand)
{
    link.QueueCommand("!LEV 3", "!LEV", true, "!LEV 3");
    link.Service();
    // "!LEV 3" is the beginning of this line, but the character after it is a digit, so the echo
    // belongs to another command.
    Receive("!LEV 30 ACK\r");
    EXPECT_TRUE(link.awaitingAck) << "the answer to another level";
    Receive("!LEV 3 ACK\r");
    EXPECT_FALSE(link.awaitingAck);
}

// The link tells its owner which step resends: at every point of the wait (live steps, counted steps,
// a resend owed), the next write comes exactly at the step it named.
TEST_F(LaserLinkSteps, StepsToResendNameTheStepThatWrites)
{
    EXPECT_EQ(link.StepsToResend(), -1) << "nothing awaits an acknowledgement";
    link.QueueCommand("?BL", "", true, "?BL");
    ASSERT_EQ(StepsWithWrites(1), (std::vector<int>{0}));
    // The counts are steps after the first write. After 45 live steps the resend at step 50 is
    // four steps on, so 4 is named. After 52 the cycle has restarted without a write and step 70
    // is next, which gives 17.
    const struct
    {
        const char* name;
        int liveSteps;
        int countedSteps;
    } cases[] = {
        {"just written", 0, 0},
        {"between resends", 3, 0},
        {"at the end of the first cycle", 45, 0},
        {"over the restart at 0", 52, 0},
        {"after counted steps", 2, 4},
        {"a resend owed by counted steps", 1, CLaserLink::ResendSteps + 2},
    };
    for (const auto& c : cases) {
        // Drops the wait left by the previous case, so that the new command is written in the very
        // next step and the counting starts alike.
        link.ResetQueues();
        link.QueueCommand("?BL", "", true, "?BL");
        ASSERT_EQ(StepsWithWrites(1), (std::vector<int>{0})) << c.name;
        StepsWithWrites(c.liveSteps);
        for (int i = 0; i < c.countedSteps; ++i)
            link.CountStep();
        // The number is counted from 0: 0 means that the next Service call writes, as in the case
        // with a resend owed.
        const int named = link.StepsToResend();
        ASSERT_GE(named, 0) << c.name;
        // One step more than named is needed to reach the write. Comparing the first entry also
        // shows that no step before it wrote.
        const std::vector<int> writes = StepsWithWrites(named + 1);
        ASSERT_FALSE(writes.empty()) << c.name;
        EXPECT_EQ(writes.front(), named) << c.name;
    }
    Receive("?BL L0 R0 U0 O0 ACK\r");
    EXPECT_EQ(link.StepsToResend(), -1) << "acknowledged";
}

// The silence check falls at the step the link names, counted while a written line is unanswered.
TEST_F(LaserLinkSteps, StepsToSilenceCheckNameTheStepThatReportsTheLoss)
{
    // This command does not wait for an acknowledgement, so no resend interferes and the silence
    // rule is the one source of the error.
    link.QueueCommand("?STAT", "", false, "?STAT");
    StepsWithWrites(5);
    // The value is the number of steps that pass before the one that reports, so the loop runs
    // that many and the single call after it must raise the error.
    const int named = link.StepsToSilenceCheck();
    for (int i = 0; i < named; ++i)
        link.Service();
    EXPECT_EQ(ConnectionErrors(), 0) << "not before the step named";
    link.Service();
    EXPECT_EQ(ConnectionErrors(), 1);
}
