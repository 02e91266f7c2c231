// The laser session without a window, against the simulated laser on a pseudo-terminal. The session
// is stepped 50 ms at a time; after each step the test waits until the laser has read what it was
// sent and said what it had to say, so no real time is waited for.
#include "session/LaserSession.h"

#include "SimulatedLaserPort.h"
#include "link/ProtocolText.h"
#include "requests/VersionValues.h"
#include "support/LaserTraffic.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class CEventLog : public CSessionObserver, public CLogSink
{
public:
    void OnSessionEvent(const CSessionEventInfo& event) override { events.push_back(event); }
    void OnModelChanged(unsigned parts) override { changed |= parts; }
    void AddLine(const std::string& text) override { trace.push_back(text); }

    int Count(SessionEvent kind) const
    {
        int n = 0;
        for (const CSessionEventInfo& event : events)
            n += event.kind == kind ? 1 : 0;
        return n;
    }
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

class LaserSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CVersionValues::Shared().Restore();
        ASSERT_TRUE(laser.ok);
        session.AddObserver(&events);
        session.SetLog(&events);
    }
    void TearDown() override { CVersionValues::Shared().Restore(); }

    // One 50 ms step, then the laser's side settles.
    void Step()
    {
        if (holdSilence)
            session.link.silenceCountdown = CLaserLink::WaitSteps;
        session.Step();
        Settle();
    }

    void Settle() { traffic.Settle(session.link.bytesWritten, session.link.bytesReceived, session.link); }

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

    bool Polled()
    {
        return Connected() &&
               StepUntil([&] { return session.Model().hasStatus && session.Model().hasVersion; });
    }

    CRecordedLaser& SecondLaser()
    {
        secondLaser = std::make_unique<CRecordedLaser>();
        traffic.Add(*secondLaser);
        return *secondLaser;
    }

    void Silence(CRecordedLaser& which)
    {
        which.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
        holdSilence = false;
    }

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
    EXPECT_TRUE(session.link.checksumMode) << "the laser switched to checksums on request";
    EXPECT_TRUE(laser.RemoteMode());
    EXPECT_EQ(session.scheduler.Count(), 10) << "the polled group is registered";
    const std::string wire = laser.Received();
    EXPECT_EQ(wire.rfind("?CHK\r", 0), 0u) << wire;
    EXPECT_LT(wire.find("!CHK+"), wire.find("/REMOTE+"));
    EXPECT_EQ(events.Count(SessionEvent::PortOpened), 1);
    EXPECT_EQ(events.Count(SessionEvent::Connected), 1);

    const CLaserModel& model = session.Model();
    EXPECT_NE(model.status.mode, varno::OperatingMode::Unknown);
    EXPECT_FALSE(model.modeText.empty());
    EXPECT_TRUE(model.status.hasKey);
    EXPECT_TRUE(model.status.hasInterlock);
    EXPECT_EQ(model.laserVersion, "4.3");
    EXPECT_EQ(model.hardwareRevision, "0604");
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

TEST_F(LaserSession, LaserAlreadyExpectingChecksumsConnects)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.checksumMode = true; });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(session.link.checksumMode);
    EXPECT_EQ(laser.CountReceived("!CHK+"), 0) << "the refused plain ?CHK already meant checksums on";
}

TEST_F(LaserSession, SilentLaserIsNotRespondingAndReconnectsAtOnce)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled());
    Silence(laser);
    ASSERT_TRUE(StepUntil([&] { return events.Count(SessionEvent::Lost) > 0; }, 200));
    EXPECT_TRUE(events.HasOutage("Laser not responding!"));
    EXPECT_FALSE(session.IsConnected());
    EXPECT_TRUE(session.IsOpen()) << "reconnected at once";
    EXPECT_TRUE(session.trafficRunning);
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
    second.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled());
    ASSERT_TRUE(StepUntil([&] { return session.Model().timerRead[6] && session.Model().hasLevel; }));

    session.OpenPort(second.port.SlavePath());
    EXPECT_TRUE(events.HasOutage("Port changed"));
    EXPECT_TRUE(session.reconnectPending);
    EXPECT_EQ(events.Count(SessionEvent::Leaving), 1);
    ASSERT_TRUE(StepUntil([&] { return session.link.portName == second.port.SlavePath(); }));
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
    EXPECT_EQ(CVersionValues::Shared().laserVersion, CVersionValues::InitialLaserVersion)
        << "level commands follow the new laser's firmware, not the old one's";

    second.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
    ASSERT_TRUE(Polled());
    EXPECT_TRUE(second.RemoteMode());
    EXPECT_FALSE(session.reconnectPending);
}

