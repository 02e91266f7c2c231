// The laser session without a window, against the simulated laser on a pseudo-terminal. The session
// is stepped 50 ms at a time; after each step the test waits until the laser has read what it was
// sent and said what it had to say, so no real time is waited for.
#include "session/LaserSession.h"

#include "SimulatedLaserPort.h"
#include "link/ProtocolText.h"
#include "support/LaserTraffic.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"
#include "support/SessionWithoutLaser.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Keeps what the session tells its observers and its log in order of arrival. Tests count kinds
// over the whole run or look at events.back() for the newest one, which needs at least one event.
class CEventLog : public CSessionObserver, public CLogSink
{
public:
    void OnSessionEvent(const CSessionEventInfo& event) override { events.push_back(event); }
    // Parts are bits and are gathered without being cleared, so a set bit means the part changed
    // at some time since the fixture was built.
    void OnModelChanged(unsigned parts) override { changed |= parts; }
    void AddLine(const std::string& text) override { trace.push_back(text); }

    int Count(SessionEvent kind) const
    {
        int n = 0;
        for (const CSessionEventInfo& event : events)
            n += event.kind == kind ? 1 : 0;
        return n;
    }
    // Counts lines that contain the part; HasOutage, in contrast, wants the whole text to be
    // equal.
    int CountTrace(const std::string& part) const
    {
        int n = 0;
        for (const std::string& line : trace)
            n += varno::Contains(line, part) ? 1 : 0;
        return n;
    }
    bool HasOutage(const std::string& reason) const
    {
        for (const CSessionEventInfo& event : events) {
            if (event.kind == SessionEvent::Outage && event.text == reason)
                return true;
        }
        return false;
    }

    std::vector<CSessionEventInfo> events;
    std::vector<std::string> trace;
    unsigned changed = 0;
};

// Drives one session and its simulated laser in turns: a step of the session, then a wait until
// the laser's side has settled. As long as holdSilence is set, the silence wait starts over before
// each step, so a missing answer does not end the connection. Tests of lost lasers switch that off
// through Silence.
class LaserSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(laser.ok);
        session.AddObserver(&events);
        session.SetLog(&events);
    }

    // One 50 ms step, then the laser's side settles.
    void Step()
    {
        if (holdSilence)
            session.RestartSilenceWait();
        session.Step();
        Settle();
    }

    void Settle() { traffic.Settle(session); }

    // The condition is looked at before each step and once more after the last, so one met by the
    // final step still counts. At 50 ms a step, the default of 2000 steps is 100 s of session time
    // and a limit of 200 is 10 s.
    bool StepUntil(const std::function<bool()>& condition, int maxSteps = 2000)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (condition())
                return true;
            Step();
        }
        return condition();
    }

    bool Connected()
    {
        return StepUntil([&] { return session.IsConnected(); });
    }

    // Goes further than Connected: the first status and version answers are in the model too, so
    // tests may rely on both.
    bool Polled()
    {
        return Connected() &&
               StepUntil([&] { return session.Model().hasStatus && session.Model().hasVersion; });
    }

    // Adds the laser to the traffic as well, so that Settle also waits for it. Meant to be called
    // once per test: another call would destroy the laser that an earlier returned reference
    // names.
    CRecordedLaser& SecondLaser()
    {
        secondLaser = std::make_unique<CRecordedLaser>();
        traffic.Add(*secondLaser);
        return *secondLaser;
    }

    // Both halves are needed. The laser stops answering, and the fixture stops restarting the
    // silence wait; with holdSilence still set, the session would not notice the silence.
    void Silence(CRecordedLaser& which)
    {
        which.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
        holdSilence = false;
    }

    // The traffic is built from this laser and so must come after it. The session follows the
    // event log it reports to and is destroyed before it.
    CRecordedLaser laser;
    std::unique_ptr<CRecordedLaser> secondLaser;
    CLaserTraffic traffic{laser};
    CEventLog events;
    CLaserSession session;
    bool holdSilence = true;
};

TEST_F(LaserSession, ConnectsNegotiatesChecksumsEntersRemoteModeAndPolls)
{
    laser.port.Control([](CLaserSimulator& sim) {
        sim.options.firmwareVersion = "4.3";
        sim.options.hardwareCode = "101";
        sim.options.hardwareRevision = "0604";
    });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(session.IsOpen());
    ASSERT_TRUE(Polled());
    EXPECT_TRUE(session.IsChecksumOn()) << "the laser switched to checksums on request";
    EXPECT_TRUE(laser.RemoteMode());
    EXPECT_EQ(session.Traffic().requestsTakingPart, 10) << "the polled group is registered";
    const std::string wire = laser.Received();
    // rfind with position 0 matches at the very start or not at all: the plain checksum query has
    // to be the first thing on the wire.
    EXPECT_EQ(wire.rfind("?CHK\r", 0), 0u) << wire;
    EXPECT_LT(wire.find("!CHK+"), wire.find("/REMOTE+"));
    EXPECT_EQ(events.Count(SessionEvent::PortOpened), 1);
    EXPECT_EQ(events.Count(SessionEvent::Connected), 1);

    // A reference, so the condition below sees the values change while it steps.
    const CLaserModel& model = session.Model();
    EXPECT_NE(model.status.mode, varno::OperatingMode::Unknown);
    EXPECT_FALSE(model.modeText.empty());
    EXPECT_TRUE(model.status.hasKey);
    EXPECT_TRUE(model.status.hasInterlock);
    EXPECT_EQ(model.laserVersion, "4.3");
    EXPECT_EQ(model.hardwareRevision, "0604");
    // The polled answers come in one by one; connected alone does not mean that each timer entry,
    // the level and the beam mode have been read.
    ASSERT_TRUE(StepUntil([&] {
        for (bool read : model.timerRead) {
            if (!read)
                return false;
        }
        return model.hasLevel && model.beamMode != varno::BeamMode::Unchanged;
    }));
    EXPECT_NE(events.changed & CLaserModel::Timers, 0u);
    EXPECT_GE(events.Count(SessionEvent::StatusRead), 1);
}

