// Preloaded into a program by bench/measure_startup.sh: notes when the program's main thread first
// calls poll or ppoll with a timeout other than zero, that is, when its event loop first may wait.
// Unlike tracing, it does not stop the program at each new thread or traced call.
//   FIRST_WAIT_T0   CLOCK_MONOTONIC nanoseconds when the launcher started the program
//   FIRST_WAIT_OUT  the file that receives the milliseconds from there to the first wait
#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Only the main thread writes it.
bool reported = false;

void NoteWait()
{
    if (::syscall(SYS_gettid) != ::getpid() || reported)
        return;
    reported = true;
    const char* start = std::getenv("FIRST_WAIT_T0");
    const char* out = std::getenv("FIRST_WAIT_OUT");
    if (start == nullptr || out == nullptr)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms = (static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec) -
                       std::strtod(start, nullptr)) /
                      1e6;
    // Written under another name and renamed, so the reader never sees half a number.
    char partial[4096];
    std::snprintf(partial, sizeof partial, "%s.partial", out);
    if (FILE* file = std::fopen(partial, "w")) {
        std::fprintf(file, "%.1f\n", ms);
        std::fclose(file);
        std::rename(partial, out);
    }
}

} // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    using Poll = int (*)(pollfd*, nfds_t, int);
    const auto real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    if (timeout != 0)
        NoteWait();
    return real(fds, count, timeout);
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
    const auto real = reinterpret_cast<Ppoll>(dlsym(RTLD_NEXT, "ppoll"));
    if (timeout == nullptr || timeout->tv_sec != 0 || timeout->tv_nsec != 0)
        NoteWait();
    return real(fds, count, timeout, mask);
}