TEST_F(LaserSession, PortChangeDuringHandshakeClosesAtOnceWithoutRemoteOff)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("?CHK") > 0; }));
    ASSERT_FALSE(session.IsConnected());
    session.OpenPort(second.port.SlavePath());
    EXPECT_EQ(session.link.portName, second.port.SlavePath()) << "reopened at once";
    ASSERT_TRUE(Connected());
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 0);
}

TEST_F(LaserSession, ConnectionErrorWhileLeavingRemoteModeGoesOnToTheNewPort)
{
    CRecordedLaser& second = SecondLaser();
    ASSERT_TRUE(second.ok);
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    Silence(laser);
    session.OpenPort(second.port.SlavePath());
    EXPECT_TRUE(session.remoteOffPending);
    ASSERT_TRUE(StepUntil([&] { return session.link.portName == second.port.SlavePath(); }, 200));
    EXPECT_FALSE(session.reconnectPending) << "the reconnection it asked for has happened";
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
    EXPECT_EQ(events.Count(SessionEvent::TerminalHandOver), 2) << "shown at once, port handed over when free";
    EXPECT_FALSE(laser.RemoteMode());
    for (int i = 0; i < 80; ++i)
        Step();
    EXPECT_FALSE(session.IsOpen()) << "nothing reopens the port behind the terminal";
    EXPECT_EQ(session.NextDueMs() < 0 || !session.trafficRunning, true);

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
    session.LeaveTerminalMode();
    EXPECT_TRUE(session.reconnectPending);
    ASSERT_TRUE(Connected());
    EXPECT_EQ(laser.CountReceived("/REMOTE-"), 1);
}

TEST_F(LaserSession, UnsupportedDeviceLeavesRemoteMode)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.hardwareCode = "200"; });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(StepUntil([&] { return events.Count(SessionEvent::Unsupported) > 0; }));
    EXPECT_FALSE(session.IsConnected());
    ASSERT_TRUE(StepUntil([&] { return !session.IsOpen(); }));
    EXPECT_FALSE(laser.RemoteMode());
    EXPECT_EQ(laser.CountReceived("!CHK-"), 1);
}

TEST_F(LaserSession, ErrorOutputIsStoppedOncePerConnection)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    laser.port.Control([](CLaserSimulator& sim) { sim.deviceErrors[0] = 0x0003; });
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("/EO D") == 1; }));
    EXPECT_FALSE(session.Model().errorOutput.empty());
    ASSERT_TRUE(StepUntil([&] { return session.Model().errorReply.find("DI0003") != std::string::npos; }));
    EXPECT_FALSE(session.Model().errorSummary.noError);
}

TEST_F(LaserSession, OperatorCommandsReachTheLaser)
{
    session.OpenPort(laser.port.SlavePath());
    EXPECT_FALSE(session.SetLevel(40)) << "not before connecting";
    ASSERT_TRUE(Polled());
    EXPECT_TRUE(session.SetMode(varno::ModeLamp::Standby, 0));
    ASSERT_TRUE(StepUntil([&] { return session.Model().status.mode == varno::OperatingMode::Ready; }));
    EXPECT_TRUE(session.SetBeamMode(varno::BeamMode::Fixed));
    ASSERT_TRUE(StepUntil([&] { return session.Model().beamMode == varno::BeamMode::Fixed; }));
    const CDateTime clock = CDateTime::FromParts(2007, 12, 24, 18, 20, 30);
    EXPECT_TRUE(session.SetClock(clock));
    ASSERT_TRUE(StepUntil([&] { return laser.CountReceived("/TIME") > 0; })) << "the time follows the date";
    EXPECT_GT(laser.CountReceived("/DATE 24 12 2007"), 0);

    std::vector<std::string> lines;
    ASSERT_TRUE(session.SendRawLine("?LEV"));
    ASSERT_TRUE(StepUntil([&] {
        for (const CSessionEventInfo& event : events.events) {
            if (event.kind == SessionEvent::LineReceived && varno::Contains(event.text, "?LEV"))
                return true;
        }
        return false;
    }));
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
    EXPECT_LT(received.find("/REMOTE-"), received.find("!CHK-"));
    ASSERT_EQ(events.Count(SessionEvent::Closed), 1);
    EXPECT_EQ(events.events.back().number, 0) << "ended by the handshake, not the deadline";
    EXPECT_FALSE(session.IsOpen());
}