TEST_F(LaserSession, APollWakesTheOwnerForItsWriteNotForTheStepsBeforeIt)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled());
    // Waits for a quiet link, with nothing to send, nothing to acknowledge and no reply left to
    // take. Otherwise the next due time could belong to unfinished work instead of the next poll.
    ASSERT_TRUE(StepUntil([&] {
        const LinkTraffic link = session.Traffic();
        return !link.commandsWaiting && link.linesToWrite == 0 && !session.IsAwaitingAcknowledgement() &&
               link.repliesWaiting == 0;
    }));
    // Waking the requests and handing the command to the link show nowhere: the owner sleeps through
    // those steps, and they run with the one that writes.
    const long long due = session.NextDueMs();
    // The due time must lie further off than the steps between a poll and its write; that is the
    // stretch the owner is meant to sleep through.
    ASSERT_GT(due, session.NowMs() + CLaserSession::PollToWriteSteps * CLaserSession::StepMs);
    const long long written = session.Traffic().bytesWritten;
    // One millisecond early nothing may have been written yet; at the due time itself the status
    // query goes out in the same call.
    session.Advance(due - 1);
    EXPECT_EQ(session.Traffic().bytesWritten, written);
    session.Advance(due);
    EXPECT_GT(session.Traffic().bytesWritten, written);
    EXPECT_EQ(session.Traffic().lastWritten.rfind("?STAT", 0), 0u) << session.Traffic().lastWritten;
}

TEST_F(LaserSession, LaserAlreadyExpectingChecksumsConnects)
{
    // Set before the port opens, so the session's first plain query already meets a laser that
    // expects checksums.
    laser.port.Control([](CLaserSimulator& sim) { sim.checksumMode = true; });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(session.IsChecksumOn());
    EXPECT_EQ(laser.CountReceived("!CHK+"), 0) << "the refused plain ?CHK already meant checksums on";
}

TEST_F(LaserSession, SilentLaserIsNotRespondingAndReconnectsAtOnce)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled());
    Silence(laser);
    // 200 steps are 10 s of session time, well past the 3 s limit, so a session that misses the
    // silence fails here instead of running on.
    ASSERT_TRUE(StepUntil([&] { return events.Count(SessionEvent::Lost) > 0; }, 200));
    EXPECT_TRUE(events.HasOutage("Laser not responding!"));
    EXPECT_FALSE(session.IsConnected());
    EXPECT_TRUE(session.IsOpen()) << "reconnected at once";
    EXPECT_EQ(session.State(), ConnectionState::Negotiating) << "the handshake runs again";
    EXPECT_TRUE(session.Model().hasVersion) << "the same port: the last laser's values stand";

    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
    ASSERT_TRUE(Connected()) << "the laser answers again: the retried handshake completes";
}

// Transport calls that take long (a slow station, a stalled machine) do not stretch the 3 s: the
// silence limit follows the clock handed to Advance, not the number of calls.
TEST_F(LaserSession, SilenceLimitHoldsInWallTimeWhenCallsAreSlow)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    Silence(laser);
    long long now = session.NowMs();
    int calls = 0;
    // With a second per call the 3 s are used up by the third or fourth one. A limit counted in 50
    // ms steps would need 60 calls, and the bound of 10 would end the loop with nothing reported.
    while (events.Count(SessionEvent::Lost) == 0 && calls < 10) {
        now += 1000; // each call came a second after the one before
        session.Advance(now);
        Settle();
        ++calls;
    }
    EXPECT_EQ(events.Count(SessionEvent::Lost), 1);
    EXPECT_LE(calls, 4) << "reported within the 3 s, not after 60 calls";
}

TEST_F(LaserSession, PortChangeLeavesRemoteModeThenConnectsTheNewLaserWithNothingOfTheOld)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    laser.port.Control([](CLaserSimulator& sim) { sim.options.firmwareVersion = "4.3"; });
    // Kept silent so that the model can be looked at after the change of port and before the new
    // laser's answers fill it again.
    second.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled());
    // Collects a level and a timer entry first; without them the later checks that they are gone
    // would prove nothing.
    ASSERT_TRUE(StepUntil([&] { return session.Model().timerRead[6] && session.Model().hasLevel; }));

    session.OpenPort(second.port.SlavePath());
    EXPECT_TRUE(events.HasOutage("Port changed"));
    EXPECT_EQ(session.AfterLeaving(), AfterLeave::Reconnect);
    EXPECT_EQ(events.Count(SessionEvent::Leaving), 1);
    // The new port name appears only after the first laser has been taken out of remote mode, so
    // this wait spans the whole leave.
    ASSERT_TRUE(StepUntil([&] { return session.Traffic().portName == second.port.SlavePath(); }));
    EXPECT_FALSE(laser.RemoteMode()) << "the first laser was switched back before its port closed";
    EXPECT_LT(laser.Received().find("/REMOTE-"), laser.Received().find("!CHK-"));

    // The second laser has not said anything yet: nothing of the first may stand for it.
    const CLaserModel& model = session.Model();
    EXPECT_FALSE(model.hasStatus);
    EXPECT_FALSE(model.hasVersion);
    EXPECT_TRUE(model.laserVersion.empty());
    EXPECT_TRUE(model.modeText.empty());
    EXPECT_FALSE(model.hasLevel);
    EXPECT_FALSE(model.timerRead[6]);
    EXPECT_TRUE(session.Model().laserVersion.empty())
        << "level commands follow the new laser's firmware, not the old one's";

    second.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
    ASSERT_TRUE(Polled());
    EXPECT_TRUE(second.RemoteMode());
    EXPECT_NE(session.AfterLeaving(), AfterLeave::Reconnect);
}

