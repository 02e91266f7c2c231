/*
 * Drives the serial port class against real pseudo-terminals and real processes, and checks how it
 * opens, configures, reads, refuses and releases a device. A typical test creates a
 * pseudo-terminal, opens its slave path through the port and plays the far end or a competing
 * program itself. Refusals are judged by both the error code and the text for the operator. What
 * ties ports together is held by the system: exclusive marks, descriptors of other processes and
 * lock files. Tests therefore close, kill or delete in a fixed order, and some branches depend on
 * running as root.
 */
#include "link/SerialPort.h"

#include "support/PtyPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <grp.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(SerialPort, PortNamesMapToDevicePaths)
{
    // COM names count from 1 and ttyS devices from 0, so COM12 becomes ttyS11. COM0 has no such
    // counterpart and is treated like an ordinary name below /dev, as is the lower-case form. A
    // full path is kept as it is.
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
    // A closed port answers -1, which callers can tell from the 0 of an open but quiet line.
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port.Write("x", 1), -1);
    EXPECT_FALSE(port.SetDtr(true));
    EXPECT_FALSE(port.SetBaudRate(9600));
    EXPECT_EQ(port.settings.baudRate, 9600);

    struct Case
    {
        // One stop bit means one; the other values in the table, even 0, select two. The setters
        // return false on a closed port but still store what they were given.
        int dataBits, stopBits;
        bool twoStopBits;
    } formats[] = {{8, 1, false}, {8, 2, true}, {8, 5, true}, {7, 0, true}};
    for (const Case& c : formats) {
        EXPECT_FALSE(port.SetDataFormat(c.dataBits, c.stopBits));
        EXPECT_EQ(port.settings.twoStopBits, c.twoStopBits) << c.stopBits;
        EXPECT_EQ(port.settings.dataBits, c.dataBits);
    }
    // The second call switches parity off and passes false for odd as well, yet the stored kind
    // stays as the first call left it.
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
    // The port is non-blocking: 0 means that nothing is waiting, while -1 is kept for failures.
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0) << "nothing waiting: returns at once";

    EXPECT_EQ(port.Write("?STAT\r", 6), 6);
    EXPECT_EQ(pty.ReadFor(2s, "\r"), "?STAT\r");

    pty.Write("ACK\r");
    std::string received;
    // The four bytes may cross in several pieces, so they are collected until the count is
    // reached.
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
    // Both ports belong to this process, so the refusal below cannot rest on telling processes
    // apart.
    CSerialPort port, intruder;
    ASSERT_TRUE(port.Open(first.SlavePath()));
    EXPECT_FALSE(intruder.Open(first.SlavePath())) << "a port in use cannot be opened twice";

    // Opening an open port first lets go of the old device, which the intruder can then take.
    ASSERT_TRUE(port.Open(second.SlavePath()));
    EXPECT_TRUE(intruder.Open(first.SlavePath())) << "the first port was released by the reopen";
    port.Close();
    // This reopens a terminal that was marked exclusive a moment ago. The mark belongs to the
    // terminal and can outlast the descriptor, so Close has to clear it.
    EXPECT_TRUE(port.Open(second.SlavePath())) << "closing clears the exclusive flag";
}

namespace {} // namespace

