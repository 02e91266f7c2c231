// The limits and alarms the session keeps for every front end: a level above the limit and remote
// emission refused whatever action asks, and alarms raised, acknowledged and cleared from the laser's
// own readings.
#include "support/SessionDriver.h"

#include "audit/AuditTrail.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The alarm changes the session told, as "name:transition".
class CAlarmWatch : public CSessionObserver
{
public:
    // Both lists grow together, so an index in one fits the other: the text serves to compare
    // order and names, the full change to check value and level.
    void OnAlarmChanged(const varno::AlarmChange& change) override
    {
        told.push_back(change.name + ":" + varno::AlarmTransitionName(change.transition));
        changes.push_back(change);
    }
    std::vector<std::string> told;
    std::vector<varno::AlarmChange> changes;
};

// Adds an alarm observer to the common driver, so a test can check command refusals through wire
// and alarm changes through alarms.
class SessionLimits : public CSessionDriver
{
protected:
    void SetUp() override
    {
        // The driver's own set-up comes first, so the alarm observer is added to a session that is
        // already prepared.
        CSessionDriver::SetUp();
        session.AddObserver(&alarms);
    }
    int Refusals() const { return wire.Count(SessionEvent::CommandRefused); }

    CAlarmWatch alarms;
};

// The limit has to hold for each way a level can reach the laser: as a number, in a typed line of
// either case, or inside a timer entry. Each attempt must return 0, give the reason and raise
// exactly one refusal event.
TEST_F(SessionLimits, NoActionSendsALevelAboveTheLimit)
{
    session.SetLimits({80, varno::RemoteEmission::Allow});
    Polled();
    varno::TimerEntry runningTimer;
    runningTimer.index = 2;
    // The level is given both in the state text and in the level field; with 90 against a limit of
    // 80 the entry is refused when it is set, not when the timer fires.
    runningTimer.state = "RN90";
    runningTimer.level = 90;
    runningTimer.active = true;
    runningTimer.changed = true;
    struct Case
    {
        const char* what;
        // Held as a callable so that the action runs inside the loop, after the refusals so far
        // have been counted.
        std::function<CommandTicket()> act;
    };
    const Case cases[] = {
        {"SetLevel", [&] { return session.SetLevel(81); }},
        {"SetMode RUN", [&] { return session.SetMode(varno::ModeLamp::Run, 95); }},
        {"SendRawLine !LEV", [&] { return session.SendRawLine("!LEV 90"); }},
        {"SendRawLine !RUN", [&] { return session.SendRawLine("!run 100"); }},
        {"SendLine !RUN", [&] { return session.SendLine("!RUN 81"); }},
        {"SetTimerEntry RN90", [&] { return session.SetTimerEntry(runningTimer); }},
        {"a remote SetLevel",
         [&] {
             // The origin is confirmed and remote emission allowed, so only the level of 100 can
             // be the cause of the refusal.
             const CLaserSession::COriginScope scope(session, {"mqtt", "lab", {}, true});
             return session.SetLevel(100);
         }},
    };
    int refusals = Refusals();
    for (const Case& c : cases) {
        EXPECT_EQ(c.act(), 0) << c.what;
        EXPECT_EQ(session.LastRefusal(), "above the limit of 80 %") << c.what;
        // The running count shows that each attempt adds one event, not none and not two.
        EXPECT_EQ(Refusals(), ++refusals) << c.what;
    }
    ASSERT_NE(session.SetLevel(80), 0) << "the limit itself is allowed";
    // A command that is taken clears the reason left by the last refusal.
    EXPECT_EQ(session.LastRefusal(), "");
    RunFor(2000, [&] { return !wire.answers.empty(); });
    EXPECT_EQ(wire.Fates(), (std::vector<std::string>{"!LEV 80: acknowledged"}));
    // These are beginnings of lines: "!LEV 9" would also find "!LEV 90", and "!RUN" and "!run" are
    // both needed because one line above was typed in lower case.
    for (const char* line : {"!LEV 81", "!LEV 9", "!RUN", "!run", "XRN90"})
        EXPECT_EQ(laser.CountReceived(line), 0) << line;
}

// "!RUN" without a number names no level, so the session judges it by the level it last read from
// the laser.
TEST_F(SessionLimits, ABareRunIsHeldToTheLevelTheLaserRunsAt)
{
    session.SetLimits({50, varno::RemoteEmission::Allow});
    Polled();
    RunFor(3000, [&] { return session.Model().hasLevel; });
    ASSERT_NE(session.SetLevel(40), 0);
    // The ticket only says that the command was taken; the model must show 40 before the bare run
    // can be judged by it.
    RunFor(2000, [&] { return session.Model().level == 40; });
    EXPECT_NE(session.SendRawLine("!RUN"), 0) << "at 40 % within the limit";
    // Nothing is sent to the laser here: 40 passed under 50, and the same 40 fails as soon as the
    // limit is 30.
    session.SetLimits({30, varno::RemoteEmission::Allow});
    EXPECT_EQ(session.SendRawLine("!RUN"), 0) << "the laser's 40 % is now above the limit";
    EXPECT_EQ(session.LastRefusal(), "above the limit of 30 %");
}