TEST_F(LaserSession, PortChangeDuringHandshakeClosesAtOnceWithoutRemoteOff)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    session.OpenPort(laser.port.SlavePath());
    // Stops in the middle of the handshake: the query has reached the laser, but remote mode has
    // not been entered. There is nothing to switch back, so OpenPort changes ports within the
    // call.
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("?CHK") > 0; }));
    ASSERT_FALSE(session.IsConnected());
    session.OpenPort(second.port.SlavePath());
    EXPECT_EQ(session.Traffic().portName, second.port.SlavePath()) << "reopened at once";
    ASSERT_TRUE(Connected());
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 0);
}

TEST_F(LaserSession, ConnectionErrorWhileLeavingRemoteModeGoesOnToTheNewPort)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    // Silenced before the change of port, so "/REMOTE-" gets no answer. The leave then ends
    // through the lost connection, and the planned reconnect must still go to the second port.
    Silence(laser);
    session.OpenPort(second.port.SlavePath());
    EXPECT_EQ(session.State(), ConnectionState::Leaving);
    ASSERT_TRUE(StepUntil([&] { return session.Traffic().portName == second.port.SlavePath(); }, 200));
    EXPECT_NE(session.AfterLeaving(), AfterLeave::Reconnect) << "the reconnection it asked for has happened";
    ASSERT_TRUE(Connected());
}

TEST_F(LaserSession, TerminalModeHandsThePortOverAndNormalModeConnectsAgain)
{
    session.OpenPort(laser.port.SlavePath());
    EXPECT_FALSE(session.EnterTerminalMode()) << "not before the laser is connected";
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(session.EnterTerminalMode());
    EXPECT_TRUE(events.HasOutage("Terminal mode"));
    ASSERT_TRUE(StepUntil([&] { return !session.IsOpen(); }));
    // The first event comes with the request and the second when the port is closed; a front end
    // must wait for the second before it opens the port itself.
    EXPECT_EQ(events.Count(SessionEvent::TerminalHandOver), 2) << "shown at once, port handed over when free";
    EXPECT_FALSE(laser.RemoteMode());
    // 80 steps are 4 s, longer than the 3 s after which an absent port is tried again, so a
    // reopening left running by mistake would show.
    for (int i = 0; i < 80; ++i)
        Step();
    EXPECT_FALSE(session.IsOpen()) << "nothing reopens the port behind the terminal";
    EXPECT_EQ(session.State(), ConnectionState::Idle);
    EXPECT_EQ(session.NextDueMs(), -1) << "nothing is due while the terminal has the port";

    session.LeaveTerminalMode();
    EXPECT_TRUE(session.IsOpen());
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(laser.RemoteMode());
}

TEST_F(LaserSession, NormalModeBeforeThePortIsFreeConnectsOnceTheLaserLetGo)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(session.EnterTerminalMode());
    // Called with the leave still under way. It does not stop the leave but changes what follows
    // it, from handing the port over to connecting again.
    session.LeaveTerminalMode();
    EXPECT_EQ(session.AfterLeaving(), AfterLeave::Reconnect);
    ASSERT_TRUE(Connected());
    // A single command shows that the leave already begun was used to its end and no second one
    // was started.
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 1);
}

TEST_F(LaserSession, UnsupportedDeviceLeavesRemoteMode)
{
    // The laser connects as far as its version answer, and this hardware code makes the session
    // give it up; the first test's code 101 is accepted.
    laser.port.Control([](CLaserSimulator& sim) { sim.options.hardwareCode = "200"; });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(StepUntil([&] { return events.Count(SessionEvent::Unsupported) > 0; }));
    EXPECT_FALSE(session.IsConnected());
    // The unsupported event comes before the port is free: remote mode and checksums are still
    // switched off in between, as the two checks below show.
    ASSERT_TRUE(StepUntil([&] { return !session.IsOpen(); }));
    EXPECT_FALSE(laser.RemoteMode());
    EXPECT_EQ(laser.CountReceived("!CHK-"), 1);
}

TEST_F(LaserSession, ErrorOutputIsStoppedOncePerConnection)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    // Error bits set at the laser appear in its reply as hexadecimal digits, 0x0003 as "DI0003".
    // The session must stop the unasked error output and still read the errors by its own query.
    laser.port.Control([](CLaserSimulator& sim) { sim.deviceErrors[0] = 0x0003; });
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("/EO D") == 1; }));
    EXPECT_FALSE(session.Model().errorOutput.empty());
    ASSERT_TRUE(StepUntil([&] { return session.Model().errorReply.find("DI0003") != std::string::npos; }));
    EXPECT_FALSE(session.Model().errorSummary.noError);
}

