// Two sessions in one process, each on "Remote" with a station of its own and a callback port of its
// own: they connect, poll, set and close without touching each other.
#include "Station.h"

#include "SimulatedLaserPort.h"
#include "session/LaserSession.h"
#include "support/FreePort.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

struct CStationAndSession : CSessionObserver
{
    // Brings one side up in the order the steps depend on. The callback port is picked first
    // because station and session must both be given the same number, and the station's own port
    // is read back only after its start. The clock and observer are set before OpenPort begins the
    // connection. On a failed start the session is left untouched and the reason stays in
    // station.lastError.
    bool Start()
    {
        const int callbackPort = FreeTcpPort();
        if (!station.Start({0, callbackPort, CStation::SimulatorLaser}))
            return false;
        session.SetRemotePorts(station.Port(), callbackPort);
        session.SetTimeSource(&clock);
        session.AddObserver(this);
        session.OpenPort(CLaserSession::RemotePortName);
        return true;
    }
    void OnCommandAnswered(const CCommandAnswer& answer) override { answers.push_back(answer); }
    bool LaserRemoteMode()
    {
        bool on = false;
        station.Simulator()->Control([&](CLaserSimulator& laser) { on = laser.remoteMode; });
        return on;
    }
    int LaserLevel()
    {
        // Stands until the lambda has run, so a level of 0 read from the laser differs from no
        // reading.
        int level = -1;
        station.Simulator()->Control([&](CLaserSimulator& laser) { level = laser.level; });
        return level;
    }

    // Members are destroyed in reverse order, so the session goes before the clock it points to
    // and before its station.
    CStation station;
    CSteadySessionClock clock;
    CLaserSession session;
    std::vector<CCommandAnswer> answers;
};

// The stations answer on threads of their own: real time, with a deadline.
bool RunUntil(CStationAndSession& a, CStationAndSession& b, const std::function<bool()>& condition)
{
    return WaitUntil(
        [&] {
            // Both sessions advance on each pass, even when the condition concerns one of them;
            // otherwise the other side would stand still while it is being waited for.
            a.session.Advance(a.clock.NowMs());
            b.session.Advance(b.clock.NowMs());
            return condition();
        },
        15s);
}

TEST(TwoRemoteSessions, EachOnItsOwnStationAndCallbackPort)
{
    auto a = std::make_unique<CStationAndSession>();
    auto b = std::make_unique<CStationAndSession>();
    ASSERT_TRUE(a->Start()) << a->station.lastError;
    ASSERT_TRUE(b->Start()) << b->station.lastError;
    ASSERT_NE(a->session.CallbackPort(), b->session.CallbackPort());
    ASSERT_TRUE(
        RunUntil(*a, *b, [&] { return a->session.Model().hasVersion && b->session.Model().hasVersion; }));
    EXPECT_TRUE(a->LaserRemoteMode() && b->LaserRemoteMode());

    ASSERT_NE(b->session.SetLevel(35), 0);
    ASSERT_TRUE(RunUntil(*a, *b, [&] { return !b->answers.empty(); }));
    EXPECT_EQ(b->answers[0].fate, CommandFate::Acknowledged);
    EXPECT_EQ(b->LaserLevel(), 35);
    EXPECT_EQ(a->LaserLevel(), 0) << "the other laser got nothing";

    a->session.Close();
    // Station b keeps being stepped while a closes, so the checks that follow show b still
    // connected after a's complete leave.
    ASSERT_TRUE(RunUntil(*a, *b, [&] { return a->session.IsClosed(); }));
    EXPECT_FALSE(a->LaserRemoteMode());
    EXPECT_TRUE(b->session.IsConnected());
    EXPECT_TRUE(b->LaserRemoteMode());
    b->session.Close();
    ASSERT_TRUE(RunUntil(*a, *b, [&] { return b->session.IsClosed(); }));
    EXPECT_FALSE(b->LaserRemoteMode());
}

} // namespace