// Confirm takes a remote command only with its confirmation, Deny refuses it even then, and Allow
// asks for nothing. Window and command line are not remote, so Deny does not touch them.
TEST_F(SessionLimits, RemoteEmissionIsTakenAsTheSettingSays)
{
    Polled();
    struct Case
    {
        varno::RemoteEmission emission;
        CommandOrigin origin;
        bool taken;
        const char* refusal;
    };
    // The line gateway row comes from the loopback address and is still held to be remote: the
    // source decides, not where the connection comes from.
    const Case cases[] = {
        {varno::RemoteEmission::Confirm,
         {"mqtt", "lab", {}, false},
         false,
         "emission from a remote front end needs confirmation"},
        {varno::RemoteEmission::Confirm,
         {"line-gateway", "127.0.0.1", {}, false},
         false,
         "emission from a remote front end needs confirmation"},
        {varno::RemoteEmission::Confirm, {"mqtt", "lab", {}, true}, true, ""},
        {varno::RemoteEmission::Deny,
         {"mqtt", "lab", {}, true},
         false,
         "emission from a remote front end is denied"},
        {varno::RemoteEmission::Deny, {"window", "ana", {}, false}, true, ""},
        {varno::RemoteEmission::Deny, {"cli", "ana", {}, false}, true, ""},
        {varno::RemoteEmission::Allow, {"mqtt", "lab", {}, false}, true, ""},
    };
    for (const Case& c : cases) {
        // A limit of 100 keeps the level check out of the way, so each refusal comes from the
        // emission setting alone.
        session.SetLimits({100, c.emission});
        const CLaserSession::COriginScope scope(session, c.origin);
        const std::string what = c.origin.source + " under " + varno::RemoteEmissionName(c.emission);
        // Test, run, fixed beam and a typed "!STBY" all count as emission. The typed line shows
        // that raw text is judged by what it does, as the calls are.
        for (const std::function<CommandTicket()>& act : std::vector<std::function<CommandTicket()>>{
                 [&] { return session.SetMode(varno::ModeLamp::Test, 10); },
                 [&] { return session.SetMode(varno::ModeLamp::Run, 20); },
                 [&] { return session.SetBeamMode(varno::BeamMode::Fixed); },
                 [&] { return session.SendRawLine("!STBY"); }}) {
            EXPECT_EQ(act() != 0, c.taken) << what;
            EXPECT_EQ(session.LastRefusal(), c.refusal) << what;
        }
        // What does not emit is taken from anywhere.
        EXPECT_NE(session.SetMode(varno::ModeLamp::Off, 0), 0) << what;
        // Going back to a modulated beam is not emission, while the fixed beam above is; even a
        // denied origin may do it.
        EXPECT_NE(session.SetBeamMode(varno::BeamMode::Modulated), 0) << what;
    }
}

// The simulated laser's crystal temperature driven beyond the level and back: the alarm is raised,
// stays until acknowledged, and clears only inside its dead band.
TEST_F(SessionLimits, AnAlarmFollowsTheLasersReadings)
{
    varno::AlarmSettings settings;
    auto& nlo = settings.readings[static_cast<int>(varno::AlarmReading::NloTemperature)];
    nlo.levels[static_cast<int>(varno::AlarmKind::HighAlarm)] = 30.0;
    // With the level at 30 and a dead band of 2, the reading has to fall by 2 below the level
    // before the alarm clears: 29 keeps it, 20 ends it.
    nlo.deadband = 2.0;
    session.SetAlarmSettings(settings);
    session.SetOrigin({"window", "ana", {}});
    Polled();
    const auto state = [&] { return session.Alarms().Find("NloTemperatureHighAlarm")->state; };
    EXPECT_EQ(state(), varno::AlarmState::Normal);
    EXPECT_TRUE(session.Alarms().Listed().empty());

    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 60.0; });
    RunFor(5000, [&] { return !alarms.told.empty(); });
    ASSERT_EQ(alarms.told, (std::vector<std::string>{"NloTemperatureHighAlarm:raised"}));
    EXPECT_EQ(state(), varno::AlarmState::Active);
    ASSERT_TRUE(alarms.changes.front().value.has_value());
    // The change carries the reading that crossed the level, which need not be the 60 set in the
    // simulator; only that it lies above 30 is certain.
    EXPECT_GT(*alarms.changes.front().value, 30.0);
    EXPECT_EQ(alarms.changes.front().level, 30.0);
    EXPECT_TRUE(session.Alarms().AnyUnacknowledged());

    EXPECT_FALSE(session.AcknowledgeAlarm("NoSuchAlarm"));
    EXPECT_EQ(session.LastRefusal(), "no alarm named NoSuchAlarm");
    // "all" stands for every alarm waiting to be seen. The name recorded is that of the session's
    // origin, here "ana", and observers are told within the call, with no clock step needed.
    ASSERT_TRUE(session.AcknowledgeAlarm("all"));
    EXPECT_EQ(state(), varno::AlarmState::Acknowledged);
    EXPECT_EQ(session.Alarms().Find("NloTemperatureHighAlarm")->acknowledgedBy, "ana");
    ASSERT_EQ(alarms.told.size(), 2u);
    EXPECT_EQ(alarms.told[1], "NloTemperatureHighAlarm:acknowledged");

    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 29.0; });
    // This wait is meant to run out: it stops early only if a change is told, which would be the
    // failure checked next.
    RunFor(3000, [&] { return alarms.told.size() > 2; });
    EXPECT_EQ(alarms.told.size(), 2u) << "29 is inside the level but not by the dead band";
    laser.port.Control([](CLaserSimulator& sim) { sim.nloTemperature = 20.0; });
    RunFor(5000, [&] { return alarms.told.size() > 2; });
    ASSERT_EQ(alarms.told.size(), 3u);
    EXPECT_EQ(alarms.told[2], "NloTemperatureHighAlarm:cleared");
    // An alarm already acknowledged goes straight back to Normal when it clears, with nobody left
    // to see it.
    EXPECT_EQ(state(), varno::AlarmState::Normal) << "acknowledged before it cleared";
}