TEST_F(LaserSession, OperatorCommandsReachTheLaser)
{
    session.OpenPort(laser.port.SlavePath());
    // The port is open here, but the handshake has not finished: an open port alone is not enough
    // for a command.
    EXPECT_FALSE(session.SetLevel(40)) << "not before connecting";
    ASSERT_TRUE(Polled());
    EXPECT_TRUE(session.SetMode(varno::ModeLamp::Standby, 0));
    // Taking the command is not the proof; the test waits until a later status reading shows the
    // mode, and standby reads back as Ready.
    ASSERT_TRUE(StepUntil([&] { return session.Model().status.mode == varno::OperatingMode::Ready; }));
    EXPECT_TRUE(session.SetBeamMode(varno::BeamMode::Fixed));
    ASSERT_TRUE(StepUntil([&] { return session.Model().beamMode == varno::BeamMode::Fixed; }));
    const CDateTime clock = CDateTime::FromParts(2007, 12, 24, 18, 20, 30);
    EXPECT_TRUE(session.SetClock(clock));
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("/TIME") > 0; })) << "the time follows the date";
    // The date goes out as day, month, year. Its own acknowledgement brings the time command,
    // which is why the wait above looks for the time.
    EXPECT_GT(laser.CountReceived("/DATE 24 12 2007"), 0);

    std::vector<std::string> lines;
    ASSERT_TRUE(session.SendRawLine("?LEV"));
    // The answer to a raw line has no model field of its own here, so it is looked for among the
    // received lines.
    ASSERT_TRUE(StepUntil([&] {
        for (const CSessionEventInfo& event : events.events) {
            if (event.kind == SessionEvent::LineReceived && varno::Contains(event.text, "?LEV"))
                return true;
        }
        return false;
    }));
    // A carriage return ends a line on this link, so text with one inside would reach the laser as
    // two commands; it is refused as a whole.
    EXPECT_FALSE(session.SendRawLine("two\rlines"));
}

TEST_F(LaserSession, CloseLeavesRemoteModeAndChecksumsFirst)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    session.Close();
    EXPECT_TRUE(events.HasOutage("Closed"));
    ASSERT_TRUE(StepUntil([&] { return session.IsClosed(); }));
    EXPECT_FALSE(laser.RemoteMode());
    const std::string received = laser.Received();
    // Remote mode has to go first, then the checksums: the order of the handshake turned round.
    EXPECT_LT(received.find("/REMOTE-"), received.find("!CHK-"));
    ASSERT_EQ(events.Count(SessionEvent::Closed), 1);
    // The close event is the last one; its number is 0 when the laser answered in time and 1 when
    // the deadline ended the wait.
    EXPECT_EQ(events.events.back().number, 0) << "ended by the handshake, not the deadline";
    EXPECT_FALSE(session.IsOpen());
}

// A laser that keeps the link busy without answering "/REMOTE-": the 5 s of the first request end it.
TEST_F(LaserSession, CloseEndsWithinFiveSecondsWhateverTheLaserDoes)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    Silence(laser);
    // Has to follow Silence, which clears the flag. With the silence wait restarted on each step
    // the connection is not reported lost, so the deadline is the one thing left to end the close.
    holdSilence = true; // the link never reports the silence
    session.Close();
    const long long asked = session.NowMs();
    // Asking again must neither move the deadline nor send "/REMOTE-" again. The time is measured
    // from the first request, so a deadline restarted here would overrun the limit checked below.
    for (int i = 0; i < 10; ++i) {
        session.Close();
        Step();
    }
    ASSERT_TRUE(StepUntil([&] { return session.IsClosed(); }, 200));
    EXPECT_LE(session.NowMs() - asked, CLaserSession::CloseDeadlineMs);
    EXPECT_EQ(events.events.back().number, 1) << "the deadline ended it";
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 1);
}

TEST_F(LaserSession, FiredTimerPausesPollingUntilAcknowledged)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled());
    laser.port.Control([](CLaserSimulator& sim) { sim.FireTimer(4); });
    ASSERT_TRUE(StepUntil([&] { return session.IsPausedByTimer(); }));
    EXPECT_EQ(session.PausedTimer(), 4);
    EXPECT_TRUE(events.HasOutage("Polling paused")) << "the trend and the recording show the gap";
    const long long written = session.Traffic().bytesWritten;
    // 60 steps are 3 s, enough for several status polls, yet the byte count must not move.
    for (int i = 0; i < 60; ++i)
        Step();
    EXPECT_EQ(session.Traffic().bytesWritten, written) << "nothing is sent while the timer's box is open";

    session.AcknowledgeTimerEvent();
    EXPECT_EQ(events.Count(SessionEvent::PollingResumed), 1);
    // Counted after the acknowledgement but before any further step, so the increase can only come
    // from polling that has resumed.
    const int queries = laser.CountReceived("?STAT");
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("?STAT") > queries; }, 100));
    EXPECT_TRUE(session.IsConnected());
}

// A close request while the fired timer's box is open: the box must not hold the close.
TEST_F(LaserSession, CloseWhilePausedByATimerLeavesRemoteModeInTime)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled());
    laser.port.Control([](CLaserSimulator& sim) { sim.FireTimer(2); });
    ASSERT_TRUE(StepUntil([&] { return session.IsPausedByTimer(); }));
    // The timer event is deliberately left unacknowledged: closing has to lift the pause by
    // itself, or "/REMOTE-" could not be sent.
    session.Close();
    const long long asked = session.NowMs();
    ASSERT_TRUE(StepUntil([&] { return session.IsClosed(); }, 200));
    EXPECT_LE(session.NowMs() - asked, CLaserSession::CloseDeadlineMs);
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 1);
    EXPECT_FALSE(laser.RemoteMode());
}

