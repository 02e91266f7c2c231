#pragma once

// A laser session driven as a front end drives it, under a clock the test moves in jumps: the
// simulated laser on a pseudo-terminal, every line written with the session's time, the session's
// events and each command's fate.
#include "session/LaserSession.h"

#include "SimulatedLaserPort.h"
#include "link/ProtocolText.h"
#include "support/LaserTraffic.h"
#include "support/RecordedLaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(ConnectionState state, std::ostream* out)
{
    *out << ConnectionStateName(state);
}

inline constexpr long long ResendIntervalMs = CLaserLink::ResendSteps * CLaserSession::StepMs;

class CJumpingClock : public CSessionClock
{
public:
    long long NowMs() const override { return now; }
    long long now = 0;
};

struct WireLine
{
    long long atMs;
    std::string text;
    // The bytes the session had received when it wrote the line.
    long long received;
};

// Every line the session wrote, stamped with the session's time, and what the session said.
class CWire : public CLogSink, public CSessionObserver
{
public:
    explicit CWire(const CLaserSession& session) : session(session) {}

    void AddLine(const std::string& text) override
    {
        if (!varno::BeginsWith(text, "Sending:"))
            return;
        const std::string line = text.substr(8, text.find('\r') - 8);
        written.push_back({session.NowMs(), line, session.Traffic().bytesReceived});
    }
    void OnSessionEvent(const CSessionEventInfo& event) override
    {
        events.push_back(event);
        NoteState();
    }
    // The connection's course as it went, each state once in a row.
    void NoteState()
    {
        if (states.empty() || states.back() != session.State())
            states.push_back(session.State());
    }
    void OnDueChanged() override { ++dueChanges; }
    void OnCommandAnswered(const CCommandAnswer& answer) override { answers.push_back(answer); }
    // The fates told so far, as "line: fate".
    std::vector<std::string> Fates() const
    {
        std::vector<std::string> fates;
        for (const CCommandAnswer& answer : answers)
            fates.push_back(answer.line + ": " + CommandFateText(answer.fate));
        return fates;
    }

    int Count(SessionEvent kind) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const CSessionEventInfo& e) { return e.kind == kind; }));
    }
    int Written(const std::string& prefix, long long sinceMs = 0) const
    {
        return static_cast<int>(std::count_if(written.begin(), written.end(), [&](const WireLine& line) {
            return line.atMs >= sinceMs && varno::BeginsWith(line.text, prefix);
        }));
    }
    long long FirstWritten(const std::string& prefix) const
    {
        for (const WireLine& line : written) {
            if (varno::BeginsWith(line.text, prefix))
                return line.atMs;
        }
        return -1;
    }
    // A line written again, with nothing received in between, before the resend interval passed: a
    // burst, or a resend run in the past.
    std::string Doubled() const
    {
        for (size_t i = 1; i < written.size(); ++i) {
            if (written[i].text == written[i - 1].text && written[i].received == written[i - 1].received &&
                written[i].atMs - written[i - 1].atMs < ResendIntervalMs)
                return written[i].text + " at " + std::to_string(written[i - 1].atMs) + " and " +
                       std::to_string(written[i].atMs) + " ms";
        }
        return {};
    }

    const CLaserSession& session;
    std::vector<WireLine> written;
    std::vector<CSessionEventInfo> events;
    std::vector<CCommandAnswer> answers;
    std::vector<ConnectionState> states;
    int dueChanges = 0;
};

class CSessionDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(laser.ok);
        session.SetTimeSource(&clock);
        session.AddObserver(&wire);
        session.SetLog(&wire);
    }
    void TearDown() override { EXPECT_EQ(wire.Doubled(), ""); }

    void Settle() { traffic.Settle(session); }

    // The front end's loop for ms of clock time: it sleeps until the session is due, the laser's
    // answers arrive meanwhile, and input on the port wakes it at once.
    void RunFor(long long ms, const std::function<bool()>& until = {})
    {
        const long long end = clock.now + ms;
        while (clock.now < end && !(until && until())) {
            const long long due = session.NextDueMs();
            clock.now = due < 0 ? end : std::clamp(due, clock.now, end);
            session.Advance(clock.now);
            wire.NoteState();
            Settle();
            if (session.WaitDescriptor() >= 0 && !session.InputPending() &&
                session.Traffic().inputWaiting > 0)
                session.InputReady(clock.now);
        }
    }

    void Polled()
    {
        session.OpenPort(laser.port.SlavePath());
        RunFor(10000, [&] { return session.Model().hasStatus && session.Model().hasVersion; });
        ASSERT_TRUE(session.IsConnected());
        ASSERT_TRUE(session.Model().hasStatus);
    }

    void PausedByTimer(int number)
    {
        laser.port.Control([number](CLaserSimulator& sim) { sim.FireTimer(number); });
        RunFor(3000, [&] { return session.IsPausedByTimer(); });
        ASSERT_TRUE(session.IsPausedByTimer());
    }

    bool LaserChecksumMode()
    {
        bool on = false;
        laser.port.Control([&](CLaserSimulator& sim) { on = sim.checksumMode; });
        return on;
    }

    CRecordedLaser laser;
    CLaserTraffic traffic{laser};
    CJumpingClock clock;
    CLaserSession session;
    CWire wire{session};
};
