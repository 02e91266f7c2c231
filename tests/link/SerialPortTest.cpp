#include "link/SerialPort.h"

#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(port.LastError(), CSerialPort::Error::NoSuchDevice);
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
    EXPECT_EQ(port.LastError(), CSerialPort::Error::SettingsRefused);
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

namespace {

// A temporary folder for special files, removed with its contents.
class CTempFolder
{
public:
    CTempFolder()
    {
        char pattern[] = "/tmp/varno-port-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~CTempFolder()
    {
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove_all(path, error);
    }
    std::string path;
};

} // namespace

TEST(SerialPort, FailuresKeepTheirReason)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    CSerialPort holder;
    ASSERT_TRUE(holder.Open(pty.SlavePath()));
    CTempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string file = folder.path + "/file";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));

    using Error = CSerialPort::Error;
    struct Case
    {
        std::string name;
        Error error;
    } cases[] = {
        {"", Error::NoPortName},
        {"varno-test-no-such-device", Error::NoSuchDevice},
        {"/dev/null", Error::NotASerialPort},
        // Terminals, but not serial ports: taking one over would be wrong.
        {"/dev/ptmx", Error::NotASerialPort},
        {"/dev/tty", Error::NotASerialPort},
        {file, Error::NotASerialPort},
        {pty.SlavePath(), Error::Busy},
    };
    for (const Case& c : cases) {
        if (c.name.rfind("/dev/", 0) == 0 && ::access(c.name.c_str(), F_OK) != 0)
            continue;
        CSerialPort port;
        EXPECT_FALSE(port.Open(c.name)) << c.name;
        EXPECT_FALSE(port.IsOpen()) << c.name;
        EXPECT_EQ(port.LastError(), c.error) << c.name;
        EXPECT_EQ(port.ErrorText(), CSerialPort::ErrorText(c.error)) << c.name;
    }
    EXPECT_EQ(holder.LastError(), Error::None);
    EXPECT_EQ(holder.ErrorText(), "");
}

TEST(SerialPort, SpecialFileThatIsNoTerminalIsNeverOpened)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string fifo = folder.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

    CSerialPort port;
    EXPECT_FALSE(port.Open(fifo));
    EXPECT_EQ(port.LastError(), CSerialPort::Error::NotASerialPort);
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the special file was opened";
    ::close(watch);
}

TEST(SerialPort, ReasonsReadAsTheOperatorCanAct)
{
    using Error = CSerialPort::Error;
    EXPECT_EQ(CSerialPort::ErrorText(Error::NoSuchDevice), "no such device (unplugged?)");
    EXPECT_EQ(CSerialPort::ErrorText(Error::Busy), "in use by another program");
    EXPECT_EQ(CSerialPort::ErrorText(Error::NotASerialPort), "not a serial port");
    EXPECT_EQ(
        CSerialPort::ErrorText(Error::PermissionDenied, "uucp"),
        "permission denied: the device belongs to the group 'uucp'; add your user to it and log in again");
    EXPECT_NE(CSerialPort::ErrorText(Error::PermissionDenied).find("'dialout'"), std::string::npos)
        << "without a known group, the usual one";
    EXPECT_EQ(CSerialPort::ErrorText(Error::SystemError, "Input/output error"),
              "system error: Input/output error");

    struct Case
    {
        int errorNumber;
        Error error;
    } cases[] = {
        {ENOENT, Error::NoSuchDevice},     {ENODEV, Error::NoSuchDevice},    {ENXIO, Error::NoSuchDevice},
        {EACCES, Error::PermissionDenied}, {EPERM, Error::PermissionDenied}, {EBUSY, Error::Busy},
        {EWOULDBLOCK, Error::Busy},        {ENOTTY, Error::NotASerialPort},  {EINVAL, Error::SystemError}};
    for (const Case& c : cases)
        EXPECT_EQ(CSerialPort::ErrorFromErrno(c.errorNumber), c.error) << c.errorNumber;
}

TEST(SerialPort, HangUpFailsTheRead)
{
    char buffer[16];
    {
        auto pty = std::make_unique<CPtyPair>();
        ASSERT_TRUE(pty->IsValid());
        CSerialPort port;
        ASSERT_TRUE(port.Open(pty->SlavePath()));
        pty.reset();
        EXPECT_EQ(port.Read(buffer, sizeof buffer), -1) << "far end of the pseudo-terminal closed";
        EXPECT_EQ(port.LastError(), CSerialPort::Error::HungUp);
    }

    // An unplugged adapter's terminal is hung up by the kernel: its reads give an endless end of
    // file, which looks like a quiet line to a plain read.
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other < 0 || ::ioctl(other, TIOCVHANGUP) != 0) {
        if (other >= 0)
            ::close(other);
        GTEST_SKIP() << "hanging up a terminal needs root here";
    }
    ::close(other);
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port.LastError(), CSerialPort::Error::HungUp);
    EXPECT_EQ(port.ErrorText(), "the device hung up (unplugged?)");
}
