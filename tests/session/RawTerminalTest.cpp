// The raw terminal against the simulated laser on a pseudo-terminal (or a bare pseudo-terminal the test
// writes into), under a clock the test moves in jumps, and taking the port over from a session in
// Terminal mode.
#include "session/RawTerminal.h"

#include "audit/AuditTrail.h"
#include "session/LaserSession.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// What a terminal told.
class CTold : public CRawTerminalObserver
{
public:
    explicit CTold(const CRawTerminal& terminal) : terminal(terminal) {}
    void OnTerminalLine(const TerminalLine& line) override { lines.push_back(line); }
    void OnTerminalEvent(TerminalEvent event, const std::string& text) override
    {
        events.push_back(event);
        reasons.push_back(text);
        // Runs inside the event itself, so a test can look at the session and the laser at the
        // very moment the port opens, not after later steps have changed them.
        if (event == TerminalEvent::Opened && opened)
            opened();
    }
    void OnLineAnswered(const CCommandAnswer& answer) override { answers.push_back(answer); }
    // Typed lines and notes are left out, so an empty result means that nothing was shown as
    // coming from the laser.
    std::vector<std::string> Received() const
    {
        std::vector<std::string> received;
        for (const TerminalLine& line : lines) {
            if (line.kind == TerminalLine::Kind::Received)
                received.push_back(line.text);
        }
        return received;
    }
    int Count(TerminalEvent event) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    const CRawTerminal& terminal;
    std::vector<TerminalLine> lines;
    std::vector<TerminalEvent> events;
    std::vector<std::string> reasons;
    std::vector<CCommandAnswer> answers;
    std::function<void()> opened;
};

// The bytes a session wrote, from its trace.
class CWritten : public CLogSink
{
public:
    void AddLine(const std::string& text) override
    {
        // Only text that starts with "Sending:" and holds a carriage return counts. The prefix is
        // 8 characters, and the return itself is a byte sent: in "Sending:?LEV\r" the return is at
        // index 12, so 12 + 1 - 8 gives the 5 bytes of "?LEV\r".
        const size_t end = text.find('\r');
        if (text.rfind("Sending:", 0) == 0 && end != std::string::npos)
            bytes += static_cast<long long>(end + 1 - 8);
    }
    long long bytes = 0;
};

// Time exists only as nowMs, which the tests hand to Advance, so no step happens unless a test
// asks for it. Real waiting is limited to bytes crossing the pseudo-terminal.
class RawTerminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test starts without a
        // working laser.
        ASSERT_TRUE(laser.ok);
        terminal.AddObserver(&told);
        // The session's trace is the only count here of what it wrote; Settle needs it to know how
        // much the laser should have received.
        session.SetLog(&sessionWritten);
    }
    // The observer is destroyed before the terminal, being declared after it, so it has to be
    // taken off first or the terminal would keep a dangling pointer.
    void TearDown() override { terminal.RemoveObserver(&told); }

    // The clock jumps to the terminal's next due time (the session's too, when one runs), and the laser
    // has read and answered before the next call.
    void RunUntil(const std::function<bool()>& condition, long long maxMs = 10000)
    {
        // The limit is in clock milliseconds, not real ones. Running out of it is no failure here,
        // so the caller has to check the condition afterwards.
        const long long end = nowMs + maxMs;
        while (!condition() && nowMs < end) {
            long long due = terminal.NextDueMs();
            if (withSession) {
                const long long sessionDue = session.NextDueMs();
                // A negative time means nothing is due, so it must not win as the smaller one:
                // with the terminal at -1 and the session at 40, the result is 40.
                if (sessionDue >= 0 && (due < 0 || sessionDue < due))
                    due = sessionDue;
            }
            // The clock has to move on every round or the loop would never reach its end. At 5000,
            // a due time of 5100 jumps to 5100, one of 5000 still moves to 5001, and none at all
            // moves on by one step.
            nowMs = due < 0 ? nowMs + CRawTerminal::StepMs : std::max(due, nowMs + 1);
            // The session goes first, so a port it lets go at this time can already be found free
            // by the terminal in the same round.
            if (withSession)
                session.Advance(nowMs);
            terminal.Advance(nowMs);
            Settle();
        }
    }

    // Everything written has reached the laser and it has answered.
    void Settle()
    {
        // The laser counts one stream whoever wrote it, so the bytes of the terminal and of the
        // session are added together. The wait gives up after half a second of real time and its
        // result is not checked.
        const long long written = terminal.Link().bytesWritten + sessionWritten.bytes;
        WaitUntil([&] { return laser.ReceivedCount() >= written && laser.port.IsQuiet(); },
                  std::chrono::milliseconds(500));
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // laser's port outlasts the session and the terminal, and the log sink outlasts the session
    // that writes to it.
    CRecordedLaser laser;
    CWritten sessionWritten;
    CLaserSession session;
    // While false, RunUntil leaves the session alone and only the terminal's due times move the
    // clock.
    bool withSession = false;
    CRawTerminal terminal;
    CTold told{terminal};
    long long nowMs = 0;
};

} // namespace

