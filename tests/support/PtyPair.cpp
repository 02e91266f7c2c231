/*
 * Drives the master side of a pseudo-terminal with non-blocking reads and writes, and uses poll to
 * wait between attempts. The constructor leaves master at -1 when any step of the setup fails,
 * which IsValid reports.
 */
#include "support/PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

CPtyPair::CPtyPair()
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0)
        return;
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        master = -1;
        return;
    }
    // Raw on the master side too, so the line discipline passes carriage returns unchanged.
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master, TCSANOW, &tio);
    }
    slavePath = name;
}

CPtyPair::~CPtyPair()
{
    if (master >= 0)
        ::close(master);
}

void CPtyPair::Write(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // The terminal may take only part of the bytes, so done marks where the next attempt
        // continues.
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A full buffer or an interrupted call is tried again after the poll; any other error
        // gives up and drops the rest without a report.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd pfd{master, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
    }
}

bool CPtyPair::SlaveSettings(termios& settings) const
{
    // A pseudo-terminal keeps one set of settings; the master reads the slave's.
    return master >= 0 && ::tcgetattr(master, &settings) == 0;
}

std::string CPtyPair::ReadAvailable()
{
    std::string result;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // An empty line and a failed read both end the loop, so the caller cannot tell them apart.
        if (n <= 0)
            break;
        result.append(buffer, static_cast<size_t>(n));
    }
    return result;
}

std::string CPtyPair::ReadFor(std::chrono::milliseconds deadline, const std::string& until)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    std::string result;
    for (;;) {
        result += ReadAvailable();
        if (!until.empty() && result.find(until) != std::string::npos)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        // Waits 20 ms at most and never past the deadline: with 500 ms left it waits 20, with 7
        // left it waits 7.
        pollfd pfd{master, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(left < 20 ? left : 20));
    }
    return result;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    // The condition is tested before the clock, so it runs at least once even with a zero
    // deadline.
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        ::poll(nullptr, 0, 2);
    }
    return true;
}
