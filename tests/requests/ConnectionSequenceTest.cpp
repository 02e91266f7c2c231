/*
 * Runs the whole connection sequence against a simulated laser on a pseudo-terminal, from the
 * checksum query to the polled group of requests. Step() moves one command from the scheduler to
 * the link, services the link, dispatches at most one reply and ticks the scheduler. Notifications
 * posted on the way wait in a queue until the end of the step, where OnCommand advances the
 * connection: the checksum result triggers "/REMOTE+", and its answer replaces the registered
 * requests with the polled group. StepUntil repeats this in real time until a condition holds.
 */
#include "SimulatedLaserPort.h"
#include "link/LaserLink.h"
#include "requests/BeamModeRequest.h"
#include "requests/BeamStopRequest.h"
#include "requests/ChecksumRequest.h"
#include "requests/CommandIds.h"
#include "requests/DateTimeRequest.h"
#include "requests/ErrorRequest.h"
#include "requests/GainRequest.h"
#include "requests/NotifyTarget.h"
#include "requests/RemoteRequest.h"
#include "requests/RequestScheduler.h"
#include "requests/ScanfailRequest.h"
#include "requests/StatusRequest.h"
#include "requests/TimerRequest.h"
#include "requests/VersionRequest.h"
#include "requests/VersionValues.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The main window's part of the connection, reduced to what the requests need: it owns the link, the
// requests and the scheduler, runs its timers as explicit steps, and handles the notifications.
class CConnectionHarness : public CNotifyTarget
{
public:
    CConnectionHarness()
    {
        // Must cover each request, since those without a target drop their replies, as the
        // checksum and beam mode tests show.
        for (CLaserRequest* request : AllRequests())
            request->target = this;
        // As the window's initialisation does.
        remote.SetAcknowledge(true, "");
        checksum.SetAcknowledge(true, "");
        gain.SetAcknowledge(true, "");
        beamStop.SetAcknowledge(true, "");
        scanfail.SetAcknowledge(true, "");
        beamMode.SetAcknowledge(false, "");
    }

    std::vector<CLaserRequest*> AllRequests()
    {
        return {&error,   &remote, &checksum, &status,   &beamMode, &dateTime,
                &version, &timer,  &gain,     &beamStop, &scanfail};
    }

    bool Connect(const std::string& path)
    {
        if (!link.Open(path))
            return false;
        // Drop what an earlier connection registered. Of the three requests registered next only
        // the checksum query is activated, so "?CHK" opens the conversation.
        scheduler.Clear();
        scheduler.Register(&remote);
        scheduler.Register(&error);
        scheduler.Register(&checksum);
        checksum.SetActive(true);
        timeCounter = 0;
        return true;
    }

    // One pass of the window's timers 1, 3, 5 and 2, then the posted notifications.
    void Step()
    {
        std::string command, key, echo;
        bool acknowledge = false;
        // At most one command leaves per step. Its key, acknowledge flag and echo go along to the
        // link, which needs them to match the answer.
        if (scheduler.NextCommand(command, key, acknowledge, echo)) {
            sent.push_back(command);
            link.QueueCommand(command, key, acknowledge, echo);
        }
        // The counter runs 100, 200 and so on to 1000 and then back to 0, so a full cycle takes
        // eleven steps.
        timeCounter += 100;
        if (timeCounter > 1000)
            timeCounter = 0;
        // This test steps faster than the window's 50 ms; silence supervision is the link's own test.
        link.silenceCountdown = CLaserLink::WaitSteps;
        link.Service(timeCounter);
        std::string line;
        if (link.TakeReply(line) && !line.empty()) {
            received.push_back(line);
            // A request may post from in here. The handler can clear the scheduler, so it has to
            // wait until dispatch and tick have returned.
            scheduler.DispatchReply(line);
        }
        scheduler.Tick(timeCounter);
        while (!posted.empty()) {
            // Copy the id and remove it before handling, so that a handler may post again. Such a
            // notification is still handled in this step.
            const int id = posted.front();
            posted.pop_front();
            OnCommand(id);
        }
    }