// A port absent at start is tried every 3 s, as one lost after opening, and said once per outage.
TEST_F(LaserSession, AbsentPortIsRetriedEveryThreeSecondsAndReportedOnce)
{
    // The process number keeps test runs that share the folder from using each other's path.
    const std::string path = "/tmp/varno-session-test-absent-" + std::to_string(::getpid());
    session.OpenPort(path);
    EXPECT_FALSE(session.IsOpen());
    ASSERT_EQ(events.Count(SessionEvent::PortFailed), 1);
    EXPECT_EQ(events.events.back().text, "COM-Port '" + path + "' not available!");
    EXPECT_EQ(session.PortFailureReason(), "no such device (unplugged?)");
    // The due time is the retry itself, so an owner that sleeps until NextDueMs wakes for it
    // without polling.
    EXPECT_EQ(session.NextDueMs(), session.NowMs() + CLaserSession::ReopenPeriodMs);
    const long long start = session.NowMs();
    // Jumps from one retry to the next. Three jumps of 3 s add three failures to the first, hence
    // four events, while the log still has its single line.
    for (int retry = 1; retry <= 3; ++retry)
        session.Advance(session.NextDueMs());
    EXPECT_EQ(session.NowMs(), start + 3 * CLaserSession::ReopenPeriodMs);
    EXPECT_EQ(events.Count(SessionEvent::PortFailed), 4) << "tried at 3, 6 and 9 s";
    EXPECT_EQ(events.CountTrace("not available"), 1) << "one line for the whole outage";

    // Makes the missing name appear, pointing at the simulated laser, just before the fourth
    // retry. The link can go right after the opening, because an open descriptor does not depend
    // on the name.
    ASSERT_EQ(::symlink(laser.port.SlavePath().c_str(), path.c_str()), 0);
    session.Advance(start + 4 * CLaserSession::ReopenPeriodMs);
    ::unlink(path.c_str());
    EXPECT_TRUE(session.IsOpen());
    EXPECT_TRUE(session.PortFailureReason().empty());
    ASSERT_TRUE(Connected());
}

TEST_F(LaserSession, UnpluggedPortIsLostAtOnceAndReopenedWhenBack)
{
    // Held by pointer so that the test can destroy the terminal pair while the session has it
    // open, as pulling out an adapter would.
    auto adapter = std::make_unique<CPtyPair>();
    ASSERT_TRUE(adapter->IsValid());
    const std::string name = "/tmp/varno-session-test-adapter-" + std::to_string(::getpid());
    ::unlink(name.c_str());
    ASSERT_EQ(::symlink(adapter->SlavePath().c_str(), name.c_str()), 0);
    // The adapter goes while the port is open: its lock must not meet the next program's terminal.
    const CTempFolder locks;
    // Has to be set before OpenPort, so that the lock for this port is made in the test's own
    // folder.
    session.SetPortLockFolder(locks.path);
    session.OpenPort(name);
    ASSERT_TRUE(session.IsOpen());
    Step();
    // Closing the pair hangs up the open port; removing the link as well means that a reopening
    // finds no device either.
    adapter.reset();
    ::unlink(name.c_str());
    // Ten steps are half a second, far less than the silence limit, so only the hang-up itself can
    // explain the failure.
    ASSERT_TRUE(StepUntil([&] { return events.Count(SessionEvent::PortFailed) > 0; }, 10))
        << "the hang-up needs no 3 s of silence";
    EXPECT_FALSE(session.IsOpen());
    EXPECT_GE(session.ReopenDueMs(), 0);

    // The same name now leads to the simulated laser. The session was given nothing new and must
    // find it through its own retry.
    ASSERT_EQ(::symlink(laser.port.SlavePath().c_str(), name.c_str()), 0);
    session.Advance(session.ReopenDueMs());
    ::unlink(name.c_str());
    EXPECT_TRUE(session.IsOpen());
    ASSERT_TRUE(Connected());
}

TEST_F(LaserSession, InputBetweenStepsIsHandedOutWhenItsLineIsComplete)
{
    // A bare terminal pair in place of the simulator: the test writes the laser's bytes itself and
    // so decides where a line is broken up.
    CPtyPair peer;
    ASSERT_TRUE(peer.IsValid());
    session.OpenPort(peer.SlavePath());
    ASSERT_TRUE(session.IsOpen());
    session.Step();
    const auto lines = [&] { return events.Count(SessionEvent::LineReceived); };
    const int before = lines();
    const int silence = session.Traffic().silenceStepsLeft;
    session.InputReady(session.NowMs());
    EXPECT_EQ(session.Traffic().silenceStepsLeft, silence) << "a wake-up without input is no silent step";
    EXPECT_FALSE(session.InputPending());

    // The port hands a line over a few bytes at a time: the rest is read once, a while later.
    const auto arrived = [&](int count) {
        // Asks the kernel how many bytes wait at the session's own descriptor. Reading before they
        // have arrived would make the result depend on the machine's speed.
        return WaitUntil([&] {
            int waiting = 0;
            return ::ioctl(session.WaitDescriptor(), FIONREAD, &waiting) == 0 && waiting >= count;
        });
    };
    // Eight bytes without a carriage return: they are taken and kept as a line begun, but not
    // handed out.
    peer.Write("?STAT MD");
    ASSERT_TRUE(arrived(8));
    session.InputReady(session.NowMs());
    EXPECT_EQ(session.Traffic().lineBegun, "?STAT MD");
    EXPECT_TRUE(session.InputPending()) << "the descriptor need not wake the owner for every chunk";
    const long long begun = session.NowMs();
    const std::string rest = "OF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK\r";
    peer.Write(rest);
    ASSERT_TRUE(arrived(static_cast<int>(rest.size())));
    // Follows the session's own due times and does not call InputReady again, so the rest can only
    // arrive through the read the session planned. The count of 10 ends the loop if none comes.
    for (int wakes = 0; lines() == before && session.InputPending() && wakes < 10; ++wakes)
        session.Advance(session.NextDueMs());
    EXPECT_LE(session.NowMs() - begun, 2 * CLaserSession::StepMs)
        << "the rest is read without the descriptor";
    ASSERT_EQ(lines(), before + 1);
    // The two pieces come out joined, without the carriage return that ended the line.
    EXPECT_EQ(events.events.back().text, "?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK");
}

