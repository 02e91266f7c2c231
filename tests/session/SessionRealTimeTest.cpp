// The session under a clock that jumps, as a front end runs it: woken at NextDueMs or when the port has
// input, and sometimes not at all for seconds (a box held open, a prompt, Terminal mode, a loaded
// machine). The wire must look as if time had run evenly: nothing written twice inside the resend
// interval, nothing written in a burst, no loss that the laser did not cause.
#include "support/SessionDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using SessionRealTime = CSessionDriver;

TEST_F(SessionRealTime, TimerBoxHeldTenSecondsResumesPollingWithNothingLost)
{
    Polled();
    PausedByTimer(3);
    clock.now += 7000; // the box is up; the operator saves the beam stop window behind it
    ASSERT_TRUE(session.SendGeometry(CLaserModel::BeamStop, "!BLS", "!BLS"));
    clock.now += 3000;
    const long long resumedAt = clock.now;
    session.AcknowledgeTimerEvent();
    RunFor(5000);

    EXPECT_EQ(wire.Count(SessionEvent::Lost), 0) << "a pause is no silence";
    EXPECT_TRUE(session.IsConnected());
    EXPECT_EQ(laser.CountReceived("/REMOTE+"), 1) << "no new handshake";
    EXPECT_EQ(laser.CountReceived("!BLS"), 1) << "the save made during the pause went out, once";
    EXPECT_GT(wire.Written("?STAT", resumedAt), 2) << "polling goes on";
    EXPECT_EQ(wire.Written("?LEV", resumedAt), 1) << "the level a fired timer may have set is read again";
}

TEST_F(SessionRealTime, CloseAfterALongTimerHoldLeavesRemoteModeAndChecksums)
{
    Polled();
    ASSERT_TRUE(LaserChecksumMode());
    PausedByTimer(2);
    clock.now += 9000;
    const long long askedAt = clock.now;
    session.Close(); // SIGTERM with the box still up
    RunFor(CLaserSession::CloseDeadlineMs + 1000, [&] { return session.IsClosed(); });

    ASSERT_TRUE(session.IsClosed());
    EXPECT_EQ(wire.events.back().number, 0) << "closed by the laser's answers, not by the deadline";
    EXPECT_LE(clock.now - askedAt, CLaserSession::CloseDeadlineMs);
    EXPECT_FALSE(laser.RemoteMode());
    EXPECT_FALSE(LaserChecksumMode());
}

// A shell tool with its --timeout over: the close gets what remains, and a silent laser is not waited for
// (its link waited 3 s for an answer to "/REMOTE-").
TEST_F(SessionRealTime, ACloseGivenLessTimeEndsByThenAndStillSendsRemoteOff)
{
    Polled();
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    session.SetCloseDeadline(400);
    const long long askedAt = clock.now;
    session.Close();
    RunFor(CLaserSession::CloseDeadlineMs, [&] { return session.IsClosed(); });

    ASSERT_TRUE(session.IsClosed());
    EXPECT_LE(clock.now - askedAt, 400);
    EXPECT_EQ(wire.events.back().number, 1) << "the bound ended it";
    EXPECT_EQ(wire.Written("/REMOTE-", askedAt), 1);
}

TEST_F(SessionRealTime, NormalModeAfterTenSecondsInTerminalModeAsksForChecksumsOnce)
{
    Polled();
    ASSERT_TRUE(session.EnterTerminalMode());
    RunFor(3000, [&] { return !session.IsOpen(); });
    ASSERT_FALSE(session.IsOpen());
    clock.now += 10000;
    const long long backAt = clock.now;
    session.LeaveTerminalMode();
    RunFor(ResendIntervalMs - CLaserSession::StepMs);
    EXPECT_EQ(wire.Written("?CHK", backAt), 1);
    RunFor(5000, [&] { return session.IsConnected(); });
    EXPECT_TRUE(session.IsConnected());
    EXPECT_EQ(wire.Count(SessionEvent::Lost), 0);
}

// The laser answered while the session slept: its answer counts before any wait is judged.
TEST_F(SessionRealTime, LateWakeReadsThePortBeforeItResendsOrJudgesSilence)
{
    Polled();
    RunFor(3000);
    ASSERT_TRUE(session.SetMode(varno::ModeLamp::Standby, 0)); // "!SLEEP", acknowledged
    RunFor(1000, [&] { return wire.Written("!SLEEP") > 0; });
    ASSERT_TRUE(session.IsAwaitingAcknowledgement());
    Settle(); // answered at once; the session wakes 2 s later
    clock.now += 2000;
    session.Advance(clock.now);
    RunFor(1000);
    EXPECT_EQ(wire.Written("!SLEEP"), 1) << "no resend of an answered line";

    RunFor(1500);
    clock.now += 10000; // a stalled machine between two wakes
    session.Advance(clock.now);
    RunFor(3000);
    EXPECT_EQ(wire.Count(SessionEvent::Lost), 0) << "the laser was asked nothing while the session slept";
    EXPECT_TRUE(session.IsConnected());
}

// A silent laser is still found within the 3 s however late the wakes come.
TEST_F(SessionRealTime, SilentLaserIsLostAtTheFirstWakePastTheLimit)
{
    Polled();
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    RunFor(1500); // what it said before is read; the next poll goes unanswered
    ASSERT_GT(session.Traffic().bytesWritten, session.Traffic().writtenAtLastByte);
    ASSERT_EQ(wire.Count(SessionEvent::Lost), 0);
    clock.now += 3000;
    session.Advance(clock.now);
    RunFor(2 * CLaserSession::StepMs); // the loss is handed out at the next traffic step
    EXPECT_EQ(wire.Count(SessionEvent::Lost), 1);
}