    // Faster than the window's 50 ms, slow enough that a 9600-baud answer comes before a resend.
    static constexpr std::chrono::milliseconds StepPeriod{20};

    // Steps at most once per StepPeriod until done holds or the deadline passes.
    bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s)
    {
        // Set one second back, so the first poll steps at once.
        auto last = std::chrono::steady_clock::now() - 1s;
        return WaitUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now - last >= StepPeriod) {
                    last = now;
                    Step();
                }
                // Checked at each poll, including those between two steps.
                return done();
            },
            deadline);
    }

    void PostCommand(int id) override { posted.push_back(id); }
    // Runs inside the request's reply handling, so lastReply is copied before another line can
    // replace it. NewReply is not the timer's alone, as beam mode raises it too, so an entry need
    // not be a fresh timer answer.
    void SendCommand(int id) override
    {
        // The timer page reads each answer before the next line is dispatched.
        if (id == CommandId::NewReply)
            timerAnswers.push_back(timer.lastReply);
    }

    void OnCommand(int id)
    {
        notifications.push_back(id);
        switch (id) {
        case CommandId::ChecksumNegotiated:
            // Hand the negotiated mode to the link before "/REMOTE+" is queued.
            link.checksumMode = checksum.checksumOn;
            ++checksumNotifications;
            // This command goes straight to the link, not through the scheduler, so it does not
            // appear in the sent list.
            if (!connected)
                link.QueueCommand("/REMOTE+", "/REMOTE", true, "/REMOTE+");
            break;
        case CommandId::RemoteAnswered:
            // The remote request stays registered after the handshake, so a later answer must not
            // rebuild the group and restart the counter.
            if (!connected) {
                connected = true;
                // Removes the checksum request. The ten registrations that follow are the count
                // the test expects.
                scheduler.Clear();
                scheduler.Register(&remote);
                scheduler.Register(&error);
                scheduler.Register(&version);
                version.SetActive(true);
                scheduler.Register(&status);
                status.SetActive(true);
                scheduler.Register(&beamMode);
                beamMode.SetActive(true);
                scheduler.Register(&beamStop);
                beamStop.SetActive(true);
                scheduler.Register(&gain);
                gain.SetActive(true);
                // Registered but not activated, like the remote and error requests, so it has
                // nothing to ask at the start.
                scheduler.Register(&dateTime);
                scheduler.Register(&scanfail);
                scanfail.SetActive(true);
                scheduler.Register(&timer);
                // Queues the seven timer queries, T0 to T6, that the test waits for.
                timer.QueueAllTimers();
                timeCounter = 0;
            }
            break;
        case CommandId::ErrorText:
            errors.push_back(error.errorText);
            break;
        default:
            break;
        }
    }

    int CountOf(int id) const
    {
        int count = 0;
        for (int n : notifications)
            count += n == id ? 1 : 0;
        return count;
    }

    CLaserLink link;
    CRequestScheduler scheduler;
    CErrorRequest error;
    CRemoteRequest remote;
    CChecksumRequest checksum;
    CStatusRequest status;
    CBeamModeRequest beamMode;
    CDateTimeRequest dateTime;
    CVersionRequest version;
    CTimerRequest timer;
    CGainRequest gain;
    CBeamStopRequest beamStop;
    CScanfailRequest scanfail;

    int timeCounter = 0;
    bool connected = false;
    int checksumNotifications = 0;
    std::deque<int> posted;
    // Holds posted notifications once they are handled. Those delivered through SendCommand are
    // not listed.
    std::vector<int> notifications;
    std::vector<std::string> sent;
    std::vector<std::string> received;
    std::vector<std::string> timerAnswers;
    std::vector<std::string> errors;
};