// A command's reply is read once it can be whole, in one read: after a line goes out, the descriptor
// need not wake the owner for the reply's first piece.
TEST_F(LaserSession, ReplyToALineWrittenIsReadWhenItCanBeWhole)
{
    CPtyPair peer;
    ASSERT_TRUE(peer.IsValid());
    session.OpenPort(peer.SlavePath());
    ASSERT_TRUE(session.IsOpen());
    const long long writtenBefore = session.Traffic().bytesWritten;
    // Steps until the session's first line has gone out; 20 steps bound the wait. The time of that
    // write is the base for the limits below.
    for (int steps = 0; steps < 20 && session.Traffic().bytesWritten == writtenBefore; ++steps)
        session.Step();
    ASSERT_GT(session.Traffic().bytesWritten, writtenBefore);
    const long long wroteAt = session.NowMs();
    EXPECT_TRUE(session.InputPending());
    EXPECT_LE(session.NextDueMs(), wroteAt + 2 * CLaserSession::StepMs);

    const auto lines = [&] { return events.Count(SessionEvent::LineReceived); };
    const int before = lines();
    const std::string reply = "?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK\r";
    // Sent in two writes, so a read at the first piece would see a broken line. Both have arrived
    // before the session is advanced again.
    peer.Write(reply.substr(0, 8));
    peer.Write(reply.substr(8));
    ASSERT_TRUE(WaitUntil([&] {
        int waiting = 0;
        return ::ioctl(session.WaitDescriptor(), FIONREAD, &waiting) == 0 &&
               waiting >= static_cast<int>(reply.size());
    }));
    // Advances only while the next due time lies within two steps, 100 ms, of the write. A session
    // that planned its read later leaves the loop without the line and fails the check below.
    for (int wakes = 0;
         lines() == before && session.NextDueMs() <= wroteAt + 2 * CLaserSession::StepMs && wakes < 10;
         ++wakes)
        session.Advance(session.NextDueMs());
    ASSERT_EQ(lines(), before + 1) << "handed out by the time the reply can be whole";
    EXPECT_EQ(events.events.back().text, reply.substr(0, reply.size() - 1));
}

TEST_F(LaserSession, ChattyLineDoesNotStarvePolling)
{
    // Noise every 20 ms makes two or three lines per 50 ms step. Taking one line a step would let
    // them pile up in front of the answers the handshake waits for.
    laser.port.Control([](CLaserSimulator& sim) { sim.options.noiseIntervalMs = 20; });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled()) << "every waiting reply is taken on each step";
    EXPECT_TRUE(session.IsConnected());
}

} // namespace

// ---- The reactions after an answer and the operator's commands, without a laser -------------------

namespace {

// What the observers were told: every kind and part bit since the last look.
class CChangeLog : public CSessionObserver
{
public:
    void OnModelChanged(unsigned parts) override { changed |= parts; }
    // Hands over the gathered bits and clears them in one go, so the next look covers only what
    // came after this one.
    unsigned Take() { return std::exchange(changed, 0u); }
    unsigned changed = 0;
};

// What a waiting command is compared by. Whether it waits for an acknowledgement is left out and
// reported through TakeQueued instead.
struct Queued
{
    std::string command;
    std::string key;
    std::string echo;
    bool operator==(const Queued&) const = default;
};

// Lets a failed comparison print the commands as text; GoogleTest uses this operator for its
// messages.
std::ostream& operator<<(std::ostream& out, const Queued& queued)
{
    return out << '"' << queued.command << "\" key \"" << queued.key << "\" echo \"" << queued.echo << '"';
}

// The commands the request of kind hands out, taken; acknowledged: whether each waits for its "ACK".
std::vector<Queued> TakeQueued(CLaserSession& session, RequestKind kind, bool* acknowledged = nullptr)
{
    std::vector<Queued> all;
    // Starts true and is narrowed by each entry, so one unacknowledged command makes it false.
    // With nothing queued it stays true; check the returned list as well.
    if (acknowledged != nullptr)
        *acknowledged = true;
    for (const QueuedCommand& entry : session.TakeWaitingCommands(kind)) {
        all.push_back(Queued{entry.command, entry.key, entry.echo});
        if (acknowledged != nullptr)
            *acknowledged = *acknowledged && entry.acknowledge;
    }
    return all;
}

// Plays the laser's part by hand: Answer feeds a line to the request of a kind, TakeQueued shows
// what the session would send in return, and the change log tells which parts the observers heard
// of.
class SessionReactions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session.AddObserver(&changes);
        session.SetLog(&events);
    }

    CEventLog events;
    CChangeLog changes;
    CSessionWithoutLaser session;
};

} // namespace