// A laser that keeps the link busy without answering "/REMOTE-": the 5 s of the first request end it.
TEST_F(LaserSession, CloseEndsWithinFiveSecondsWhateverTheLaserDoes)
{
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Connected());
    Silence(laser);
    holdSilence = true; // the link never reports the silence
    session.Close();
    const long long asked = session.NowMs();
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
    const long long written = session.link.bytesWritten;
    for (int i = 0; i < 60; ++i)
        Step();
    EXPECT_EQ(session.link.bytesWritten, written) << "nothing is sent while the timer's box is open";

    session.AcknowledgeTimerEvent();
    EXPECT_EQ(events.Count(SessionEvent::PollingResumed), 1);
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
    const std::string path = "/tmp/varno-session-test-absent-" + std::to_string(::getpid());
    session.OpenPort(path);
    EXPECT_FALSE(session.IsOpen());
    ASSERT_EQ(events.Count(SessionEvent::PortFailed), 1);
    EXPECT_EQ(events.events.back().text, "COM-Port '" + path + "' not available!");
    EXPECT_EQ(session.PortFailureReason(), "no such device (unplugged?)");
    EXPECT_EQ(session.NextDueMs(), session.NowMs() + CLaserSession::ReopenPeriodMs);
    const long long start = session.NowMs();
    session.Advance(start + 3 * CLaserSession::ReopenPeriodMs);
    EXPECT_EQ(events.Count(SessionEvent::PortFailed), 4) << "tried at 3, 6 and 9 s";
    EXPECT_EQ(events.CountTrace("not available"), 1) << "one line for the whole outage";

    ASSERT_EQ(::symlink(laser.port.SlavePath().c_str(), path.c_str()), 0);
    session.Advance(start + 4 * CLaserSession::ReopenPeriodMs);
    ::unlink(path.c_str());
    EXPECT_TRUE(session.IsOpen());
    EXPECT_TRUE(session.PortFailureReason().empty());
    ASSERT_TRUE(Connected());
}

TEST_F(LaserSession, UnpluggedPortIsLostAtOnceAndReopenedWhenBack)
{
    auto adapter = std::make_unique<CPtyPair>();
    ASSERT_TRUE(adapter->IsValid());
    const std::string name = "/tmp/varno-session-test-adapter-" + std::to_string(::getpid());
    ::unlink(name.c_str());
    ASSERT_EQ(::symlink(adapter->SlavePath().c_str(), name.c_str()), 0);
    session.OpenPort(name);
    ASSERT_TRUE(session.IsOpen());
    Step();
    adapter.reset();
    ::unlink(name.c_str());
    ASSERT_TRUE(StepUntil([&] { return events.Count(SessionEvent::PortFailed) > 0; }, 10))
        << "the hang-up needs no 3 s of silence";
    EXPECT_FALSE(session.IsOpen());
    EXPECT_GE(session.reopenDueMs, 0);

    ASSERT_EQ(::symlink(laser.port.SlavePath().c_str(), name.c_str()), 0);
    session.Advance(session.reopenDueMs);
    ::unlink(name.c_str());
    EXPECT_TRUE(session.IsOpen());
    ASSERT_TRUE(Connected());
}

TEST_F(LaserSession, ChattyLineDoesNotStarvePolling)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.noiseIntervalMs = 20; });
    session.OpenPort(laser.port.SlavePath());
    ASSERT_TRUE(Polled()) << "every waiting reply is taken on each step";
    EXPECT_TRUE(session.IsConnected());
}

} // namespace
