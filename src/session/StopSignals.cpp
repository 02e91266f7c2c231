/*
 * Records the first stop signal in a flag and wakes a poller through a pipe; both are file-level
 * because a handler gets no object, so instances share them.
 */
#include "session/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace varno {

namespace {

int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;

void OnStopSignal(int signal)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    if (firstSignal == 0)
        firstSignal = signal;
    const char byte = 1;
    // The pipe is non-blocking: once it is full, the request is on record anyway.
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

CStopSignals::CStopSignals()
{
    // The pipe is made once and outlives the object; if that fails, Descriptor gives -1 but the
    // flag still works.
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stopPipe[0] = stopPipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

CStopSignals::~CStopSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
}

int CStopSignals::Descriptor() const
{
    return stopPipe[0];
}

bool CStopSignals::Requested() const
{
    return firstSignal != 0;
}

int CStopSignals::Signal() const
{
    return firstSignal;
}

} // namespace varno