// A view decides by the kind of answer beside the part it changed; an answer that changes nothing
// says nothing.
TEST_F(SessionReactions, AnswersTellTheirPartAndKind)
{
    using Model = CLaserModel;
    // Each row is one answer with exactly the bits it must report; 0 means the observers hear
    // nothing. The rows share one session and run in order, so an answer meets the model the rows
    // before it have filled.
    const struct
    {
        const char* name;
        RequestKind kind;
        const char* line;
        unsigned parts;
    } cases[] = {
        {"status reading", RequestKind::Status, "?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK",
         Model::Status},
        {"no measurement", RequestKind::Status, "?STAT ERROR", Model::Status | Model::MeasuringLost},
        {"level with beam mode", RequestKind::Status, "?LEV L050 M ACK",
         Model::Level | Model::LevelRead | Model::BeamModeRead},
        {"level without beam mode", RequestKind::Status, "?LEV L050 X ACK", Model::Level | Model::LevelRead},
        {"beam mode taken", RequestKind::Status, "!FIXED ACK", Model::Level | Model::BeamModeTaken},
        {"level taken", RequestKind::Status, "!LEV 30 ACK", Model::Level | Model::LevelTaken},
        {"level refused", RequestKind::Status, "!LEV 35 ERR", 0},
        {"work hours", RequestKind::Status, "?WORK B3600 T0 L59 P7260 ACK", Model::Work},
        {"beam mode request: level without a level", RequestKind::BeamMode, "?LEV ACK", Model::Level},
        {"beam mode request: level", RequestKind::BeamMode, "?LEV L050 F ACK",
         Model::Level | Model::LevelRead | Model::BeamModeRead},
        {"date", RequestKind::DateTime, "DATE D24 M12 Y2007 ACK", Model::Clock | Model::DateRead},
        {"time", RequestKind::DateTime, "TIME H10 M16 S23 ACK", Model::Clock | Model::TimeRead},
        {"date no calendar has", RequestKind::DateTime, "DATE D31 M09 Y2003 ACK", 0},
        {"timer entry", RequestKind::Timer, "?TIMR T3 AY XSL BF H06 M30 S00 ACK",
         Model::Timers | Model::TimerRead},
        {"current values", RequestKind::Timer, "?STAT MDSL KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK",
         Model::CurrentValuesRead},
        {"beam stop", RequestKind::BeamStop, "?BL L128 R0 U255 O0 ACK", Model::BeamStop},
        {"scan-fail", RequestKind::Scanfail, "?WD L200 R100 U255 O0 ACK", Model::Scanfail},
        {"gains", RequestKind::Gain, "?GAIN X252 Y255 ACK", Model::Gains},
    };
    for (const auto& c : cases) {
        // Drops bits left by the row before, or they would be counted as this answer's.
        changes.Take();
        session.Answer(c.kind, c.line);
        EXPECT_EQ(changes.Take(), c.parts) << c.name;
    }
    EXPECT_EQ(session.Model().lastTimer, 3);
    // The status line given to the timer request sets its current mode, SL out of "MDSL", apart
    // from the status the other rows changed.
    EXPECT_EQ(session.Model().timerCurrent.mode, "SL");
    EXPECT_EQ(events.CountTrace("Invalid date ignored:DATE D31 M09 Y2003 ACK!"), 1);

    // The laser is lost: the programme's entries wait for their answers again.
    session.Answer(RequestKind::Error, CLaserLink::ConnectionError);
    // Masked to the one bit in question, since losing the laser may report other parts in the same
    // go.
    EXPECT_EQ(changes.Take() & Model::TimersReset, unsigned{Model::TimersReset});
}

// The laser takes the date some time after it was set: the time that follows has run on meanwhile.
// Only a date set here brings a time.
TEST_F(SessionReactions, TimeFollowsTheTakenDateAsTheClockSetHasRunOn)
{
    const RequestKind dateTime = RequestKind::DateTime;
    // An acknowledged date that nobody set here must not bring a time with it.
    session.Answer(dateTime, "/DATE 08 09 2003 ACK");
    EXPECT_TRUE(TakeQueued(session, dateTime).empty()) << "no date was set here";

    ASSERT_TRUE(session.SetClock(CDateTime::FromParts(2003, 9, 8, 23, 58, 59)));
    EXPECT_EQ(TakeQueued(session, dateTime), (std::vector<Queued>{{"/DATE 08 09 2003", "/DATE", "/DATE"}}));
    // 23:58:59 and 2.5 s make 23:59:01.5; the time is sent as 23 59 01, the half second dropped.
    // Without the clock running on, the laser would be set late by the time it took to answer.
    session.Advance(session.NowMs() + 2500);
    session.Answer(dateTime, "/DATE 08 09 2003 ACK");
    // Taken as the scheduler takes them: the request was set to hand the time out.
    EXPECT_EQ(TakeQueued(session, dateTime), (std::vector<Queued>{{"/TIME 23 59 01", "/TIME", "/TIME"}}));
    // The same acknowledgement once more finds the setting used up, so a repeated line cannot set
    // the laser's clock back.
    session.Answer(dateTime, "/DATE 08 09 2003 ACK");
    EXPECT_TRUE(TakeQueued(session, dateTime).empty()) << "once per setting";
}

