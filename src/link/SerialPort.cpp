#include "link/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

bool CSerialPort::Open(const std::string& portName)
{
    Close();
    if (portName.empty())
        return false;
    fd = ::open(DevicePath(portName).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // TIOCEXCL keeps other users out but not root, so the advisory lock makes a second open of a
    // port in use fail for everyone, as the terminal page expects.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        fd = -1;
        return false;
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
        return false;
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
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n >= 0)
        return static_cast<int>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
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
            return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break; // time-out: report what went out, like the driver's write time-out
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return -1;
    }
    return written;
}
