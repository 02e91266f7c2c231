// The session pump on the event loop: the one timer follows the session's due time, an action the
// session is handed plans it anew, the port's input wakes it, and nothing runs once it has stopped.
#include "widgets/SessionPump.h"

#include "support/LaserTraffic.h"
#include "support/PtyPair.h"
#include "support/RecordedLaser.h"
#include "widgets/WindowTimers.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr int TickId = 7;

class SessionPump : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(laser.ok);
        // Held: the test fires the tick itself, as the owner's OnTimer would.
        timers.held = true;
    }

    // The owner's loop: the tick when it is set, and the port's input as it comes. The tick runs the
    // session ahead of the clock, so the laser is let answer what each tick wrote before the next one.
    bool RunUntil(const std::function<bool()>& condition)
    {
        return WaitUntil(
            [&] {
                if (timers.IsActive(TickId))
                    pump.OnTick();
                traffic.Settle(session);
                QCoreApplication::processEvents();
                return condition();
            },
            10s);
    }

    QSocketNotifier* PortNotifier() const { return pump.findChild<QSocketNotifier*>(); }

    CRecordedLaser laser;
    CLaserTraffic traffic{laser};
    QObject owner;
    int fired = 0;
    CWindowTimers timers{&owner, [this](int) { ++fired; }};
    CLaserSession session;
    CSessionPump pump{session, timers, TickId, nullptr};
};

} // namespace

TEST_F(SessionPump, FollowsTheSessionsDueTimeAndItsPort)
{
    EXPECT_FALSE(timers.IsActive(TickId)) << "nothing is due before a port is chosen";
    session.OpenPort(laser.port.SlavePath());
    QCoreApplication::processEvents();
    ASSERT_TRUE(timers.IsActive(TickId)) << "the port's opening handed the session its handshake";
    EXPECT_LE(timers.Interval(TickId), CLaserSession::CloseDeadlineMs);
    ASSERT_TRUE(RunUntil([&] { return session.IsConnected() && session.Model().hasStatus; }));
    ASSERT_GE(session.WaitDescriptor(), 0);
    ASSERT_NE(PortNotifier(), nullptr) << "the open port's input wakes the pump";
    EXPECT_EQ(PortNotifier()->socket(), session.WaitDescriptor());

    // An operator's action between ticks: the session says its work is due, and the pump plans it.
    const int starts = timers.StartCount(TickId);
    ASSERT_NE(session.SetLevel(30), 0);
    EXPECT_EQ(timers.StartCount(TickId), starts) << "planned after the action has returned";
    QCoreApplication::processEvents();
    EXPECT_GT(timers.StartCount(TickId), starts);
    ASSERT_TRUE(RunUntil([&] { return laser.CountReceived("!LEV 30") > 0; }));

    pump.Stop();
    EXPECT_FALSE(timers.IsActive(TickId));
    EXPECT_EQ(PortNotifier(), nullptr);
    const long long at = session.NowMs();
    pump.OnTick();
    session.SetLevel(40);
    QCoreApplication::processEvents();
    EXPECT_FALSE(timers.IsActive(TickId)) << "a stopped pump plans nothing";
    EXPECT_EQ(session.NowMs(), at);
    EXPECT_EQ(fired, 0) << "held timers never fire by themselves";
}
