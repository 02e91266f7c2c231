#include "link/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Error = CSerialPort::Error;

// Every reason an operator may read, in one place; "%1" takes the detail.
struct ErrorRow
{
    Error error;
    const char* text;
};
constexpr ErrorRow ErrorTexts[] = {
    {Error::None, ""},
    {Error::NoPortName, "no port chosen"},
    {Error::NoSuchDevice, "no such device (unplugged?)"},
    {Error::PermissionDenied,
     "permission denied: the device belongs to the group '%1'; add your user to it and "
     "log in again"},
    {Error::Busy, "in use by another program"},
    {Error::NotASerialPort, "not a serial port"},
    {Error::SettingsRefused, "the device refused the line settings"},
    {Error::HungUp, "the device hung up (unplugged?)"},
    {Error::SystemError, "system error: %1"},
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
        std::string text = row.text;
        if (const size_t at = text.find("%1"); at != std::string::npos)
            text.replace(at, 2, detail.empty() && error == Error::PermissionDenied ? "dialout" : detail);
        return text;
    }
    return {};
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
        return Fail(error, ::stat(devicePath.c_str(), &info) == 0 ? GroupName(info.st_gid) : std::string());
    }
    return Fail(error, error == Error::SystemError ? std::strerror(errorNumber) : std::string());
}

bool CSerialPort::Open(const std::string& portName)
{
    Close();
    lastError = Error::None;
    errorDetail.clear();
    if (portName.empty())
        return Fail(Error::NoPortName);
    const std::string path = DevicePath(portName);
    // Looked at before opening: opening some character devices read-write already does something.
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return FailWithErrno(errno, path);
    if (!IsSerialDevice(info))
        return Fail(Error::NotASerialPort);
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FailWithErrno(errno, path);
    // TIOCEXCL keeps other users out but not root, so the advisory lock makes a second open of a
    // port in use fail for everyone, as the terminal page expects.
    Error refused = Error::None;
    if (!::isatty(fd))
        refused = Error::NotASerialPort;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0)
        refused = ErrorFromErrno(errno);
    if (refused != Error::None) {
        const int errorNumber = errno;
        ::close(fd);
        fd = -1;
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
        tio.c_cc[VMIN] = 0;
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
    // A hung-up terminal reads as an endless end of file; only poll tells it from a quiet line.
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) < 0)
        return errno == EINTR ? 0 : FailTransfer(errno);
    if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        Fail(Error::HungUp);
        return -1;
    }
    if ((pfd.revents & POLLIN) == 0)
        return 0;
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n >= 0)
        return static_cast<int>(n);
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