TEST_F(RawTerminal, TypedLineGoesOutAsTypedAtTheNextStepAndTheLasersAnswerIsToldWithIt)
{
    ASSERT_TRUE(terminal.Open(laser.port.SlavePath()));
    EXPECT_EQ(told.Count(TerminalEvent::Opened), 1);
    const struct
    {
        const char* line;
        CommandFate fate;
        const char* answer; // the answer begins so
    } cases[] = {
        {"?STAT", CommandFate::Acknowledged, "?STAT MDOF"},
        {"?LEV", CommandFate::Acknowledged, "?LEV L000"},
        {"?NOSUCH 5", CommandFate::Refused, "?NOSUCH ERR"},
    };
    for (const auto& c : cases) {
        const size_t before = told.answers.size();
        // Taken before Send, so the check below shows that Send only queues the line; the bytes
        // leave in a later Advance, within RunUntil.
        const long long written = terminal.Link().bytesWritten;
        const CommandTicket ticket = terminal.Send(c.line);
        ASSERT_NE(ticket, 0) << c.line;
        EXPECT_EQ(terminal.Link().bytesWritten, written) << c.line << ": written only at a step";
        EXPECT_EQ(told.lines.back().kind, TerminalLine::Kind::Typed) << c.line;
        RunUntil([&] { return told.answers.size() > before; });
        // Exactly one more answer: a second one for the same line would fail here.
        ASSERT_EQ(told.answers.size(), before + 1) << c.line;
        const CCommandAnswer& answer = told.answers.back();
        EXPECT_EQ(answer.ticket, ticket) << c.line;
        EXPECT_EQ(answer.fate, c.fate) << c.line;
        EXPECT_EQ(answer.line, c.line);
        EXPECT_EQ(answer.answer.rfind(c.answer, 0), 0u) << c.line << ": " << answer.answer;
        ASSERT_FALSE(told.Received().empty()) << c.line;
        EXPECT_EQ(told.Received().back(), answer.answer) << "the answer is in the transcript";
    }
    EXPECT_EQ(laser.Received(), "?STAT\r?LEV\r?NOSUCH 5\r") << "no checksum, nothing else";
}

// Missed steps only count: a call long after the last writes one line, not every line that fell due.
TEST_F(RawTerminal, ALateCallWritesOneLineAndNoBurst)
{
    ASSERT_TRUE(terminal.Open(laser.port.SlavePath()));
    // Uses up the first step while nothing is queued, so both lines typed next have to wait for a
    // later one.
    terminal.Advance(0);
    terminal.Send("?STAT");
    terminal.Send("?LEV");
    terminal.Advance(5000);
    ASSERT_TRUE(WaitUntil([&] { return laser.port.IsQuiet() && laser.ReceivedCount() > 0; }));
    EXPECT_EQ(laser.Received(), "?STAT\r");
    // One step after the late call, so the steps missed between 0 and 5000 are not made up for.
    EXPECT_EQ(terminal.NextDueMs(), 5100);
    terminal.Advance(5050);
    EXPECT_EQ(laser.Received(), "?STAT\r") << "no step due yet";
    terminal.Advance(5100);
    // "?STAT\r" is 6 bytes, so a count above 6 means that the second line is arriving.
    ASSERT_TRUE(WaitUntil([&] { return laser.ReceivedCount() > 6; }));
    EXPECT_EQ(laser.Received(), "?STAT\r?LEV\r");
}

