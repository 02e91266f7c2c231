// Every command an action hands the session has one fate, told once through OnCommandAnswered: what
// the laser answered, or why it was never sent or never answered.
#include "support/SessionDriver.h"

#include "audit/AuditFile.h"
#include "audit/AuditTrail.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

namespace {

using SessionAnswers = CSessionDriver;

// Both levels are set without a clock step between them, so the first is still queued when the
// second arrives. It is dropped, yet its ticket still gets a fate: a caller holding any ticket can
// rely on being told how it ended.
TEST_F(SessionAnswers, ANewerLevelSupersedesOneNotYetSent)
{
    Polled();
    const CommandTicket first = session.SetLevel(1);
    const CommandTicket second = session.SetLevel(10);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, first);
    RunFor(2000);
    // The dropped level is told before the one that replaced it is answered, which is why
    // answers[1] below belongs to the second ticket.
    EXPECT_EQ(wire.Fates(), (std::vector<std::string>{"!LEV 1: superseded", "!LEV 10: acknowledged"}));
    ASSERT_EQ(wire.answers.size(), 2u);
    EXPECT_EQ(wire.answers[1].ticket, second);
    EXPECT_TRUE(varno::Contains(wire.answers[1].answer, "ACK")) << wire.answers[1].answer;
    // A bare "!LEV 1" is also the start of "!LEV 10", so the character after the digit is part of
    // the search: a carriage return for a plain line, a space for one with something following.
    EXPECT_EQ(laser.CountReceived("!LEV 1\r") + laser.CountReceived("!LEV 1 "), 0)
        << "only the newer went out";
}

// Two refusals with different causes: the first because the simulator is told to refuse
// everything, the second because the raw line lacks its checksum.
TEST_F(SessionAnswers, RefusedAndRawLinesAreToldWhatTheLaserSaid)
{
    Polled();
    laser.port.Control([](CLaserSimulator& sim) { sim.options.refuseAll = true; });
    session.SendGeometry(CLaserModel::BeamStop, "!BLS", "!BLS");
    // The answer must be in before refuseAll is switched off again, otherwise "!BLS" could reach a
    // laser that accepts it.
    RunFor(1000, [&] { return !wire.answers.empty(); });
    laser.port.Control([](CLaserSimulator& sim) { sim.options.refuseAll = false; });
    session.SendRawLine("?LEV"); // as typed: without the checksum this laser expects
    RunFor(1000, [&] { return wire.answers.size() > 1; });
    EXPECT_EQ(wire.Fates(), (std::vector<std::string>{"!BLS: refused", "?LEV: refused"}));
    ASSERT_EQ(wire.answers.size(), 2u);
    EXPECT_EQ(wire.answers[1].answer, "ERR");
}

// A program's line goes out as the session frames its own: a laser that expects checksums answers it.
TEST_F(SessionAnswers, LinesSentForAProgramCarryTheChecksum)
{
    EXPECT_EQ(session.SendLine("?LEV"), 0) << "nothing before the connection";
    Polled();
    // Without checksums in force, the line would rightly go out bare and the last check of this
    // test would mean nothing.
    ASSERT_TRUE(session.IsChecksumOn());
    ASSERT_NE(session.SendLine("?LEV"), 0);
    // A carriage return ends a line on the wire, so this text would reach the laser as two
    // commands. It and the empty line get ticket 0 and no fate, which is why Fates() below holds a
    // single entry.
    EXPECT_EQ(session.SendLine("two\rlines"), 0);
    EXPECT_EQ(session.SendLine(""), 0);
    RunFor(1000, [&] { return !wire.answers.empty(); });
    EXPECT_EQ(wire.Fates(), (std::vector<std::string>{"?LEV: acknowledged"}));
    ASSERT_EQ(wire.answers.size(), 1u);
    EXPECT_TRUE(varno::BeginsWith(wire.answers[0].answer, "?LEV L")) << wire.answers[0].answer;
    EXPECT_EQ(laser.CountReceived("?LEV\r"), 0) << "never unframed";
}

