#include "link/SerialPort.h"

#include "support/PtyPair.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SerialPort, PortNamesMapToDevicePaths)
{
    struct Case
    {
        const char* name;
        const char* path;
    } cases[] = {
        {"/dev/pts/7", "/dev/pts/7"}, {"COM1", "/dev/ttyS0"}, {"COM12", "/dev/ttyS11"},
        {"ttyUSB0", "/dev/ttyUSB0"},  {"COM", "/dev/COM"},    {"COM0", "/dev/COM0"},
        {"COMx", "/dev/COMx"},        {"com3", "/dev/com3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSerialPort::DevicePath(c.name), c.path) << c.name;
}

TEST(SerialPort, ClosedPortRefusesEverythingButKeepsSettings)
{
    CSerialPort port;
    char buffer[8];
    EXPECT_FALSE(port.Open("no-such-device-here"));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port.Write("x", 1), -1);
    EXPECT_FALSE(port.SetDtr(true));
    EXPECT_FALSE(port.SetBaudRate(9600));
    EXPECT_EQ(port.settings.baudRate, 9600);

    struct Case
    {
        int dataBits, stopBits;
        bool twoStopBits;
    } formats[] = {{8, 1, false}, {8, 2, true}, {8, 5, true}, {7, 0, true}};
    for (const Case& c : formats) {
        EXPECT_FALSE(port.SetDataFormat(c.dataBits, c.stopBits));
        EXPECT_EQ(port.settings.twoStopBits, c.twoStopBits) << c.stopBits;
        EXPECT_EQ(port.settings.dataBits, c.dataBits);
    }
    port.SetParity(true, true);
    port.SetParity(false, false);
    EXPECT_FALSE(port.settings.parityEnabled);
    EXPECT_TRUE(port.settings.oddParity) << "disabling parity leaves the parity kind alone";
}

TEST(SerialPort, MovesBytesOverAPseudoTerminal)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    EXPECT_TRUE(port.SetBaudRate(9600));
    EXPECT_TRUE(port.SetDataFormat(8, 1));
    EXPECT_TRUE(port.SetHandshake(false));
    EXPECT_TRUE(port.SetParity(false, true));

    char buffer[64];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0) << "nothing waiting: returns at once";

    EXPECT_EQ(port.Write("?STAT\r", 6), 6);
    EXPECT_EQ(pty.ReadFor(2s, "\r"), "?STAT\r");

    pty.Write("ACK\r");
    std::string received;
    ASSERT_TRUE(WaitUntil([&] {
        const int n = port.Read(buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
        return received.size() >= 4;
    }));
    EXPECT_EQ(received, "ACK\r") << "raw mode: carriage returns pass unchanged";

    EXPECT_FALSE(port.SetBaudRate(12345)) << "an unsupported rate fails the settings write";
    EXPECT_FALSE(port.IsOpen()) << "a failed settings write closes the port";
}

TEST(SerialPort, OpenIsExclusiveAndReopenReplacesThePort)
{
    CPtyPair first, second;
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    CSerialPort port, intruder;
    ASSERT_TRUE(port.Open(first.SlavePath()));
    EXPECT_FALSE(intruder.Open(first.SlavePath())) << "a port in use cannot be opened twice";

    ASSERT_TRUE(port.Open(second.SlavePath()));
    EXPECT_TRUE(intruder.Open(first.SlavePath())) << "the first port was released by the reopen";
    port.Close();
    EXPECT_TRUE(port.Open(second.SlavePath())) << "closing clears the exclusive flag";
}

TEST(SerialPort, NonTerminalFileDoesNotOpen)
{
    CSerialPort port;
    EXPECT_FALSE(port.Open("/dev/null"));
    EXPECT_FALSE(port.IsOpen());
}