TEST_F(RawTerminal, DueTimeAndDescriptorFollowThePort)
{
    EXPECT_EQ(terminal.NextDueMs(), -1) << "closed: nothing to do";
    EXPECT_EQ(terminal.WaitDescriptor(), -1);
    EXPECT_EQ(terminal.Send("?STAT"), 0) << "nothing is taken while closed";
    // Even a closed terminal takes note of the time, which is why the first step after Open is due
    // at 1000 and not at 0.
    terminal.Advance(1000);
    ASSERT_TRUE(terminal.Open(laser.port.SlavePath()));
    EXPECT_EQ(terminal.NextDueMs(), 1000) << "the first step at once";
    EXPECT_GE(terminal.WaitDescriptor(), 0);
    terminal.Advance(1000);
    EXPECT_EQ(terminal.NextDueMs(), 1000 + CRawTerminal::StepMs);
    terminal.Close();
    EXPECT_EQ(terminal.NextDueMs(), -1);
    EXPECT_EQ(terminal.WaitDescriptor(), -1);
    EXPECT_TRUE(terminal.HasLetGo());
}

// An unplugged adapter went on counting as open, and lines typed went into a dead line.
TEST_F(RawTerminal, HungUpPortIsClosedAndToldOnce)
{
    ASSERT_TRUE(terminal.Open(laser.port.SlavePath()));
    laser.port.Stop(); // the far end goes away: the line hangs up
    // Stops as soon as the terminal finds the loss by itself; the bound of ten steps keeps a
    // missed hang-up from looping forever.
    for (int step = 0; step < 10 && terminal.IsOpen(); ++step)
        terminal.Advance(step * CRawTerminal::StepMs);
    EXPECT_FALSE(terminal.IsOpen());
    EXPECT_EQ(told.Count(TerminalEvent::Lost), 1);
    EXPECT_FALSE(terminal.FailureReason().empty());
    EXPECT_EQ(terminal.Send("?STAT"), 0);
    EXPECT_TRUE(told.Received().empty()) << "the link's own silence report is not shown";
}

