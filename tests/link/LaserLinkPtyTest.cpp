// The link against a real pseudo-terminal, the test playing the laser on the master side.
#include "link/LaserLink.h"

#include "support/PtyPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <termios.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs the link over a real pseudo-terminal: the link opens the slave side while the test reads
// and writes the master side. A failed assertion in SetUp keeps the test body from running, so the
// tests may take an open link for granted.
class LaserLinkPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty->IsValid());
        // Some of these take the terminal away while the link keeps it open.
        link.port.lockFolder = locks.path;
        ASSERT_TRUE(link.Open(pty->SlavePath()));
    }

    // Steps the link until a reply line is there; the laser's bytes need a moment to cross the pty.
    bool StepUntilReply(std::string& line)
    {
        // One poll is one Service step, so waiting for a reply also moves the link's countdowns.
        // Tests that count steps therefore call Service themselves instead.
        return WaitUntil([&] {
            link.Service();
            return link.TakeReply(line);
        });
    }

    // Members are destroyed in reverse order: first the link, then the pseudo-terminal, then the
    // lock folder. The link thus still finds its folder when it goes away.
    CTempFolder locks;
    std::unique_ptr<CPtyPair> pty = std::make_unique<CPtyPair>();
    CLaserLink link;
};

} // namespace

TEST_F(LaserLinkPty, WritesFramedCommandsWithAndWithoutChecksum)
{
    link.QueueCommand("?STAT", "", false, "");
    link.Service();
    EXPECT_EQ(pty->ReadFor(2s, "\r"), "?STAT\r");

    // The same command now ends in a space and a checksum character before the carriage return.
    // "?STAT " sums to 411, plus one for each of its 6 bytes gives 417; 95 are missing to 512, so
    // the character is 94, '^'.
    link.checksumMode = true;
    link.QueueCommand("?STAT", "", false, "");
    link.Service();
    EXPECT_EQ(pty->ReadFor(2s, "\r"), std::string("?STAT ^\r"));
}

TEST_F(LaserLinkPty, UnansweredLineIsResentFiveTimesInFiftySteps)
{
    link.QueueCommand("?BL", "", true, "?BL");
    // Step 0 writes the line and steps 10, 20, 30, 40 and 50 repeat it, which takes 51 passes.
    for (int step = 0; step <= 50; ++step)
        link.Service();
    std::string wire;
    WaitUntil([&] {
        wire += pty->ReadAvailable();
        // Six lines of four bytes make 24. Waiting for the count rather than for a carriage return
        // keeps the loop from stopping after the first line.
        return wire.size() >= 6 * 4;
    });
    EXPECT_EQ(wire, "?BL\r?BL\r?BL\r?BL\r?BL\r?BL\r");
}

TEST_F(LaserLinkPty, LinesSplitAcrossReadsAndAcknowledgementArrive)
{
    link.QueueCommand("?CHK", "", true, "?CHK");
    link.Service();
    ASSERT_EQ(pty->ReadFor(2s, "\r"), "?CHK\r");
    pty->Write("?CH");
    // The second piece is written once the first sits in rxBuffer; sent together, both could
    // arrive in one read and the split would go untested.
    ASSERT_TRUE(WaitUntil([&] {
        link.Service();
        return link.rxBuffer == "?CH";
    }));
    // The first carriage return completes the line begun by "?CH". The second one ends an empty
    // line, which gives no reply.
    pty->Write("K- ACK\r\r");
    std::string line;
    ASSERT_TRUE(StepUntilReply(line));
    EXPECT_EQ(line, "?CHK- ACK");
    EXPECT_FALSE(link.awaitingAck);
}

TEST_F(LaserLinkPty, HungUpDeviceIsReportedAtOnceThenCountsAsSilence)
{
    pty.reset(); // the adapter is unplugged: the slave hangs up
    link.QueueCommand("?STAT", "", true, "?STAT");
    std::vector<int> errorSteps;
    // The hang-up is reported in step 0, and steps 1 to 60 make up the sixty silent ones. A third
    // report would fall in step 120, just past the loop.
    for (int step = 0; step < 120; ++step) {
        link.Service();
        std::string line;
        // Replies are drained within the step that produced them, so the loop counter tells when
        // the error was raised.
        while (link.TakeReply(line)) {
            if (line == CLaserLink::ConnectionError)
                errorSteps.push_back(step);
        }
    }
    EXPECT_EQ(errorSteps, (std::vector<int>{0, 60})) << "the hang-up at once, then the silence rule";
    EXPECT_EQ(link.LastErrorText(), "the device hung up (unplugged?)");
    EXPECT_TRUE(link.IsOpen()) << "the owner decides to close or reconnect";
}