// Commands waiting when the laser is left are meant for that laser: they go to no later one.
TEST_F(SessionAnswers, CommandsWaitingWhenTheLaserIsLeftAreNotSent)
{
    Polled();
    // Neither command has had a clock step in which to go out when Terminal mode is entered, so
    // both are still waiting as the laser is left.
    session.SendGeometry(CLaserModel::Gains, "!GAINX 10", "!GAINX");
    session.SetClock(CDateTime::FromParts(2026, 5, 6));
    ASSERT_TRUE(session.EnterTerminalMode());
    // Entering Terminal mode does not release the port at once; the session has to be stepped
    // until it has. Only then is coming back a new connection.
    RunFor(3000, [&] { return !session.IsOpen(); });
    session.LeaveTerminalMode();
    RunFor(5000, [&] { return session.IsConnected(); });
    // Two more seconds on the new connection give a command wrongly kept the time to reach the
    // laser before the counts are taken.
    RunFor(2000);
    // Fates come in the session's own order, not the order of the calls: the date was set second
    // but is told first. May 6 is written day first, as "06 05 2026".
    EXPECT_EQ(wire.Fates(), (std::vector<std::string>{"/DATE 06 05 2026: not sent", "!GAINX 10: not sent"}));
    EXPECT_EQ(laser.CountReceived("!GAINX"), 0);
    EXPECT_EQ(CLaserSession().SetLevel(5), 0) << "no ticket without a connection";
}

} // namespace

namespace {

// Two lasers, two sessions, one process: nothing one session knows or does reaches the other.
TEST(TwoSessions, PollSetAndCloseIndependently)
{
    CRecordedLaser first, second;
    ASSERT_TRUE(first.ok && second.ok);
    first.port.Control([](CLaserSimulator& sim) { sim.options.firmwareVersion = "4.1"; });
    second.port.Control([](CLaserSimulator& sim) { sim.options.firmwareVersion = "4.3"; });
    CLaserTraffic firstTraffic{first}, secondTraffic{second};
    CJumpingClock clock;
    CLaserSession a, b;
    CWire aWire(a), bWire(b);
    // Clock and observer are in place before either port is opened, so no early event is missed
    // and both sessions measure their waits on the same time.
    for (auto [session, wire] : {std::pair{&a, &aWire}, std::pair{&b, &bWire}}) {
        session->SetTimeSource(&clock);
        session->AddObserver(wire);
    }
    a.OpenPort(first.port.SlavePath());
    b.OpenPort(second.port.SlavePath());
    // Steps both sessions in lockstep on the shared clock, letting each laser's traffic settle
    // after every step. It returns when the condition holds or the time is up without saying
    // which, so callers check the outcome themselves.
    const auto run = [&](long long ms, const std::function<bool()>& until) {
        const long long end = clock.now + ms;
        while (clock.now < end && !until()) {
            clock.now += CLaserSession::StepMs;
            a.Advance(clock.now);
            b.Advance(clock.now);
            firstTraffic.Settle(a);
            secondTraffic.Settle(b);
        }
    };
    // Whether a level is taken depends on the firmware version, so both must have been read before
    // SetLevel is tried.
    run(10000, [&] { return a.Model().hasVersion && b.Model().hasVersion; });
    EXPECT_EQ(a.Model().laserVersion, "4.1");
    EXPECT_EQ(b.Model().laserVersion, "4.3") << "versions are each session's own";

    ASSERT_NE(b.SetLevel(25), 0) << "newer firmware takes a level in any mode";
    // The same call at the same moment gets a ticket from one session and 0 from the other; a
    // version shared between them would make the two results equal.
    EXPECT_EQ(a.SetLevel(25), 0) << "older firmware only while running";
    run(2000, [&] { return !bWire.answers.empty(); });
    EXPECT_EQ(bWire.Fates(), (std::vector<std::string>{"!LEV 25: acknowledged"}));
    EXPECT_TRUE(aWire.answers.empty());
    EXPECT_EQ(first.CountReceived("!LEV"), 0);

    a.Close();
    run(6000, [&] { return a.IsClosed(); });
    EXPECT_TRUE(a.IsClosed());
    EXPECT_FALSE(first.RemoteMode());
    EXPECT_TRUE(b.IsConnected()) << "the other goes on polling";
    // Counted only after the first session has closed, so the polls found below were sent without
    // it. The condition that is never true makes run() use its full 2.5 s.
    const int polls = second.CountReceived("?STAT");
    run(2500, [] { return false; });
    EXPECT_GT(second.CountReceived("?STAT"), polls);
    b.Close();
    run(6000, [&] { return b.IsClosed(); });
    EXPECT_FALSE(second.RemoteMode());
}

} // namespace

