// The connection's course as a table: for each thing that happens to a connected laser, the states
// the session goes through and what follows the leave.
#include "support/SessionDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using S = ConnectionState;
using ConnectionCourse = CSessionDriver;

// Runs the turns one after another on a single session, so each starts in the state the one before
// it left. Moving or removing a turn changes the states expected of its neighbours; "answers
// again", for example, begins in Negotiating because the silent laser put the session there.
TEST_F(ConnectionCourse, EachTurnOfTheCourseGoesThroughItsStates)
{
    CRecordedLaser second;
    ASSERT_TRUE(second.ok);
    // The second laser must belong to the traffic before the port change makes the session talk to
    // it.
    traffic.Add(second);
    const struct
    {
        const char* name;
        std::function<void()> act;
        AfterLeave afterLeave; // seen right after the act
        std::function<bool()> until;
        std::vector<S> states;
    } turns[] = {
        {"port change",
         [&] { session.OpenPort(second.port.SlavePath()); },
         AfterLeave::Reconnect,
         [&] { return session.IsConnected(); },
         {S::Leaving, S::Idle, S::Negotiating, S::EnteringRemote, S::Connected}},
        {"Terminal mode",
         [&] { session.EnterTerminalMode(); },
         AfterLeave::Terminal,
         [&] { return !session.IsOpen(); },
         {S::Leaving, S::Idle}},
        {"back to Normal",
         [&] { session.LeaveTerminalMode(); },
         AfterLeave::Nothing,
         [&] { return session.IsConnected(); },
         {S::Idle, S::Negotiating, S::EnteringRemote, S::Connected}},
        {"silent laser",
         [&] { second.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; }); },
         AfterLeave::Nothing,
         [&] { return !session.IsConnected(); },
         {S::Idle, S::Negotiating}},
        {"answers again",
         [&] { second.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; }); },
         AfterLeave::Nothing,
         [&] { return session.IsConnected(); },
         {S::Negotiating, S::EnteringRemote, S::Connected}},
        {"close",
         [&] { session.Close(); },
         AfterLeave::Nothing,
         [&] { return session.IsClosed(); },
         {S::Closing, S::Closed}},
    };
    Polled();
    EXPECT_EQ(wire.states, (std::vector<S>{S::Idle, S::Negotiating, S::EnteringRemote, S::Connected}));
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.name);
        wire.states.clear();
        turn.act();
        // Read before time moves on: once the leave is over the plan is cleared, and a later look
        // would show Nothing.
        EXPECT_EQ(session.AfterLeaving(), turn.afterLeave);
        // Notes the state the act itself brought about, before the first step can replace it with
        // the next one.
        wire.NoteState();
        // Gives a turn at most 10000 ms and stops as soon as its condition holds, so states of a
        // later course do not join the list.
        RunFor(10000, turn.until);
        // A turn that starts connected leaves Connected first; the table names where it goes.
        EXPECT_EQ(std::vector<S>(wire.states.begin() + (wire.states.front() == S::Connected ? 1 : 0),
                                 wire.states.end()),
                  turn.states);
    }
}

TEST_F(ConnectionCourse, RefusedRemoteModeLeavesAndIsRetriedLater)
{
    laser.port.Control([](CLaserSimulator& sim) { sim.options.refuseRemote = true; });
    session.OpenPort(laser.port.SlavePath());
    // Stops at the moment the retry is planned, while the session is still Leaving; the next run
    // goes on until the port is let go and the plan is cleared.
    RunFor(2000, [&] { return session.AfterLeaving() == AfterLeave::RetryLater; });
    EXPECT_EQ(session.State(), S::Leaving);
    RunFor(1000, [&] { return session.State() == S::Idle; });
    EXPECT_EQ(session.AfterLeaving(), AfterLeave::Nothing);
    EXPECT_EQ(wire.states, (std::vector<S>{S::Idle, S::Negotiating, S::EnteringRemote, S::Leaving, S::Idle}));
}

} // namespace
