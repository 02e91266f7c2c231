// The link against a real pseudo-terminal, the test playing the laser on the master side.
#include "link/LaserLink.h"

#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

class LaserLinkPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty->IsValid());
        ASSERT_TRUE(link.Open(pty->SlavePath()));
    }

    // Steps the link until a reply line is there; the laser's bytes need a moment to cross the pty.
    bool StepUntilReply(std::string& line)
    {
        return WaitUntil([&] {
            link.Service();
            return link.TakeReply(line);
        });
    }

    std::unique_ptr<CPtyPair> pty = std::make_unique<CPtyPair>();
    CLaserLink link;
};

} // namespace

TEST_F(LaserLinkPty, WritesFramedCommandsWithAndWithoutChecksum)
{
    link.QueueCommand("?STAT", "", false, "");
    link.Service();
    EXPECT_EQ(pty->ReadFor(2s, "\r"), "?STAT\r");

    link.checksumMode = true;
    link.QueueCommand("?STAT", "", false, "");
    link.Service();
    EXPECT_EQ(pty->ReadFor(2s, "\r"), std::string("?STAT ^\r"));
}

TEST_F(LaserLinkPty, UnansweredLineIsResentFiveTimesInFiftySteps)
{
    link.QueueCommand("?BL", "", true, "?BL");
    for (int step = 0; step <= 50; ++step)
        link.Service();
    std::string wire;
    WaitUntil([&] {
        wire += pty->ReadAvailable();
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
    ASSERT_TRUE(WaitUntil([&] {
        link.Service();
        return link.rxBuffer == "?CH";
    }));
    pty->Write("K- ACK\r\r");
    std::string line;
    ASSERT_TRUE(StepUntilReply(line));
    EXPECT_EQ(line, "?CHK- ACK");
    EXPECT_FALSE(link.awaitingAck);
}

TEST_F(LaserLinkPty, VanishedDeviceCountsAsSilenceAndNeverCrashes)
{
    pty.reset(); // the adapter is unplugged: reads on the slave now fail
    link.QueueCommand("?STAT", "", true, "?STAT");
    int errors = 0;
    for (int step = 0; step < 120; ++step) {
        link.Service();
        std::string line;
        while (link.TakeReply(line))
            errors += line == CLaserLink::ConnectionError;
    }
    EXPECT_EQ(errors, 2);
    EXPECT_TRUE(link.IsOpen()) << "the owner decides to close or reconnect";
}
