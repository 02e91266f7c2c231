#include "link/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Error = CSerialPort::Error;

// Every reason an operator may read, in one place: the text alone, and the text with its detail
// ("%1").
struct ErrorRow
{
    Error error;
    const char* text;
    const char* withDetail;
};
constexpr ErrorRow ErrorTexts[] = {
    {Error::None, "", ""},
    {Error::NoPortName, "no port chosen", "no port chosen"},
    {Error::NoSuchDevice, "no such device (unplugged?)", "no such device: %1"},
    {Error::PermissionDenied, "permission denied", "permission denied: %1"},
    {Error::Busy, "in use by another program", "in use by %1"},
    {Error::LeftLocked, "left locked by a program that ended", "left locked by a program that ended; %1"},
    {Error::NotASerialPort, "not a serial port", "not a serial port"},
    {Error::SettingsRefused, "the device refused the line settings", "the device refused the line settings"},
    {Error::HungUp, "the device hung up (unplugged?)", "the device hung up (unplugged?)"},
    {Error::SystemError, "system error", "system error: %1"},
};

// Unix98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143 and no sysfs entry.
bool IsPseudoTerminalSlave(dev_t device)
{
    return major(device) >= 136 && major(device) <= 143;
}

// A serial port: a terminal with a device behind it. Virtual consoles, /dev/tty, /dev/console and
// /dev/ptmx are terminals too but have no device link, and must never be taken over as a laser line.
bool IsSerialDevice(const struct stat& info)
{
    if (!S_ISCHR(info.st_mode))
        return false;
    if (IsPseudoTerminalSlave(info.st_rdev))
        return true;
    namespace fs = std::filesystem;
    std::error_code error;
    const unsigned deviceMajor = major(info.st_rdev);
    const unsigned deviceMinor = minor(info.st_rdev);
    if (!fs::is_directory("/sys/dev/char", error)) {
        // No sysfs: the fixed numbers of the serial drivers (ttyS, ttyACM, ttyUSB, ttyAMA).
        return (deviceMajor == 4 && deviceMinor >= 64) || deviceMajor == 166 || deviceMajor == 188 ||
               deviceMajor == 204;
    }
    const fs::path entry =
        fs::path("/sys/dev/char") / (std::to_string(deviceMajor) + ":" + std::to_string(deviceMinor));
    const fs::path subsystem = fs::canonical(entry / "subsystem", error);
    return !error && subsystem == fs::path("/sys/class/tty") && fs::exists(entry / "device", error);
}

std::string GroupName(gid_t group)
{
    std::vector<char> buffer(4096);
    struct group entry = {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(group);
}

std::string UserName(uid_t user)
{
    std::vector<char> buffer(4096);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(user);
}

// The program a process runs, as the system names it; empty when it cannot be read.
std::string ProcessName(int pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool ProcessAlive(int pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Who holds the device, in words: "another program (minicom, process 4242)".
std::string HolderText(int pid, const std::string& where = {})
{
    if (pid == ::getpid())
        return "another connection of this program";
    std::string text = "another program (";
    const std::string name = ProcessName(pid);
    if (!name.empty())
        text += name + ", ";
    text += "process " + std::to_string(pid);
    if (!where.empty())
        text += "; " + where;
    return text + ")";
}

// The processes that have the device open, by the numbers of their open files. Processes of other
// users keep their files to themselves unless this one runs as root: those cannot be named.
std::vector<int> ProcessesHolding(dev_t device)
{
    std::vector<int> holders;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return holders;
    while (const dirent* process = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string folder = "/proc/" + std::string(process->d_name) + "/fd/";
        DIR* files = ::opendir(folder.c_str());
        if (files == nullptr)
            continue;
        while (const dirent* file = ::readdir(files)) {
            // Only a link into /dev can be the device; the others (files, sockets, pipes) are not
            // looked at further.
            const std::string link = folder + file->d_name;
            char target[16] = {};
            if (::readlink(link.c_str(), target, sizeof target - 1) < 5 ||
                std::strncmp(target, "/dev/", 5) != 0)
                continue;
            struct stat info = {};
            if (::stat(link.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) {
                holders.push_back(static_cast<int>(pid));
                break;
            }
        }
        ::closedir(files);
    }
    ::closedir(processes);
    return holders;
}

// What stands at a lock file's name. The lock folder is writable by everyone: anything may stand
// there, and only a regular file is a lock a serial program wrote.
struct LockFileState
{
    bool exists = false;
    bool regular = false;
    int pid = -1; // the holder as the file names it; -1 when it names none or cannot be read
};

// The process number in a lock file: ASCII digits and a line end as the serial tools write them
// (padded to ten, or not, and maybe more lines after it), or a binary number from older ones. Never
// waits: a FIFO or a device at the name is not opened at all, and one swapped in between the look
// and the open is refused by the open or by the check of what was opened.
LockFileState ReadLockFile(const std::string& path)
{
    LockFileState state;
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0)
        return state;
    state.exists = true;
    if (!S_ISREG(info.st_mode))
        return state;
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        // Gone meanwhile, or replaced by something that is no regular file.
        state.exists = errno != ENOENT;
        state.regular = errno == EACCES;
        return state;
    }
    char bytes[32] = {};
    ssize_t count = -1;
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
        state.regular = true;
        count = ::read(file, bytes, sizeof bytes - 1);
    }
    ::close(file);
    // Four bytes ending in a line end are a short number in text ("123\n"): as a binary number they
    // would be far beyond any process number.
    if (count == static_cast<ssize_t>(sizeof(int)) && bytes[sizeof(int) - 1] != '\n') {
        int pid = 0;
        std::memcpy(&pid, bytes, sizeof pid);
        state.pid = pid > 0 ? pid : -1;
    } else if (count > 0) {
        int pid = -1;
        state.pid = std::sscanf(bytes, "%d", &pid) == 1 && pid > 0 ? pid : -1;
    }
    return state;
}

// The first folder on the path that may not be searched; empty when there is none.
std::string UnsearchableFolder(const std::string& path)
{
    std::string folder;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        folder = path.substr(0, slash);
        if (::access(folder.c_str(), X_OK) != 0)
            return folder;
    }
    return {};
}