TEST(SerialPort, FailuresKeepTheirReason)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    CSerialPort holder;
    // Keeps the terminal open for the whole test, so that the last case meets a port in use by
    // this same program.
    ASSERT_TRUE(holder.Open(pty.SlavePath()));
    CTempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // An ordinary file serves as a path that exists and can be opened but is no terminal.
    const std::string file = folder.path + "/file";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));

    using Error = CSerialPort::Error;
    struct Case
    {
        std::string name;
        Error error;
        std::string text;
    } cases[] = {
        {"", Error::NoPortName, "no port chosen"},
        {"varno-test-no-such-device", Error::NoSuchDevice, "no such device (unplugged?)"},
        {"/dev/null", Error::NotASerialPort, "not a serial port"},
        // Terminals, but not serial ports: taking one over would be wrong.
        {"/dev/ptmx", Error::NotASerialPort, "not a serial port"},
        {"/dev/tty", Error::NotASerialPort, "not a serial port"},
        {file, Error::NotASerialPort, "not a serial port"},
        {pty.SlavePath(), Error::Busy, "in use by another connection of this program"},
    };
    for (const Case& c : cases) {
        // A system without one of these device files skips that case. Names without the /dev/
        // prefix are still tried, since a missing device is what one of them is about.
        if (c.name.rfind("/dev/", 0) == 0 && ::access(c.name.c_str(), F_OK) != 0)
            continue;
        // A fresh port for each case makes sure that the reason comes from this open and not from
        // an earlier one.
        CSerialPort port;
        EXPECT_FALSE(port.Open(c.name)) << c.name;
        EXPECT_FALSE(port.IsOpen()) << c.name;
        EXPECT_EQ(port.LastError(), c.error) << c.name;
        EXPECT_EQ(port.ErrorText(), c.text) << c.name;
    }
    // The refused attempts on its terminal leave the holder's own state untouched.
    EXPECT_EQ(holder.LastError(), Error::None);
    EXPECT_EQ(holder.ErrorText(), "");
}

TEST(SerialPort, SpecialFileThatIsNoTerminalIsNeverOpened)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string fifo = folder.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The watch is in place before the port is tried, so an open would be recorded even if the
    // file were closed again at once.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

    CSerialPort port;
    EXPECT_FALSE(port.Open(fifo));
    EXPECT_EQ(port.LastError(), CSerialPort::Error::NotASerialPort);
    char events[4096];
    // The watch is non-blocking: with no event recorded the read fails with -1, and a positive
    // count would mean that the FIFO had been opened.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the special file was opened";
    ::close(watch);
}

TEST(SerialPort, ReasonsReadAsTheOperatorCanAct)
{
    using Error = CSerialPort::Error;
    EXPECT_EQ(CSerialPort::ErrorText(Error::NoSuchDevice), "no such device (unplugged?)");
    EXPECT_EQ(CSerialPort::ErrorText(Error::Busy), "in use by another program");
    EXPECT_EQ(CSerialPort::ErrorText(Error::NotASerialPort), "not a serial port");
    EXPECT_EQ(CSerialPort::ErrorText(Error::LeftLocked), "left locked by a program that ended");
    // The detail takes the place of the general "another program", so the text names the holder
    // without repeating itself.
    EXPECT_EQ(CSerialPort::ErrorText(Error::Busy, "another program (minicom, process 42)"),
              "in use by another program (minicom, process 42)");
    EXPECT_EQ(CSerialPort::ErrorText(Error::SystemError, "Input/output error"),
              "system error: Input/output error");

    // Several error numbers share one reason, because the operator can do the same about them. A
    // number without a reason of its own, here EINVAL, becomes a system error.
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
        // Held by pointer so that the far end can be closed while the port on the slave side stays
        // open.
        auto pty = std::make_unique<CPtyPair>();
        ASSERT_TRUE(pty->IsValid());
        // Declared before the port, so the folder is still there when the port is destroyed.
        const CTempFolder locks;
        CSerialPort port;
        port.lockFolder = locks.path;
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
    // A second descriptor is needed because the hang-up is requested with an ioctl that the port
    // does not offer. O_NOCTTY keeps the terminal from becoming this process's controlling one,
    // whose hang-up would send it a signal.
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other < 0 || ::ioctl(other, TIOCVHANGUP) != 0) {
        if (other >= 0)
            ::close(other);
        GTEST_SKIP() << "hanging up a terminal needs root here";
    }
    ::close(other);
    // A hung-up terminal reads as end of file. The port must turn that into a failure, or it would
    // look like a line with nothing waiting.
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port.LastError(), CSerialPort::Error::HungUp);
    EXPECT_EQ(port.ErrorText(), "the device hung up (unplugged?)");
}