TEST_F(RawTerminal, TranscriptHasTimesMarksAndControlBytesAsHex)
{
    CPtyPair peer;
    ASSERT_TRUE(peer.IsValid());
    ASSERT_TRUE(terminal.Open(peer.SlavePath()));
    terminal.Send("?X");
    terminal.Advance(0);
    EXPECT_EQ(peer.ReadFor(std::chrono::seconds(2), "\r"), "?X\r");
    // The length is given because the zero byte would otherwise end the string after "A". The
    // literal is split because "\x1b" followed directly by "C" would be read as one longer hex
    // escape.
    const std::string line("A\0B\x1b"
                           "C\tD\r",
                           8);
    peer.Write(line);
    // All 8 bytes must be waiting first, so that the single InputReady call finds the whole line.
    ASSERT_TRUE(
        WaitUntil([&] { return terminal.Link().port.BytesWaiting() >= static_cast<int>(line.size()); }));
    terminal.InputReady(10);
    ASSERT_EQ(told.Received(), std::vector<std::string>{line.substr(0, 7)})
        << "the transcript keeps the bytes";

    const std::string text = terminal.TranscriptText();
    // The times are wall-clock times, so only their form can be checked. The whole text must
    // match: exactly two lines, ">" for the typed one and "<" for the received one, with the zero
    // and escape bytes as hex and the tab left as it is.
    const std::regex expected(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d > \?X
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d < A\\x00B\\x1BC	D
)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(RawTerminal, TranscriptKeepsTheLastHundredThousandLinesAndANewOneStartsAfterLeave)
{
    CPtyPair peer;
    ASSERT_TRUE(peer.IsValid());
    ASSERT_TRUE(terminal.Open(peer.SlavePath()));
    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += "x" + std::to_string(i) + "\r";
    // 101 rounds of 1000 lines make 101000, which is 1000 more than are kept.
    for (int round = 0; round < 101; ++round) {
        terminal.Link().Feed(burst.data(), static_cast<int>(burst.size()));
        terminal.Advance(round * CRawTerminal::StepMs);
    }
    EXPECT_EQ(terminal.Transcript().size(), CRawTerminal::MaxTranscriptLines);
    EXPECT_EQ(terminal.TranscriptLinesLost(), 1000);
    EXPECT_EQ(terminal.TranscriptText().rfind("# 1000 earlier lines not kept\n", 0), 0u);
    // The newest line is still there, so it is the oldest ones that were dropped.
    EXPECT_EQ(terminal.Transcript().back().text, "x999");

    // The port chosen again continues the transcript; leaving ends it.
    ASSERT_TRUE(terminal.Open(peer.SlavePath()));
    EXPECT_EQ(terminal.Transcript().size(), CRawTerminal::MaxTranscriptLines);
    terminal.Leave();
    ASSERT_TRUE(terminal.Open(peer.SlavePath()));
    EXPECT_TRUE(terminal.Transcript().empty());
    EXPECT_EQ(terminal.TranscriptLinesLost(), 0);
}

// Nothing that can change the laser goes out unrecorded: while the trail cannot take a record, the line
// is not sent and the transcript says why; a query needs no record.
TEST_F(RawTerminal, LinesThatChangeTheLaserWaitForTheAuditTrail)
{
    varno::CAuditTrail closed; // takes no record
    terminal.Audit().trail = &closed;
    ASSERT_TRUE(terminal.Open(laser.port.SlavePath()));
    EXPECT_EQ(terminal.Send("!RUN 5"), 0);
    EXPECT_NE(terminal.LastRefusal().find("audit trail not writable"), std::string::npos)
        << terminal.LastRefusal();
    ASSERT_FALSE(told.lines.empty());
    EXPECT_EQ(told.lines.back().kind, TerminalLine::Kind::Note);
    EXPECT_EQ(told.lines.back().text, "!RUN 5 not sent: " + terminal.LastRefusal());
    EXPECT_NE(terminal.Send("?LEV"), 0);
    RunUntil([&] { return !told.answers.empty(); });
    // A refused line is dropped, not held back: had "!RUN 5" stayed queued, it would have gone out
    // ahead of the query.
    EXPECT_EQ(laser.Received(), "?LEV\r");
}

// Terminal mode: the terminal opens the session's port only once the session has left remote mode and
// closed it, and the session reconnects only once the terminal has let it go.
TEST_F(RawTerminal, TakesThePortOverOnlyOnceTheSessionHasLetItGo)
{
    // Must be set before the first RunUntil, or the session would never be advanced and could not
    // connect.
    withSession = true;
    session.OpenPort(laser.port.SlavePath());
    RunUntil([&] { return session.IsConnected(); });
    ASSERT_TRUE(session.IsConnected());

    terminal.FollowSession(&session);
    // Both start as true, so the checks below fail as well if the opened callback never runs.
    bool sessionOpenAtHandOver = true;
    bool remoteModeAtHandOver = true;
    told.opened = [&] {
        sessionOpenAtHandOver = session.IsOpen();
        remoteModeAtHandOver = laser.RemoteMode();
    };
    ASSERT_TRUE(session.EnterTerminalMode());
    // The request is remembered and tried again at each step, so the caller need not know when the
    // session is done.
    terminal.OpenWhenFree();
    EXPECT_TRUE(terminal.IsOpenPending()) << "the session still holds the port";
    EXPECT_FALSE(terminal.IsOpen());
    EXPECT_EQ(terminal.NextDueMs(), nowMs + CRawTerminal::StepMs) << "asked again every step";
    RunUntil([&] { return terminal.IsOpen(); });
    ASSERT_TRUE(terminal.IsOpen());
    EXPECT_FALSE(sessionOpenAtHandOver);
    EXPECT_FALSE(remoteModeAtHandOver) << "the laser left remote mode first";
    // The test never gave the terminal a path; it took the port's name from the session it
    // follows.
    EXPECT_EQ(terminal.PortName(), laser.port.SlavePath());

    terminal.Send("?LEV");
    RunUntil([&] { return !told.answers.empty(); });
    ASSERT_EQ(told.answers.size(), 1u);
    EXPECT_EQ(told.answers[0].fate, CommandFate::Acknowledged) << told.answers[0].answer;

    // The terminal closes the port before the session is told to come back, so the two never hold
    // it together.
    terminal.Leave();
    EXPECT_TRUE(terminal.HasLetGo());
    session.LeaveTerminalMode();
    RunUntil([&] { return session.IsConnected(); });
    EXPECT_TRUE(session.IsConnected());
    EXPECT_TRUE(laser.RemoteMode());
    terminal.FollowSession(nullptr);
}