class ConnectionSequence : public testing::Test
{
protected:
    void SetUp() override
    {
        // The version values are shared by the whole process, so they are restored before and
        // after the test.
        CVersionValues::Shared().Restore();
        // These values differ from the restored defaults, so finding them later proves that they
        // came from the laser's answer.
        laser.Control([](CLaserSimulator& simulator) {
            simulator.options.firmwareVersion = "4.3";
            simulator.options.hardwareCode = "101";
            simulator.options.hardwareRevision = "0604";
            simulator.options.remoteVersion = "1.2";
        });
        // A skip in SetUp bypasses the test body, but TearDown still runs and must cope with a
        // link that was not opened.
        if (!laser.Start())
            GTEST_SKIP() << "no pseudo-terminal for the simulated laser";
    }
    void TearDown() override
    {
        // Close the link's end before the simulated laser stops.
        harness.link.CloseIfOpen();
        laser.Stop();
        CVersionValues::Shared().Restore();
    }

    std::string Trace() const
    {
        std::string text = "sent:";
        for (const std::string& s : harness.sent)
            text += " [" + s + "]";
        text += "\nreceived:";
        for (const std::string& r : harness.received)
            text += " [" + r + "]";
        return text;
    }

    CSimulatedLaserPort laser;
    CConnectionHarness harness;
};

TEST_F(ConnectionSequence, FromChecksumNegotiationToPolling)
{
    ASSERT_TRUE(harness.Connect(laser.SlavePath()));

    // "?CHK", "!CHK+" for a laser with checksums off, then 104.
    ASSERT_TRUE(harness.StepUntil([&] { return harness.checksumNotifications > 0; })) << Trace();
    EXPECT_TRUE(harness.checksum.checksumOn);
    EXPECT_TRUE(harness.link.checksumMode);
    EXPECT_EQ(harness.checksum.command, "?CHK");
    ASSERT_FALSE(harness.sent.empty());
    EXPECT_EQ(harness.sent.front(), "?CHK");

    // "/REMOTE+" answered: the polled group is registered.
    ASSERT_TRUE(harness.StepUntil([&] { return harness.connected; })) << Trace();
    EXPECT_NE(harness.remote.remoteText.find("/REMOTE+"), std::string::npos);
    EXPECT_EQ(harness.scheduler.Count(), 10);

    // The version answer, a status answer and the seven timer entries.
    std::set<std::string> timerEntries;
    const auto allAnswered = [&] {
        // Rebuilt at each poll from the answers collected so far. The set absorbs repeats.
        timerEntries.clear();
        for (const std::string& answer : harness.timerAnswers) {
            const size_t p = answer.find("?TIMR T");
            // "?TIMR T" has seven characters, so position p + 7 must exist to hold the timer's
            // digit. With "?TIMR T3 ACK" p is 0 and the eight characters taken are "?TIMR T3".
            if (p != std::string::npos && answer.find("ACK") != std::string::npos && p + 7 < answer.size())
                timerEntries.insert(answer.substr(p, 8));
        }
        return harness.CountOf(CommandId::VersionUpdated) > 0 &&
               harness.status.lastReply.find("?STAT") != std::string::npos && timerEntries.size() == 7;
    };
    ASSERT_TRUE(harness.StepUntil(allAnswered)) << Trace();

    const CVersionValues& values = CVersionValues::Shared();
    EXPECT_NE(harness.version.lastReply.find("?VER"), std::string::npos);
    EXPECT_EQ(values.laserVersion, "4.3");
    EXPECT_EQ(values.hardwareCode, "101");
    EXPECT_EQ(values.hardwareRevision, "0604");
    EXPECT_EQ(values.remoteVersion, "1.2");
    EXPECT_EQ(harness.status.lastReply.rfind("?STAT", 0), 0u);
    // The first command after the handshake is the version query, the group's first active request.
    ASSERT_GE(harness.sent.size(), 3u);
    // Index 0 is "?CHK" and index 1 the switch-on. "/REMOTE+" bypassed this list, which puts the
    // version query at index 2.
    EXPECT_EQ(harness.sent[1], "!CHK+");
    EXPECT_EQ(harness.sent[2], "?VER RV1.1 MLV1.0");
    EXPECT_EQ(timerEntries, (std::set<std::string>{"?TIMR T0", "?TIMR T1", "?TIMR T2", "?TIMR T3", "?TIMR T4",
                                                   "?TIMR T5", "?TIMR T6"}));
    EXPECT_TRUE(harness.errors.empty()) << (harness.errors.empty() ? "" : harness.errors.front());
}

} // namespace
