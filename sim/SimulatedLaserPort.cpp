#include "SimulatedLaserPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bytes that may go at once after a pause; a real line never catches up on time it stood idle.
constexpr int MaxCreditBytes = 8;
// Output the program does not read in time piles up here only this far.
constexpr size_t MaxTransmitBytes = 65536;

void MakeRaw(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

CSimulatedLaserPort::~CSimulatedLaserPort()
{
    Stop();
}

bool CSimulatedLaserPort::Start()
{
    if (running)
        return true;
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0)
        return false;
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        CloseFd(master);
        return false;
    }
    MakeRaw(master);
    // Raw on the slave side before anyone opens it, so a client that does not set its own modes still
    // gets every byte unchanged. Opening and closing it once also makes the master report the hang-up
    // state from the start, which is how the thread tells that nobody has the line open.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        CloseFd(master);
        return false;
    }
    MakeRaw(slave);
    CloseFd(slave);
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        CloseFd(master);
        return false;
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
    slavePath = name;

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    {
        std::lock_guard<std::mutex> lock(mutex);
        simulator.SetClock(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
    }
    stopping = false;
    running = true;
    thread = std::thread(&CSimulatedLaserPort::Run, this);
    return true;
}

void CSimulatedLaserPort::Stop()
{
    if (!running)
        return;
    stopping = true;
    Wake();
    if (thread.joinable())
        thread.join();
    CloseFd(master);
    CloseFd(wakeRead);
    CloseFd(wakeWrite);
    slavePath.clear();
    lineOpen = false;
    running = false;
}

void CSimulatedLaserPort::Control(const std::function<void(CLaserSimulator&)>& change)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        change(simulator);
    }
    Wake();
}

void CSimulatedLaserPort::Wake()
{
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
}

bool CSimulatedLaserPort::IsSlaveOpen() const
{
    // With no slave open the master reports a hang-up (and reads fail with EIO).
    pollfd pfd{master, 0, 0};
    if (::poll(&pfd, 1, 0) < 0)
        return false;
    return (pfd.revents & POLLHUP) == 0;
}

bool CSimulatedLaserPort::IsQuiet() const
{
    if (!running || !lineOpen)
        return true;
    int unread = 0;
    if (::ioctl(master, FIONREAD, &unread) != 0)
        unread = 0;
    return quiet && unread == 0;
}

void CSimulatedLaserPort::Run()
{
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    int rxCredit = 0;
    int txCredit = 0;
    bool wasOpen = false;
    std::string tx;
    char buffer[256];

    while (!stopping) {
        const auto now = Clock::now();
        const long long elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last += std::chrono::milliseconds(elapsedMs);
        const int elapsed = static_cast<int>(std::min<long long>(elapsedMs, INT_MAX));
        const bool open = IsSlaveOpen();
        std::string output;
        {
            std::lock_guard<std::mutex> lock(mutex);
            simulator.Advance(elapsed);
            if (!open && wasOpen)
                simulator.DropLine();
            output = simulator.TakeOutput();
        }

        if (!open) {
            // Unplugged: what the laser says now reaches nobody, and what waits in the kernel for the
            // next opener would be stale by then.
            if (wasOpen) {
                ::tcflush(master, TCIOFLUSH);
                tx.clear();
                wasOpen = false;
                lineOpen = false;
                quiet = true;
            }
            rxCredit = 0;
            txCredit = 0;
            pollfd wake{wakeRead, POLLIN, 0};
            ::poll(&wake, 1, IdleStepMs);
            while (::read(wakeRead, buffer, sizeof buffer) > 0) {
            }
            continue;
        }
        if (!wasOpen) {
            wasOpen = true;
            lineOpen = true;
        }
        if (tx.size() + output.size() <= MaxTransmitBytes)
            tx += output;
        const int gained = elapsed / MillisecondsPerByte;
        rxCredit = std::min(MaxCreditBytes, rxCredit + gained);
        txCredit = std::min(MaxCreditBytes, txCredit + gained);

        if (rxCredit > 0) {
            const ssize_t count =
                ::read(master, buffer, static_cast<size_t>(std::min<int>(rxCredit, sizeof buffer)));
            if (count > 0) {
                quiet = false;
                rxCredit -= static_cast<int>(count);
                if (traffic)
                    traffic(false, std::string(buffer, static_cast<size_t>(count)));
                std::lock_guard<std::mutex> lock(mutex);
                simulator.Feed(buffer, static_cast<int>(count));
                output = simulator.TakeOutput();
                if (tx.size() + output.size() <= MaxTransmitBytes)
                    tx += output;
            }
        }
        if (!tx.empty() && txCredit > 0) {
            const ssize_t count =
                ::write(master, tx.data(), std::min(tx.size(), static_cast<size_t>(txCredit)));
            if (count > 0) {
                txCredit -= static_cast<int>(count);
                if (traffic)
                    traffic(true, tx.substr(0, static_cast<size_t>(count)));
                tx.erase(0, static_cast<size_t>(count));
            }
        }

        {
            std::lock_guard<std::mutex> lock(mutex);
            quiet = tx.empty() && simulator.PendingOutputSize() == 0;
        }

        // Wake on input while there is credit to read it. Busy, wake when a burst of credit has built
        // up rather than every byte time: the same pace at an eighth of the wake-ups. Idle, wake
        // often enough for the clock, the timers and late answers.
        short events = rxCredit > 0 ? POLLIN : 0;
        int timeout = IdleStepMs;
        if (!tx.empty())
            timeout = std::max(1, MaxCreditBytes - txCredit) * MillisecondsPerByte;
        else if (rxCredit <= 0)
            timeout = MaxCreditBytes * MillisecondsPerByte;
        pollfd fds[2] = {{master, events, 0}, {wakeRead, POLLIN, 0}};
        ::poll(fds, 2, timeout);
        if (fds[1].revents & POLLIN) {
            while (::read(wakeRead, buffer, sizeof buffer) > 0) {
            }
        }
    }
}