TEST_F(SessionRealTime, ActionBetweenWakesGoesOutAtOnceAndOnce)
{
    Polled();
    RunFor(2000);
    clock.now = std::max(clock.now, session.NextDueMs() - 200); // the front end sleeps towards the next poll
    const int told = wire.dueChanges;
    const long long askedAt = clock.now;
    ASSERT_TRUE(session.SendGeometry(CLaserModel::BeamStop, "!BLL 102", "!BLL"));
    EXPECT_GT(wire.dueChanges, told) << "the action wakes the front end";
    EXPECT_LE(session.NextDueMs(), askedAt + 2 * CLaserSession::StepMs);
    RunFor(2000);
    ASSERT_EQ(wire.Written("!BLL 102"), 1);
    EXPECT_LE(wire.FirstWritten("!BLL 102") - askedAt, 2 * CLaserSession::StepMs);
}

TEST_F(SessionRealTime, HeldTimerNeitherWatchesThePortNorWakesForItsInput)
{
    Polled();
    PausedByTimer(1);
    session.InputReady(clock.now); // input came while the box is up
    EXPECT_EQ(session.WaitDescriptor(), -1);
    const long long due = session.NextDueMs();
    EXPECT_TRUE(due < 0 || due > clock.now + 1000) << "due at " << due << ", now " << clock.now;
}

TEST_F(SessionRealTime, RefusedRemoteModeIsNoConnectionAndIsAskedAgainLater)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.refuseRemote = true; });
    session.OpenPort(laser.port.SlavePath());
    RunFor(2000);
    EXPECT_EQ(wire.Count(SessionEvent::Connected), 0);
    ASSERT_GE(wire.Count(SessionEvent::Lost), 1);
    const auto lost = std::find_if(wire.events.begin(), wire.events.end(),
                                   [](const CSessionEventInfo& e) { return e.kind == SessionEvent::Lost; });
    EXPECT_EQ(lost->text, CLaserSession::RemoteRefused);
    EXPECT_EQ(laser.CountReceived("?STAT"), 0) << "nothing polled";
    EXPECT_FALSE(LaserChecksumMode()) << "left as found";
    EXPECT_EQ(laser.CountReceived("/REMOTE+"), 1);
    RunFor(CLaserSession::ReopenPeriodMs + 1000);
    EXPECT_EQ(laser.CountReceived("/REMOTE+"), 2) << "tried again after the reopen period";
}

TEST_F(SessionRealTime, CloseDuringTheChecksumNegotiationLeavesChecksumsOff)
{
    session.OpenPort(laser.port.SlavePath());
    RunFor(1000, [&] { return laser.CountReceived("?CHK") > 0; });
    ASSERT_EQ(laser.CountReceived("?CHK"), 1);
    session.Close(); // the laser's answer to "?CHK" is still on its way
    RunFor(CLaserSession::CloseDeadlineMs + 1000, [&] { return session.IsClosed(); });
    ASSERT_TRUE(session.IsClosed());
    EXPECT_FALSE(LaserChecksumMode());
    EXPECT_FALSE(laser.RemoteMode());
    EXPECT_EQ(laser.CountReceived("!CHK+"), 0);
}

// The station's address prompt holds the session inside its own call for 10 s.
struct CSlowPrompt : CRemoteAddressPrompt
{
    explicit CSlowPrompt(CJumpingClock& clock) : clock(clock) {}
    bool AskAddresses(std::string&, std::string&) override
    {
        clock.now += 10000;
        return true;
    }
    CJumpingClock& clock;
};

struct CRecordingStation : CRemoteTransport
{
    bool Start(const std::string&, const std::string&, int, const std::string&) override { return true; }
    void Stop() override { ++stops; }
    bool Send(const std::string& text) override
    {
        sent.push_back(text);
        return true;
    }
    int stops = 0;
    std::vector<std::string> sent;
};

TEST(SessionRealTimeRemote, PromptOpenTenSecondsCountsAsNoSilenceAndNoResendTime)
{
    CJumpingClock clock;
    CLaserSession session;
    CWire wire(session);
    CSlowPrompt prompt(clock);
    CRecordingStation station;
    session.SetTimeSource(&clock);
    session.AddObserver(&wire);
    session.SetLog(&wire);
    session.SetRemotePrompt(&prompt);
    session.SetRemoteTransport(&station);
    session.OpenPort(CLaserSession::RemotePortName);
    ASSERT_TRUE(session.IsOpen());
    const long long openedAt = clock.now;
    EXPECT_EQ(openedAt, 10000);
    // Up to the first resend's time: the handshake began when the prompt closed.
    while (session.NextDueMs() < openedAt + CLaserSession::StepMs + ResendIntervalMs) {
        clock.now = std::max(clock.now, session.NextDueMs());
        session.Advance(clock.now);
    }
    EXPECT_EQ(std::count(station.sent.begin(), station.sent.end(), "?CHK\r"), 1);
    EXPECT_EQ(wire.Count(SessionEvent::Lost), 0);
    EXPECT_EQ(station.stops, 0) << "the station is not let go before it could answer";
    EXPECT_EQ(wire.Doubled(), "");
    session.SetRemoteTransport(nullptr);
}

} // namespace