// The reason for a refused open names who may use the device; a group only when joining it helps.
TEST(SerialPort, PermissionReasonNamesWhoMayUseTheDevice)
{
    // Joining the group is advised when the group may both read and write and is not root's. With
    // 0640 the group can only read, so membership would not help and the owner alone is named.
    const struct
    {
        const char* name;
        unsigned mode;
        const char* group;
        std::string detail;
    } cases[] = {
        {"group may read and write", 0660, "dialout",
         "the device belongs to the group 'dialout'; add your user to it and log in again"},
        {"owner only, root's group", 0600, "root", "only the user 'root' may read and write the device"},
        {"owner only, a group that may only read", 0640, "dialout",
         "only the user 'root' may read and write the device"},
        {"root's group is never advised", 0660, "root",
         "only the user 'root' and members of the group 'root' may read and write the device"},
        {"no one", 0000, "dialout", "no one may read and write the device (its permissions allow neither)"},
        {"everyone, yet refused", 0666, "dialout",
         "everyone may read and write the device, but the system refuses it (an access rule beyond its "
         "permissions)"},
    };
    for (const auto& c : cases) {
        // The last argument says whether the group is root's, which here follows from the name in
        // the table.
        EXPECT_EQ(CSerialPort::PermissionDetail(c.mode, "root", c.group, std::string(c.group) == "root"),
                  c.detail)
            << c.name;
    }
}

// A NUL byte in a stored name ended the name there when opened: a prefix that may be another device.
TEST(SerialPort, NameWithANulByteIsRefusedAndItsPrefixNeverOpened)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    CSerialPort port;
    // The appended part is built with a length, since a literal starting with a NUL byte would
    // count as empty. Passed on as a C string, the name would end at that byte and be the valid
    // terminal path.
    EXPECT_FALSE(port.Open(pty.SlavePath() + std::string(1, '\0') + "7"));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), CSerialPort::Error::NoSuchDevice);
    EXPECT_EQ(port.ErrorText(), "no such device: the name contains a NUL byte");
    CSerialPort other;
    EXPECT_TRUE(other.Open(pty.SlavePath())) << "the prefix is free: nothing of it was opened";
}

namespace {

// Another program: a child process that runs work and then waits until it is ended.
class CChildProcess
{
public:
    // Returns after the child has run its work and reported it with one byte, so the caller can
    // rely on the work being done. If the pipe, the fork or the report fails, ok stays false, and
    // tests check it first.
    explicit CChildProcess(const std::function<void()>& work, const char* name = "varno-holder")
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_NAME, name);
            ::close(ready[0]);
            // Descriptors that the work opens stay open, because the child does not return from
            // here: it pauses until it is killed.
            work();
            [[maybe_unused]] const ssize_t written = ::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        // The parent has closed its own writing end by now. If the child died before reporting,
        // the read would therefore end with 0 instead of waiting for good.
        char byte = 0;
        ok = pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~CChildProcess() { End(); }
    // Waiting for the killed child makes sure that its descriptors are closed and that its number
    // no longer names a process. Setting pid to -1 makes a second call, such as the destructor's,
    // do nothing; the check also matters because kill with -1 would signal every process within
    // reach.
    void End()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    pid_t pid = -1;
    bool ok = false;
};