TEST(LaserLinkOpen, AppliesTheLineSettingsAndMapsParity)
{
    struct Case
    {
        const char* name;
        int parity;
        bool enabled;
        bool odd;
    } cases[] = {
        {"0 is none", 0, false, false},
        {"1 is even", 1, true, false},
        {"2 is odd", 2, true, true},
        {"any other value is odd", 7, true, true},
    };
    for (const Case& c : cases) {
        CPtyPair pty;
        ASSERT_TRUE(pty.IsValid());
        CLaserLink link;
        link.parity = c.parity;
        ASSERT_TRUE(link.Open(pty.SlavePath())) << c.name << ": " << link.LastErrorText();
        termios tio{};
        // The settings are read back from the terminal itself, which shows what took effect and
        // not just what the link asked for.
        ASSERT_TRUE(pty.SlaveSettings(tio));
        EXPECT_EQ(::cfgetospeed(&tio), B9600) << c.name;
        EXPECT_EQ(::cfgetispeed(&tio), B9600) << c.name;
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << c.name;
        EXPECT_EQ(tio.c_cflag & CSTOPB, 0u) << c.name;
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u) << c.name;
        // CLOCAL makes the terminal ignore the modem control lines, and CREAD turns the receiver
        // on.
        EXPECT_NE(tio.c_cflag & CLOCAL, 0u) << c.name;
        EXPECT_NE(tio.c_cflag & CREAD, 0u) << c.name;
        // A pseudo-terminal always reports CS8 without PARENB; the parity check and kind survive.
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.enabled) << c.name;
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.enabled && c.odd) << c.name;
        EXPECT_EQ(link.port.settings.parityEnabled, c.enabled) << c.name;
        // With parity off the stored kind has no effect, so it is compared just for the enabled
        // cases.
        if (c.enabled) {
            EXPECT_EQ(link.port.settings.oddParity, c.odd) << c.name;
        }
        // Flow control would swallow the XON and XOFF bytes, and ICRNL would turn the carriage
        // return that ends a reply into a line feed.
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u) << c.name;
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.name;
        EXPECT_EQ(tio.c_oflag & OPOST, 0u) << c.name;
        // Reads still return at once (the port is non-blocking); one character asked for tells a
        // quiet line (EAGAIN) from a hung-up one (end of file).
        EXPECT_EQ(tio.c_cc[VMIN], 1) << c.name;
        EXPECT_EQ(tio.c_cc[VTIME], 0) << c.name;
    }
}

TEST(LaserLinkOpen, RefusedLineSettingsLeaveTheLinkClosed)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    CLaserLink link;
    link.baudRate = 12345;
    EXPECT_FALSE(link.Open(pty.SlavePath()));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.port.IsOpen());
    EXPECT_EQ(link.LastErrorText(), "the device refused the line settings");

    link.baudRate = 9600;
    // The same link and terminal are used again, so a descriptor, lock or exclusive mark kept from
    // the refused attempt would show here.
    EXPECT_TRUE(link.Open(pty.SlavePath())) << "nothing is left half open";
    EXPECT_EQ(link.LastErrorText(), "");
}

TEST_F(LaserLinkPty, StepWithoutReadingLeavesThePortAloneAndCountsAsSilence)
{
    pty->Write("?STAT MDOF ACK\r");
    // This waits on the port alone; a Service call here would read the line before the step under
    // test.
    ASSERT_TRUE(WaitUntil([&] { return link.port.BytesWaiting() > 0; }));
    const int countdown = link.silenceCountdown;
    // With false as second argument the step skips the read. It still takes one off the silence
    // countdown, although a line is waiting.
    EXPECT_EQ(link.Service(0, false), 0);
    EXPECT_EQ(link.silenceCountdown, countdown - 1);
    EXPECT_GT(link.port.BytesWaiting(), 0) << "the line is still in the port";
    std::string line;
    ASSERT_TRUE(StepUntilReply(line));
    EXPECT_EQ(line, "?STAT MDOF ACK");
}