bool SpeedFor(int rate, speed_t& speed)
{
    struct Row
    {
        int rate;
        speed_t speed;
    };
    static const Row rows[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                               {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                               {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const Row& row : rows) {
        if (row.rate == rate) {
            speed = row.speed;
            return true;
        }
    }
    return false;
}

tcflag_t CharSizeFor(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

CSerialPort::~CSerialPort()
{
    Close();
}

std::string CSerialPort::DevicePath(const std::string& portName)
{
    if (!portName.empty() && portName[0] == '/')
        return portName;
    if (portName.size() > 3 && portName.compare(0, 3, "COM") == 0 &&
        portName.find_first_not_of("0123456789", 3) == std::string::npos) {
        const long number = std::stol(portName.substr(3, 9));
        if (number >= 1)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return "/dev/" + portName;
}

std::string CSerialPort::ErrorText(Error error, const std::string& detail)
{
    for (const ErrorRow& row : ErrorTexts) {
        if (row.error != error)
            continue;
        if (detail.empty())
            return row.text;
        std::string text = row.withDetail;
        if (const size_t at = text.find("%1"); at != std::string::npos)
            text.replace(at, 2, detail);
        return text;
    }
    return {};
}

std::string CSerialPort::PermissionDetail(unsigned mode, const std::string& ownerName,
                                          const std::string& groupName, bool rootGroup)
{
    const auto readWrite = [mode](unsigned read, unsigned write) { return (mode & read) && (mode & write); };
    const bool owner = readWrite(S_IRUSR, S_IWUSR);
    const bool group = readWrite(S_IRGRP, S_IWGRP);
    const bool others = readWrite(S_IROTH, S_IWOTH);
    if (others)
        return "everyone may read and write the device, but the system refuses it (an access rule beyond "
               "its permissions)";
    // Joining root's group hands out far more than a serial port: never the advice.
    if (group && !rootGroup)
        return "the device belongs to the group '" + groupName + "'; add your user to it and log in again";
    std::string who;
    if (owner)
        who = "the user '" + ownerName + "'";
    if (group)
        who += (who.empty() ? "" : " and ") + std::string("members of the group '") + groupName + "'";
    if (who.empty())
        return "no one may read and write the device (its permissions allow neither)";
    return "only " + who + " may read and write the device";
}

std::vector<std::string> CSerialPort::LockFilePaths(const std::string& devicePath) const
{
    std::error_code error;
    std::string device = std::filesystem::canonical(devicePath, error).string();
    if (error)
        device = devicePath;
    // Tools that name the lock by the device's last name ("LCK..15" for /dev/pts/15), and tools that
    // name it by its path below /dev with '/' as '_' ("LCK..pts_15"); both are one for /dev/ttyUSB0.
    std::vector<std::string> paths = {lockFolder + "/LCK.." +
                                      std::filesystem::path(device).filename().string()};
    const std::string devices = "/dev/";
    if (device.compare(0, devices.size(), devices) == 0 && device.size() > devices.size()) {
        std::string below = device.substr(devices.size());
        std::replace(below.begin(), below.end(), '/', '_');
        if (lockFolder + "/LCK.." + below != paths.front())
            paths.push_back(lockFolder + "/LCK.." + below);
    }
    return paths;
}

CSerialPort::Error CSerialPort::ErrorFromErrno(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return Error::NoSuchDevice;
    case EACCES:
    case EPERM:
        return Error::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return Error::Busy;
    case ENOTTY:
        return Error::NotASerialPort;
    default:
        return Error::SystemError;
    }
}

bool CSerialPort::Fail(Error error, const std::string& detail)
{
    lastError = error;
    errorDetail = detail;
    return false;
}

bool CSerialPort::FailWithErrno(int errorNumber, const std::string& devicePath)
{
    const Error error = ErrorFromErrno(errorNumber);
    if (error == Error::PermissionDenied) {
        struct stat info = {};
        if (::stat(devicePath.c_str(), &info) != 0)
            return FailUnreachable(devicePath);
        return Fail(error, PermissionDetail(info.st_mode, UserName(info.st_uid), GroupName(info.st_gid),
                                            info.st_gid == 0));
    }
    return Fail(error, error == Error::SystemError ? std::strerror(errorNumber) : std::string());
}

bool CSerialPort::FailUnreachable(const std::string& devicePath)
{
    const std::string folder = UnsearchableFolder(devicePath);
    return Fail(Error::PermissionDenied,
                "the path cannot be reached" +
                    (folder.empty() ? std::string() : ": the folder '" + folder + "' may not be searched"));
}

bool CSerialPort::CheckNotInUse(const std::string& devicePath, const struct stat& info)
{
    // A lock file of a live process is honoured whether or not that process has the device open
    // yet; one whose process has ended is stale and goes, as the serial tools treat it. Anything
    // else at the name is no lock and is left alone.
    for (const std::string& lockFile : LockFilePaths(devicePath)) {
        const LockFileState lock = ReadLockFile(lockFile);
        if (!lock.exists || !lock.regular)
            continue;
        if (ProcessAlive(lock.pid))
            return Fail(Error::Busy, HolderText(lock.pid, "lock file " + lockFile));
        ::unlink(lockFile.c_str());
    }
    // A plain open takes no lock at all: the processes holding the device are the only sign of it.
    const std::vector<int> holders = ProcessesHolding(info.st_rdev);
    if (!holders.empty()) {
        // Another program is named before a connection of this one.
        const auto other =
            std::find_if(holders.begin(), holders.end(), [](int pid) { return pid != ::getpid(); });
        return Fail(Error::Busy, HolderText(other != holders.end() ? *other : holders.front()));
    }
    return true;
}

bool CSerialPort::TakeLockFile(const std::string& devicePath)
{
    if (::access(lockFolder.c_str(), W_OK) != 0)
        return true;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    for (const std::string& lockFile : LockFilePaths(devicePath)) {
        const int file = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file < 0) {
            // Taken between the check and now by another program: honoured. Any other failure, or
            // something that is no lock at the name, only leaves the device without this lock file,
            // as in a folder that is not writable.
            const LockFileState lock = errno == EEXIST ? ReadLockFile(lockFile) : LockFileState{};
            if (lock.regular && ProcessAlive(lock.pid)) {
                ReleaseLockFile();
                return Fail(Error::Busy, HolderText(lock.pid, "lock file " + lockFile));
            }
            continue;
        }
        const bool written = ::write(file, text, static_cast<size_t>(length)) == length;
        ::close(file);
        if (written)
            ownLockFiles.push_back(lockFile);
        else
            ::unlink(lockFile.c_str());
    }
    return true;
}

void CSerialPort::ReleaseLockFile()
{
    // Only while it is still this process's: a file replaced by another program stays.
    for (const std::string& lockFile : ownLockFiles) {
        const LockFileState lock = ReadLockFile(lockFile);
        if (lock.regular && lock.pid == ::getpid())
            ::unlink(lockFile.c_str());
    }
    ownLockFiles.clear();
}

bool CSerialPort::Open(const std::string& portName)
{
    Close();
    lastError = Error::None;
    errorDetail.clear();
    if (portName.empty())
        return Fail(Error::NoPortName);
    // The system would open the name up to the NUL: another device than the one named.
    if (portName.find('\0') != std::string::npos)
        return Fail(Error::NoSuchDevice, "the name contains a NUL byte");
    const std::string path = DevicePath(portName);
    // Looked at before opening: opening some character devices read-write already does something.
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == EACCES ? FailUnreachable(path) : FailWithErrno(errno, path);
    if (!IsSerialDevice(info))
        return Fail(Error::NotASerialPort);
    if (!CheckNotInUse(path, info) || !TakeLockFile(path))
        return false;
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int errorNumber = errno;
        ReleaseLockFile();
        // Nobody has the device open, yet it is marked exclusive: on a pseudo-terminal the mark of a
        // program that ended outlives it, and only root could clear it.
        if (errorNumber == EBUSY && IsPseudoTerminalSlave(info.st_rdev))
            return Fail(Error::LeftLocked, "restart the program that serves the pseudo-terminal");
        return FailWithErrno(errorNumber, path);
    }
    // TIOCEXCL keeps other users out but not root, so the advisory lock makes a second open of a
    // port in use fail for everyone, as the terminal page expects. No holder was found, so a mark
    // left by a program that ended is simply taken over.
    Error refused = Error::None;
    if (!::isatty(fd))
        refused = Error::NotASerialPort;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0)
        refused = ErrorFromErrno(errno);
    if (refused != Error::None) {
        const int errorNumber = errno;
        Close();
        return Fail(refused, refused == Error::SystemError ? std::strerror(errorNumber) : std::string());
    }
    settings = LineSettings{};
    if (!ApplySettings())
        return false;
    ::tcflush(fd, TCIOFLUSH);
    return true;
}