// Firmware up to 4.1 sets the level with "!RUN n", which only a running laser may get: RUN asked for
// counts as running until a reading says otherwise; a reading of an unknown mode changes nothing.
TEST_F(SessionReactions, LevelsFollowWhetherTheLaserRuns)
{
    session.ReportVersion("4.1");
    // Feeds a whole status line in which only the two mode letters differ, so each change seen
    // comes from the mode.
    const auto read = [&](const char* mode) {
        session.Answer(RequestKind::Status,
                       std::string("?STAT MD") + mode + " KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    };
    EXPECT_FALSE(session.SetLevel(30)) << "not running";
    // Counts as running from the moment it is accepted, which lets the next level through before a
    // reading has come back.
    ASSERT_TRUE(session.SetMode(varno::ModeLamp::Run, 20));
    EXPECT_TRUE(session.IsRunning()) << "before any reading says so";
    EXPECT_EQ(TakeQueued(session, RequestKind::Status),
              (std::vector<Queued>{{"!RUN 20", "!RUN", "!RUN 20"}}));
    EXPECT_TRUE(session.SetLevel(30));
    EXPECT_EQ(TakeQueued(session, RequestKind::Status),
              (std::vector<Queued>{{"!RUN 30", "!RUN", "!RUN 30"}}));
    read("XX");
    EXPECT_TRUE(session.IsRunning()) << "an unknown mode says nothing";
    // A known mode other than RN ends the assumption made when RUN was asked for, and the next
    // level is refused again.
    read("SB");
    EXPECT_FALSE(session.IsRunning());
    EXPECT_FALSE(session.SetLevel(40));
    read("RN");
    EXPECT_TRUE(session.SetLevel(40));

    session.ReportVersion("4.2");
    // Puts the laser out of RUN first; after the RN reading above, an accepted level would say
    // nothing about the newer firmware.
    read("OF");
    EXPECT_TRUE(session.SetLevel(50)) << "newer firmware takes a level in every mode";
}

// A changed timer entry goes out keyed by its entry, with its date only where the firmware keeps
// dated timers; "GetCurrentValue" asks for the level.
TEST_F(SessionReactions, TimerEntriesAndCurrentValuesGoThroughTheTimerRequest)
{
    const RequestKind timer = RequestKind::Timer;
    // A copy of the model's entry: fields the test does not set keep the model's values, and the
    // model itself is not changed by editing it.
    varno::TimerEntry entry = session.Model().timers[2];
    entry.time = "H10 M16 S23";
    entry.date = "D08 N09 Y2003";
    entry.state = "RN100";
    entry.active = true;
    EXPECT_FALSE(session.SetTimerEntry(entry)) << "not changed";
    entry.changed = true;
    // The command is put together from the entry's fields: T2 from its number, AY from active, X
    // before the state and then the time. The date is left out, because this firmware has not been
    // found to keep dated timers.
    ASSERT_TRUE(session.SetTimerEntry(entry));
    bool acknowledged = false;
    EXPECT_EQ(TakeQueued(session, timer, &acknowledged),
              (std::vector<Queued>{{"/TIMR T2 AY XRN100 BM H10 M16 S23", "", "/TIMR T2"}}));
    EXPECT_TRUE(acknowledged);

    session.ReportVersion("3.8");
    // A timer answer is needed after the version before the model is seen to know dated timers;
    // the entry sent next depends on that flag.
    session.Answer(timer, "?TIMR T1 AN XOF BM H00 M00 S00 ACK");
    ASSERT_TRUE(session.Model().datedTimers);
    ASSERT_TRUE(session.SetTimerEntry(entry));
    // The same entry as before, now with its date at the end.
    EXPECT_EQ(TakeQueued(session, timer)[0].command, "/TIMR T2 AY XRN100 BM H10 M16 S23 D08 N09 Y2003");

    ASSERT_TRUE(session.AskCurrentValues());
    EXPECT_EQ(TakeQueued(session, timer), (std::vector<Queued>{{"?LEV", "", "?LEV"}}));
}

TEST_F(SessionReactions, GeometryCommandsGoToTheRequestOfTheirPart)
{
    const struct
    {
        CLaserModel::Part part;
        RequestKind kind;
        const char* command;
        const char* word;
    } cases[] = {
        {CLaserModel::BeamStop, RequestKind::BeamStop, "!BLR 102", "!BLR"},
        {CLaserModel::Scanfail, RequestKind::Scanfail, "!WDS", "!WDS"},
        {CLaserModel::Gains, RequestKind::Gain, "!GAINX  25", "!GAINX"},
    };
    // The command is passed on as it stands, even the two blanks in "!GAINX  25", and its word
    // serves as both key and echo.
    for (const auto& c : cases) {
        ASSERT_TRUE(session.SendGeometry(c.part, c.command, c.word)) << c.command;
        // Taken as the scheduler takes them: the request was set to hand it out.
        EXPECT_EQ(TakeQueued(session, c.kind), (std::vector<Queued>{{c.command, c.word, c.word}}));
    }
    EXPECT_FALSE(session.SendGeometry(CLaserModel::Status, "!BLS", "!BLS")) << "no geometry part";
}

// Nothing the operator does reaches a laser that is not connected, not even on its next connection.
TEST(SessionWithoutConnection, TakesNoCommands)
{
    CLaserSession session;
    varno::TimerEntry entry = session.Model().timers[1];
    // Marked as changed so that the refusal comes from the missing connection; an unchanged entry
    // would be refused anyway.
    entry.changed = true;
    EXPECT_FALSE(session.SetMode(varno::ModeLamp::Run, 10));
    EXPECT_FALSE(session.SetClock(CDateTime::FromParts(2003, 9, 8, 23, 58, 59)));
    EXPECT_FALSE(session.SetTimerEntry(entry));
    EXPECT_FALSE(session.AskCurrentValues());
    EXPECT_FALSE(session.SendGeometry(CLaserModel::BeamStop, "!BLS", "!BLS"));
    EXPECT_FALSE(session.IsRunning());
    // A refused command must not stay queued either, or it would go out with the next connection,
    // long after the operator asked for it.
    for (const RequestKind kind :
         {RequestKind::Status, RequestKind::DateTime, RequestKind::Timer, RequestKind::BeamStop})
        EXPECT_TRUE(TakeQueued(session, kind).empty()) << RequestKindOf(kind).name;
}

// What every front end records and publishes of a reading comes from the model alone: a level only once
// the laser told one, the errors as the laser reported them.
TEST_F(SessionReactions, SnapshotOfAReadingIsTheModels)
{
    EXPECT_FALSE(session.Model().Snapshot(5).level.has_value());
    session.Answer(RequestKind::Status, "?STAT MDRN KYON ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    // A snapshot is a copy with the time it was given, so it has to be taken again after further
    // answers.
    varno::StatusSnapshot snapshot = session.Model().Snapshot(5);
    EXPECT_EQ(snapshot.timeMs, 5);
    EXPECT_TRUE(snapshot.status.hasMode);
    EXPECT_EQ(snapshot.modeText, "RUN");
    EXPECT_FALSE(snapshot.level.has_value()) << "no level told yet";
    // The acknowledged command counts as the laser telling its level: the snapshot then holds 30,
    // and the mode text grows from "RUN" to "RUN 30%".
    session.Answer(RequestKind::Status, "!LEV 30 ACK");
    session.Answer(RequestKind::Error, "?ERROR DI0003 TE0000 NL0000 HS0000 RT0000 W0 ACK");
    snapshot = session.Model().Snapshot(6);
    EXPECT_EQ(snapshot.level, 30);
    EXPECT_EQ(snapshot.modeText, "RUN 30%");
    EXPECT_EQ(snapshot.errorSummary, session.Model().errors.summary);
    EXPECT_FALSE(snapshot.errorSummary.empty());
}
