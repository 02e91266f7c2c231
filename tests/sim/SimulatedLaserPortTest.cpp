// The simulated laser behind a real pseudo-terminal, alone and with the link engine and the scheduler.
#include "SimulatedLaserPort.h"
#include "SimulatorPortProvider.h"

#include "link/LaserLink.h"
#include "requests/LaserRequest.h"
#include "requests/RequestScheduler.h"

#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The program's end of the line, without the link engine.
class CTestLine
{
public:
    // O_NONBLOCK makes a read with nothing waiting return at once, which ReadUntil needs for its
    // polling. O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. A
    // failed open leaves a negative fd.
    explicit CTestLine(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~CTestLine()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The destructor closes fd, so a copy would close the same descriptor twice.
    CTestLine(const CTestLine&) = delete;
    CTestLine& operator=(const CTestLine&) = delete;

    bool IsOpen() const { return fd >= 0; }
    void Write(const std::string& bytes)
    {
        // A failed ASSERT leaves only Write, not the calling test, so the test goes on to its next
        // read.
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything read until `until` has arrived (or the deadline passed).
    std::string ReadUntil(const std::string& until)
    {
        std::string text;
        // The result of the wait is ignored: after a timeout the caller gets whatever arrived, and
        // its comparison shows how far the answer came.
        WaitUntil([&] {
            char buffer[256];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0)
                text.append(buffer, static_cast<size_t>(count));
            return text.find(until) != std::string::npos;
        });
        return text;
    }

private:
    int fd;
};

long long LinesSent(CSimulatedLaserPort& port)
{
    long long sent = 0;
    // The count is handed out through a captured reference, so this relies on Control having run
    // the callback before it returns.
    port.Control([&](CLaserSimulator& laser) { sent = laser.linesSent; });
    return sent;
}

// Records every line the scheduler hands out and sends what the test queues on it.
class CWatchingRequest : public CLaserRequest
{
public:
    void OnReply(const std::string& line) override
    {
        // Lines beyond the first thousand are dropped, so SawLineBeginningWith cannot find them.
        if (lines.size() < 1000)
            lines.push_back(line);
    }
    void OnTick(int) override {}
    void Reset() override {}

    void Send(const std::string& text, bool ack, const std::string& ackEcho)
    {
        Queue(text, "", ack, ackEcho);
        SetActive(true);
    }
    bool SawLineBeginningWith(const std::string& start) const
    {
        for (const std::string& line : lines) {
            // compare yields 0 only when the whole prefix is there: "?CHK" does not match "?CHK-
            // ACK", but "?CHK+ ACK\r" does match "?CHK+".
            if (line.compare(0, start.size(), start) == 0)
                return true;
        }
        return false;
    }

    std::vector<std::string> lines;
};

} // namespace

TEST(SimulatedLaserPort, AnswersOnThePtyDropsWhatNobodyHearsAndKeepsItsState)
{
    CSimulatedLaserPort port;
    ASSERT_TRUE(port.Start());
    ASSERT_FALSE(port.SlavePath().empty());
    {
        CTestLine line(port.SlavePath());
        ASSERT_TRUE(line.IsOpen());
        ASSERT_TRUE(WaitUntil([&] { return port.IsLineOpen(); }));
        line.Write("!CHK+\r");
        EXPECT_EQ(line.ReadUntil("\r"), "!CHK+ ACK\r");
    }
    ASSERT_TRUE(WaitUntil([&] { return !port.IsLineOpen(); }));

    // Unasked lines while the line is closed reach nobody, not even the next opener.
    const long long before = LinesSent(port);
    // Remote mode together with a warning makes the laser speak without being asked.
    port.Control([](CLaserSimulator& laser) {
        laser.remoteMode = true;
        laser.warning = true;
    });
    // Without this wait the line could be reopened before anything was sent, and the test would
    // prove nothing about dropped lines.
    ASSERT_TRUE(WaitUntil([&] { return LinesSent(port) > before; }));
    port.Control([](CLaserSimulator& laser) { laser.remoteMode = false; });

    CTestLine line(port.SlavePath());
    ASSERT_TRUE(WaitUntil([&] { return port.IsLineOpen(); }));
    line.Write(CLaserLink::AddChecksum("?CHK") + "\r"); // checksum mode survived the reconnection
    // ReadUntil returns everything read, so a line left over from the closed time would stand in
    // front of this answer and break the exact comparison.
    EXPECT_EQ(line.ReadUntil("\r"), "?CHK+ ACK\r");

    port.Stop();
    EXPECT_FALSE(port.IsRunning());
}