namespace {

using SessionAudit = CSessionDriver;

// Every command that changes the laser is in the trail once its fate is known, with who gave it; a
// query is not.
TEST_F(SessionAudit, CommandsThatChangeTheLaserAreRecordedWithTheirFate)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::string folder = ::testing::TempDir() + "varno-session-audit-" + std::to_string(::getpid());
    varno::CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(folder + "/audit.jsonl", why)) << why;
    session.SetAuditTrail(&trail);
    session.SetOrigin({"window", "operator", {}});
    Polled();
    // The record of a beam change carries the mode before it, so that mode must have been read
    // first; otherwise "before" could not be MODULATED.
    RunFor(3000, [&] { return session.Model().beamMode != varno::BeamMode::Unchanged; });
    ASSERT_NE(session.SetLevel(20), 0);
    {
        // For this block the command is given by another origin than the window set above. The
        // third field is the reason that ends up in the record, the fourth the confirmation.
        const CLaserSession::COriginScope scope(session, {"mqtt", "varno-lab1", "calibration", true});
        ASSERT_NE(session.SetBeamMode(varno::BeamMode::Fixed), 0);
    }
    session.SendRawLine("?LEV");
    // The query counts as the third answer: it gets its fate like the others although the trail
    // leaves it out.
    RunFor(2000, [&] { return wire.answers.size() == 3; });
    ASSERT_EQ(wire.answers.size(), 3u);
    EXPECT_EQ(trail.LastSeq(), 2) << "the query is not recorded";
    const varno::AuditVerdict verdict = varno::VerifyAuditTrail(folder + "/audit.jsonl");
    EXPECT_TRUE(verdict.whole) << verdict.why;
    std::ifstream file(folder + "/audit.jsonl");
    // The trail holds one JSON record per line, in the order the sequence numbers were given: the
    // level first, then the beam.
    std::string level, beam;
    std::getline(file, level);
    std::getline(file, beam);
    for (const char* part : {"\"source\":\"window\"", "\"who\":\"operator\"", "\"action\":\"set level\"",
                             "\"line\":\"!LEV 20\"", "\"after\":\"20\"", "\"result\":\"acknowledged\""})
        EXPECT_NE(level.find(part), std::string::npos) << part << " in " << level;
    for (const char* part : {"\"source\":\"mqtt\"", "\"who\":\"varno-lab1\"", "\"action\":\"set beam\"",
                             "\"before\":\"MODULATED\"", "\"after\":\"FIXED\"", "\"reason\":\"calibration\""})
        EXPECT_NE(beam.find(part), std::string::npos) << part << " in " << beam;
    std::filesystem::remove_all(folder);
}

// A command that changes the laser is refused up front when its record could not be written, so
// nothing is done that the trail does not show. Queries need no record and still pass.
TEST_F(SessionAudit, NoCommandGoesOutWhileTheTrailCannotRecordIt)
{
    varno::CAuditTrail trail; // never opened: it takes no record
    session.SetAuditTrail(&trail);
    Polled();
    EXPECT_EQ(session.SetLevel(20), 0);
    EXPECT_EQ(session.SendRawLine("!STANDBY"), 0);
    // Only the start is compared, since what follows the colon is the trail's own reason.
    EXPECT_TRUE(varno::BeginsWith(session.LastRefusal(), "audit trail not writable: "))
        << session.LastRefusal();
    EXPECT_NE(session.SendRawLine("?STAT"), 0) << "a query changes nothing";
    // One refusal for the level and one for "!STANDBY"; the query adds none.
    EXPECT_EQ(
        std::count_if(wire.events.begin(), wire.events.end(),
                      [](const CSessionEventInfo& e) { return e.kind == SessionEvent::CommandRefused; }),
        2);
    // A refused command that had been queued all the same would go out in this time, so the zero
    // counts below are taken after it.
    RunFor(1500);
    EXPECT_EQ(laser.CountReceived("!LEV"), 0);
    EXPECT_EQ(laser.CountReceived("!STANDBY"), 0);
}

} // namespace