TEST_F(SessionLimits, ReadingsStaleWhileTheLaserAnswersTooLate)
{
    varno::AlarmSettings settings;
    settings.staleSeconds = 2.0;
    session.SetAlarmSettings(settings);
    Polled();
    // Longer than the 2 s stale limit, so silence here proves that each new reading starts the
    // time again.
    RunFor(2500);
    EXPECT_TRUE(alarms.told.empty()) << "readings come every second";
    // The laser answers, but its status answers stop: the polls go on and nothing is read.
    laser.port.Control([](CLaserSimulator& sim) { sim.options.answerDelayMs = 2600; });
    // An answer delay of 2.6 s is over the 2 s stale limit but under the 3 s after which a silent
    // laser counts as lost, so staleness is reported first.
    RunFor(4000, [&] { return !alarms.told.empty(); });
    ASSERT_FALSE(alarms.told.empty());
    EXPECT_EQ(alarms.told.front(), "StaleReadings:raised");
}

TEST_F(SessionLimits, AcknowledgementsAreRecordedWithWho)
{
    const std::string folder = ::testing::TempDir() + "varno-session-ack-" + std::to_string(::getpid());
    varno::CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(folder + "/audit.jsonl", why)) << why;
    session.SetAuditTrail(&trail);
    varno::AlarmSettings settings;
    // A low warning at 1.0 needs no help from the simulator: with the laser off, the power read
    // lies below it from the start.
    settings.readings[static_cast<int>(varno::AlarmReading::Power)]
        .levels[static_cast<int>(varno::AlarmKind::LowWarning)] = 1.0;
    session.SetAlarmSettings(settings);
    Polled();
    RunFor(2000, [&] { return !alarms.told.empty(); });
    ASSERT_EQ(alarms.told, (std::vector<std::string>{"PowerLowWarning:raised"})) << "the laser is off";
    {
        const CLaserSession::COriginScope scope(session, {"mqtt", "ops varno-lab1", {}});
        ASSERT_TRUE(session.AcknowledgeAlarm("PowerLowWarning"));
        // Acknowledging twice succeeds but adds no second record, which is why LastSeq() is 1
        // below.
        EXPECT_TRUE(session.AcknowledgeAlarm("PowerLowWarning")) << "seen already: nothing more to record";
    }
    EXPECT_EQ(trail.LastSeq(), 1);
    std::ifstream file(folder + "/audit.jsonl");
    std::string line;
    std::getline(file, line);
    // The record has the same fields as one for a command, with the alarm's name in place of the
    // line sent.
    for (const char* part :
         {"\"source\":\"mqtt\"", "\"who\":\"ops varno-lab1\"", "\"action\":\"acknowledge alarm\"",
          "\"line\":\"PowerLowWarning\"", "\"result\":\"acknowledged\""})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;

    trail.Close(); // a trail that cannot take the record: nothing is acknowledged unrecorded
    // The answer is false even though the alarm raised above was already acknowledged: a closed
    // trail is not passed over because little is left to do.
    EXPECT_FALSE(session.AcknowledgeAlarm("all"));
    EXPECT_TRUE(varno::BeginsWith(session.LastRefusal(), "audit trail not writable: "))
        << session.LastRefusal();
    std::filesystem::remove_all(folder);
}

} // namespace