TEST(SimulatorPortProvider, LendsOneLaserToTheNameSimulatorOnly)
{
    CSimulatorPortProvider provider;
    std::string path;
    EXPECT_FALSE(provider.DevicePathFor("COM1", path));
    // Refusing a name must not create the laser as a side effect; it appears only with the first
    // request for "Simulator".
    EXPECT_EQ(provider.Port(), nullptr);
    ASSERT_TRUE(provider.DevicePathFor("Simulator", path));
    std::string again;
    ASSERT_TRUE(provider.DevicePathFor("Simulator", again));
    EXPECT_EQ(again, path);
    ASSERT_NE(provider.Port(), nullptr);
    EXPECT_TRUE(provider.Port()->IsRunning());
}

// The link engine and the scheduler talk to the simulated laser as the main window does: one step
// every 50 ms, checksum negotiation, remote mode, one status answer.
TEST(SimulatedLaserPort, LinkNegotiatesChecksumsEntersRemoteModeAndReadsStatus)
{
    CSimulatorPortProvider provider;
    CLaserLink link;
    link.portProvider = &provider;
    ASSERT_TRUE(link.Open("Simulator"));
    CRequestScheduler scheduler;
    CWatchingRequest request;
    scheduler.Register(&request);

    // Dated one second back, so the first call to step runs at once instead of waiting out the 50
    // ms.
    auto lastStep = std::chrono::steady_clock::now() - 1s;
    // WaitUntil calls this about every 2 ms, and calls less than 50 ms after the last step do
    // nothing. A step passes on at most one command, services the link, then delivers every reply
    // that is complete.
    auto step = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastStep < 50ms)
            return;
        lastStep = now;
        std::string command, key, echo;
        bool ack = false;
        if (scheduler.NextCommand(command, key, ack, echo))
            link.QueueCommand(command, key, ack, echo);
        link.Service();
        std::string line;
        while (link.TakeReply(line))
            scheduler.DispatchReply(line);
    };
    // The link moves only while a wait runs, because the condition itself does the stepping.
    // Recorded lines are never cleared, so each wait needs a prefix that no earlier answer had.
    auto waitForLine = [&](const std::string& start) {
        return WaitUntil([&] {
            step();
            return request.SawLineBeginningWith(start);
        });
    };

    request.Send("?CHK", true, "?CHK");
    ASSERT_TRUE(waitForLine("?CHK- ACK"));
    request.Send("!CHK+", true, "!CHK+");
    ASSERT_TRUE(waitForLine("!CHK+ ACK"));
    // The laser has just confirmed checksum mode, so the link has to switch before the next
    // command is queued.
    link.checksumMode = true;
    request.Send("/REMOTE+", true, "/REMOTE+");
    ASSERT_TRUE(waitForLine("/REMOTE+ ACK"));
    // No acknowledgement is asked for here; the status line itself is the answer.
    request.Send("?STAT", false, "");
    ASSERT_TRUE(waitForLine("?STAT MDOF KYON ILON "));

    bool remote = false;
    bool checksum = false;
    provider.Port()->Control([&](CLaserSimulator& laser) {
        remote = laser.remoteMode;
        checksum = laser.checksumMode;
    });
    EXPECT_TRUE(remote);
    EXPECT_TRUE(checksum);
    EXPECT_FALSE(link.awaitingAck);
    // Checked over all recorded lines, so an error between two awaited answers fails the test too.
    for (const std::string& line : request.lines) {
        EXPECT_EQ(line.find("ERR"), std::string::npos) << line;
        EXPECT_NE(line, CLaserLink::ConnectionError);
    }
}