// What an open by another user says, from a child process that becomes that user; empty when this
// test does not run as root.
std::string OpenAsUser(uid_t user, gid_t group, const std::string& path)
{
    if (::geteuid() != 0)
        return {};
    // The pipe carries the outcome back, since the child's change of user must not touch the test
    // process and cannot be undone.
    int result[2];
    if (::pipe(result) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        std::string text = "setuid failed";
        // The order matters: supplementary groups and the group are changed while the child is
        // still root, because after setuid it may no longer change them. If a step fails, the text
        // set above is sent instead.
        if (::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(user) == 0) {
            // The port lives in this inner block, so its destructor runs before the child leaves.
            // The exit below skips destructors.
            CSerialPort port;
            text = port.Open(path) ? std::string("opened") : port.ErrorText();
        }
        [[maybe_unused]] const ssize_t written = ::write(result[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string text;
    char buffer[512];
    // Reads until end of file, which comes when the child has exited, as the parent has closed its
    // own writing end.
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

// Serves as both user and group number. No account lookup is needed, because just the numbers are
// handed to the system.
constexpr uid_t Nobody = 65534;

} // namespace

// A terminal program that holds the port with a plain open (no lock, no exclusive mark) went
// unnoticed, and both read the laser's answers.
TEST(SerialPort, PlainOpenByAnotherProgramIsInUseAndNamesIt)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    // The descriptor is deliberately not kept: it stays open until the child is killed, with
    // neither a lock nor an exclusive mark to give it away.
    CChildProcess holder([&] { ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY); });
    ASSERT_TRUE(holder.ok);
    CSerialPort port;
    EXPECT_FALSE(port.Open(pty.SlavePath()));
    EXPECT_EQ(port.LastError(), CSerialPort::Error::Busy);
    // The name is the one the child gave itself. Linux keeps 15 characters of it, so a longer name
    // in the helper would come back cut.
    EXPECT_EQ(port.ErrorText(),
              "in use by another program (varno-holder, process " + std::to_string(holder.pid) + ")");
    holder.End();
    EXPECT_TRUE(port.Open(pty.SlavePath())) << "free again once the other program ended";
}

namespace {

// The lock file names of a pseudo-terminal's slave: by its last name and by its path below /dev.
std::vector<std::string> PseudoTerminalLockFiles(const std::string& folder, const std::string& slavePath)
{
    // For /dev/pts/7 the names are LCK..7 and LCK..pts_7.
    const std::string number = std::filesystem::path(slavePath).filename().string();
    return {folder + "/LCK.." + number, folder + "/LCK..pts_" + number};
}

std::string LockFileText(pid_t pid)
{
    // The number is right-aligned to ten places and followed by a line feed, eleven characters in
    // all: process 42 gives eight spaces, "42" and the line feed.
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string FileText(const std::string& path)
{
    // Returns the content byte for byte. A file that does not exist gives an empty text, which no
    // comparison with a lock text can match.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST(SerialPort, LockFilesOfLiveProgramsAreHonouredAndStaleOnesReplaced)
{
    CPtyPair pty;
    CTempFolder folder;
    ASSERT_TRUE(pty.IsValid() && !folder.path.empty());
    // Both children do no work; they exist to lend a process number that is alive and one that is
    // not.
    CChildProcess live([] {});
    CChildProcess ended([] {});
    ASSERT_TRUE(live.ok && ended.ok);
    // Copied beforehand, because End sets the member to -1.
    const pid_t endedPid = ended.pid;
    ended.End();

    CSerialPort port;
    port.lockFolder = folder.path;
    const std::vector<std::string> lockFiles = port.LockFilePaths(pty.SlavePath());
    ASSERT_EQ(lockFiles, PseudoTerminalLockFiles(folder.path, pty.SlavePath()));
    // Some programs store the number as the raw bytes of an int instead of digits, in the
    // machine's own byte order.
    const auto asBinary = [](pid_t pid) {
        const int number = static_cast<int>(pid);
        return std::string(reinterpret_cast<const char*>(&number), sizeof number);
    };
    const struct
    {
        const char* name;
        std::string content;
        bool opens;
    } cases[] = {
        {"live program, ASCII", LockFileText(live.pid), false},
        {"live program, binary", asBinary(live.pid), false},
        {"live program, unpadded with more lines", std::to_string(live.pid) + "\nminiterm\nhost\n", false},
        {"ended program", LockFileText(endedPid), true},
        {"no number", "garbage\n", true},
        {"empty", "", true},
    };
    // Either name is another program's lock: each kind of serial tool writes one of them.
    for (const std::string& lockFile : lockFiles) {
        for (const auto& c : cases) {
            // The temporary stream is closed at the end of this statement, so the content is in
            // the file before the port looks at it.
            std::ofstream(lockFile, std::ios::binary) << c.content;
            EXPECT_EQ(port.Open(pty.SlavePath()), c.opens) << c.name << " " << lockFile;
            if (!c.opens) {
                EXPECT_EQ(port.ErrorText(), "in use by another program (varno-holder, process " +
                                                std::to_string(live.pid) + "; lock file " + lockFile + ")")
                    << c.name;
                // A refused open must not leave a lock under the second name, whichever of the two
                // names held the foreign one.
                for (const std::string& other : lockFiles) {
                    if (other != lockFile) {
                        EXPECT_FALSE(std::filesystem::exists(other)) << c.name << ": none of its own left";
                    }
                }
                // The foreign lock is the test's to remove; the port leaves it in place, and the
                // next case would find it.
                std::filesystem::remove(lockFile);
                continue;
            }
            for (const std::string& own : lockFiles)
                EXPECT_EQ(FileText(own), LockFileText(::getpid()))
                    << c.name << ": the stale lock is replaced by this program's, under both names";
            // The lock files now carry this program's own number, so the second port has to blame
            // another connection and not another program.
            CSerialPort second;
            second.lockFolder = folder.path;
            EXPECT_FALSE(second.Open(pty.SlavePath()));
            EXPECT_EQ(second.ErrorText(), "in use by another connection of this program");
            port.Close();
            for (const std::string& own : lockFiles)
                EXPECT_FALSE(std::filesystem::exists(own)) << c.name << ": removed on closing";
        }
    }

    // A folder that cannot be written to gets no lock file, and the port opens all the same.
    port.lockFolder = folder.path + "/missing";
    // Lock files are a courtesy to other programs, so failing to write one does not stop the port
    // from opening.
    EXPECT_TRUE(port.Open(pty.SlavePath()));
}

// "  1\n" is four bytes, as a binary number is: it was read as one, a process number beyond any, and
// the lock of a program that runs was taken for stale and removed.
TEST(SerialPort, AShortProcessNumberInTextIsNoBinaryNumber)
{
    CPtyPair pty;
    CTempFolder folder;
    ASSERT_TRUE(pty.IsValid() && !folder.path.empty());
    CSerialPort port;
    port.lockFolder = folder.path;
    const std::string lockFile = port.LockFilePaths(pty.SlavePath()).front();
    // On a little-endian machine the four bytes 20 20 31 0A would read as 170991648, far above the
    // numbers Linux gives to processes. The text reading has to win here.
    std::ofstream(lockFile) << "  1\n"; // the first process, which always runs
    EXPECT_FALSE(port.Open(pty.SlavePath()));
    // Looks for a part of the text, because the name of process 1 differs from system to system.
    EXPECT_NE(port.ErrorText().find("process 1; lock file " + lockFile), std::string::npos)
        << port.ErrorText();
    // A live program's lock keeps its exact content; the refused open has not rewritten it.
    EXPECT_EQ(FileText(lockFile), "  1\n");
}

// A serial device's one name below /dev gives one lock file.
TEST(SerialPort, LockFileNamesFollowTheDeviceThePathLeadsTo)
{
    CSerialPort port;
    port.lockFolder = "/run/lock";
    // A path with folders below /dev gives two names, the last part and the whole path with
    // slashes turned into underscores. A device directly below /dev gives one, as does a path
    // outside it. None of these need to exist.
    const struct
    {
        const char* path;
        std::vector<std::string> lockFiles;
    } cases[] = {
        {"/dev/varno-no-such-ttyUSB7", {"/run/lock/LCK..varno-no-such-ttyUSB7"}},
        {"/dev/pts/varno-no-such-15",
         {"/run/lock/LCK..varno-no-such-15", "/run/lock/LCK..pts_varno-no-such-15"}},
        {"/dev/usb/varno-no-such/3", {"/run/lock/LCK..3", "/run/lock/LCK..usb_varno-no-such_3"}},
        {"/tmp/varno-no-such-laser", {"/run/lock/LCK..varno-no-such-laser"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(port.LockFilePaths(c.path), c.lockFiles) << c.path;

    CPtyPair pty;
    CTempFolder folder;
    ASSERT_TRUE(pty.IsValid() && !folder.path.empty());
    const std::string link = folder.path + "/laser";
    // Another program may open the device by its real path. Locks named after the link would then
    // go unnoticed, so the link is resolved first.
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
    port.lockFolder = folder.path;
    EXPECT_EQ(port.LockFilePaths(link), PseudoTerminalLockFiles(folder.path, pty.SlavePath()))
        << "named after the device, not the link to it";
}

// A FIFO planted as a lock file (the folder is writable by everyone) hung the open for good: reading
// the holder's number waited for a writer that never came.
TEST(SerialPort, LockFileThatIsNoRegularFileIsNeverOpenedAndNoLock)
{
    CPtyPair pty;
    CTempFolder folder;
    ASSERT_TRUE(pty.IsValid() && !folder.path.empty());
    CChildProcess live([] {});
    ASSERT_TRUE(live.ok);
    // Lies beside the lock names but is not one of them, so it takes effect only if a planted link
    // is followed to it.
    const std::string liveLock = folder.path + "/live";
    std::ofstream(liveLock) << LockFileText(live.pid);
    const struct
    {
        const char* name;
        std::function<bool(const std::string&)> plant;
    } cases[] = {
        {"FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }},
        {"folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }},
        {"link to a live program's lock",
         [&](const std::string& path) { return ::symlink(liveLock.c_str(), path.c_str()) == 0; }},
        {"dangling link",
         [](const std::string& path) { return ::symlink("/nonexistent", path.c_str()) == 0; }},
    };
    // Each kind of obstacle is tried under both names, because one obstructed name must not keep
    // the other from being locked.
    const std::vector<std::string> lockFiles = PseudoTerminalLockFiles(folder.path, pty.SlavePath());
    for (const std::string& planted : lockFiles) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " as " + planted);
            ASSERT_TRUE(c.plant(planted));
            // Two watches are set: one on the planted entry itself, without following a link, and
            // one on the live lock, which would notice a link being followed.
            const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ::inotify_add_watch(watch, planted.c_str(), IN_OPEN | IN_DONT_FOLLOW);
            ::inotify_add_watch(watch, liveLock.c_str(), IN_OPEN);

            // Declared before the future, whose destructor waits for the opening thread. The port
            // therefore outlives the thread that uses it, even when an assertion ends the test
            // early.
            CSerialPort port;
            port.lockFolder = folder.path;
            // The open runs in a thread of its own so that one that blocks shows up as a missed
            // deadline instead of stopping the whole test run.
            auto opened = std::async(std::launch::async, [&] { return port.Open(pty.SlavePath()); });
            const bool finished = opened.wait_for(10s) == std::future_status::ready;
            if (!finished) {
                // Lets a read side waiting for a writer go, so the test ends to report it.
                ::close(::open(planted.c_str(), O_WRONLY | O_NONBLOCK));
            }
            ASSERT_TRUE(finished) << "the open waits on the lock file";
            EXPECT_TRUE(opened.get()) << port.ErrorText();
            char events[4096];
            // No recorded event means that neither the planted entry nor the link's target was
            // opened, and the non-blocking read then fails.
            EXPECT_LT(::read(watch, events, sizeof events), 0) << "what stands at the lock's name was opened";
            ::close(watch);
            struct stat info = {};
            // lstat looks at the entry itself; following the dangling link would fail even though
            // the link is still there.
            EXPECT_EQ(::lstat(planted.c_str(), &info), 0) << "left where it was";
            for (const std::string& own : lockFiles) {
                if (own != planted) {
                    EXPECT_EQ(FileText(own), LockFileText(::getpid())) << "the other name is locked";
                }
            }
            port.Close();
            std::error_code error;
            // Removes a link and not its target. The error goes into a variable, as the throwing
            // form would end the test early.
            std::filesystem::remove(planted, error);
            EXPECT_EQ(FileText(liveLock), LockFileText(live.pid)) << "a link's target is never touched";
        }
    }
}

// A mark of exclusive use outlives its program on a pseudo-terminal; with nobody holding the device
// it is no longer "in use".
TEST(SerialPort, ExclusiveMarkLeftByAnEndedProgramIsToldApart)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    // Marked and closed without clearing, as by a program that was killed.
    const int killed = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(killed, 0);
    // The mark sits on the terminal, which the open master keeps alive. Closing the descriptor
    // below therefore does not remove it.
    ASSERT_EQ(::ioctl(killed, TIOCEXCL), 0);
    ::close(killed);
    if (::geteuid() == 0) {
        // Makes the other user the owner, so that the permissions allow the open and the mark
        // alone can refuse it.
        ASSERT_EQ(::chown(pty.SlavePath().c_str(), Nobody, Nobody), 0);
        EXPECT_EQ(OpenAsUser(Nobody, Nobody, pty.SlavePath()),
                  "left locked by a program that ended; restart the program that serves the pseudo-terminal");
        CSerialPort port;
        // Root may open a terminal in spite of the mark, which is why this branch checks the
        // refusal through a child that has given up root.
        EXPECT_TRUE(port.Open(pty.SlavePath())) << "root takes the mark over";
        port.Close();
        EXPECT_EQ(OpenAsUser(Nobody, Nobody, pty.SlavePath()), "opened") << "and clears it on closing";
    } else {
        // An ordinary user owns the terminal already and is stopped by the mark, so the refusal
        // can be checked in this process.
        CSerialPort port;
        EXPECT_FALSE(port.Open(pty.SlavePath()));
        EXPECT_EQ(port.LastError(), CSerialPort::Error::LeftLocked);
    }
}

// "the device belongs to the group 'root'; add your user to it" for a root:root 0600 device, and
// "dialout" without looking when the path itself could not be reached.
TEST(SerialPort, PermissionReasonsAreTrue)
{
    // Both changing the device's owner and becoming another user in the child need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to open as another user";
    CPtyPair pty;
    CTempFolder folder;
    ASSERT_TRUE(pty.IsValid() && !folder.path.empty());
    const std::string device = pty.SlavePath();
    struct group* tty = ::getgrnam("tty");
    // Without a group of that name, number 5 is used, and the expected text then shows the number
    // in place of a name. The name is copied into a string because getgrnam returns storage that
    // later lookups may overwrite.
    const gid_t ttyGroup = tty != nullptr ? tty->gr_gid : 5;
    const std::string ttyName = tty != nullptr ? tty->gr_name : "5";

    // Owner and group are both root and the mode gives the group nothing, so the reason must name
    // the user and not suggest joining a group.
    ASSERT_EQ(::chown(device.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
    EXPECT_EQ(OpenAsUser(Nobody, Nobody, device),
              "permission denied: only the user 'root' may read and write the device");

    ASSERT_EQ(::chown(device.c_str(), 0, ttyGroup), 0);
    // Now the group may read and write, so joining it would help and the advice appears.
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    EXPECT_EQ(OpenAsUser(Nobody, Nobody, device), "permission denied: the device belongs to the group '" +
                                                      ttyName + "'; add your user to it and log in again");

    // The device behind a folder that other users may not search.
    const std::string hidden = folder.path + "/closed";
    // Mode 0700 under root keeps other users from passing through this folder, whatever the
    // permissions of the device behind it.
    ASSERT_EQ(::mkdir(hidden.c_str(), 0700), 0);
    const std::string link = hidden + "/laser";
    ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
    // The outer folder is opened for searching, so that the path fails at the inner one and the
    // reason names that folder.
    ASSERT_EQ(::chmod(folder.path.c_str(), 0755), 0);
    EXPECT_EQ(OpenAsUser(Nobody, Nobody, link),
              "permission denied: the path cannot be reached: the folder '" + hidden +
                  "' may not be searched");
}