bool CSerialPort::Close()
{
    if (fd >= 0) {
        // The exclusive flag outlives the close on a pseudo-terminal and would lock out the next open.
        ::ioctl(fd, TIOCNXCL);
        ::flock(fd, LOCK_UN);
        ::close(fd);
        fd = -1;
    }
    ReleaseLockFile();
    return true;
}

bool CSerialPort::ApplySettings()
{
    if (fd < 0)
        return false;
    termios tio{};
    speed_t speed = B0;
    bool ok = ::tcgetattr(fd, &tio) == 0 && SpeedFor(settings.baudRate, speed);
    if (ok) {
        ::cfmakeraw(&tio);
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
        tio.c_cflag |= CLOCAL | CREAD | CharSizeFor(settings.dataBits);
        if (settings.twoStopBits)
            tio.c_cflag |= CSTOPB;
        if (settings.parityEnabled) {
            tio.c_cflag |= PARENB;
            tio.c_iflag |= INPCK;
            if (settings.oddParity)
                tio.c_cflag |= PARODD;
        }
        if (settings.rtsCtsHandshake)
            tio.c_cflag |= CRTSCTS;
        // With at least one character asked for, a non-blocking read of a quiet line fails with
        // EAGAIN, so an end of file means only one thing: the terminal hung up (see Read).
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ok = ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0 &&
             ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    if (!ok) {
        // A half-configured device is never used.
        Close();
        return Fail(Error::SettingsRefused);
    }
    if (!settings.rtsCtsHandshake) {
        // Without handshake RTS stays asserted; a pseudo-terminal has no modem lines, which is fine.
        int rts = TIOCM_RTS;
        ::ioctl(fd, TIOCMBIS, &rts);
    }
    return true;
}

bool CSerialPort::SetBaudRate(int rate)
{
    settings.baudRate = rate;
    return ApplySettings();
}

bool CSerialPort::SetDataFormat(int dataBits, int stopBits)
{
    settings.dataBits = dataBits;
    settings.twoStopBits = stopBits != 1;
    return ApplySettings();
}

bool CSerialPort::SetHandshake(bool on)
{
    settings.rtsCtsHandshake = on;
    return ApplySettings();
}

bool CSerialPort::SetParity(bool enabled, bool odd)
{
    settings.parityEnabled = enabled;
    if (enabled)
        settings.oddParity = odd;
    return ApplySettings();
}

bool CSerialPort::SetDtr(bool on)
{
    if (fd < 0)
        return false;
    int dtr = TIOCM_DTR;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &dtr) == 0;
}

int CSerialPort::Read(char* buffer, int size)
{
    if (fd < 0 || size < 0)
        return -1;
    if (size == 0)
        return 0;
    // One call a read, no poll first: a quiet line gives EAGAIN (VMIN is 1), a hung-up terminal an
    // end of file, a pseudo-terminal whose other end closed EIO.
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0) {
        Fail(Error::HungUp);
        return -1;
    }
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : FailTransfer(errno);
}

int CSerialPort::FailTransfer(int errorNumber)
{
    // EIO is what a terminal gives once its line is gone.
    if (errorNumber == EIO)
        Fail(Error::HungUp);
    else
        Fail(Error::SystemError, std::strerror(errorNumber));
    return -1;
}

int CSerialPort::BytesWaiting() const
{
    int waiting = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

int CSerialPort::Write(const char* buffer, int size)
{
    if (fd < 0 || size < 0)
        return -1;
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(writeTimeoutMs + writeTimeoutPerByteMs * size);
    int written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, buffer + written, static_cast<size_t>(size - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return FailTransfer(errno);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break; // time-out: report what went out, like the driver's write time-out
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return FailTransfer(errno);
    }
    return written;
}
