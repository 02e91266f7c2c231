// Preloaded into a program by bench/measure_startup.sh: notes when the program's main thread first
// calls poll or ppoll with a timeout other than zero, that is, when its event loop first may wait,
// and, on an X server, when the program first sends the X server an image (the window's first
// frame). Unlike tracing, it does not stop the program at each new thread or traced call.
//   FIRST_WAIT_T0      CLOCK_MONOTONIC nanoseconds when the launcher started the program
//   FIRST_WAIT_OUT     the file or named pipe that receives the milliseconds from there to the first wait
//   FIRST_FRAME_OUT    the file or named pipe that receives the milliseconds from there to the first frame
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Only the main thread writes them.
bool waitReported = false;
bool frameReported = false;

void NoteMilliseconds(const char* outVariable)
{
    const char* start = std::getenv("FIRST_WAIT_T0");
    const char* out = std::getenv(outVariable);
    if (start == nullptr || out == nullptr)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms = (static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec) -
                       std::strtod(start, nullptr)) /
                      1e6;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%.1f\n", ms);
    // A pipe the reader holds open and waits on takes the line in one write; the reader need not poll.
    struct stat target;
    if (::stat(out, &target) == 0 && S_ISFIFO(target.st_mode)) {
        const int pipe = ::open(out, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipe >= 0) {
            (void)!::write(pipe, line, static_cast<std::size_t>(length));
            ::close(pipe);
        }
        return;
    }
    // Written under another name and renamed, so the reader never sees half a number.
    char partial[4096];
    std::snprintf(partial, sizeof partial, "%s.partial", out);
    if (FILE* file = std::fopen(partial, "w")) {
        std::fputs(line, file);
        std::fclose(file);
        std::rename(partial, out);
    }
}

void NoteWait()
{
    if (::syscall(SYS_gettid) != ::getpid() || waitReported)
        return;
    waitReported = true;
    NoteMilliseconds("FIRST_WAIT_OUT");
}

void NoteFrame()
{
    if (frameReported)
        return;
    frameReported = true;
    NoteMilliseconds("FIRST_FRAME_OUT");
}

// The X libraries are loaded with Qt's platform plug-in, not always into the global scope that
// RTLD_NEXT searches.
void* XcbFunction(const char* library, const char* name)
{
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

struct XcbCookie
{
    unsigned int sequence;
};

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

// Qt's X backing store sends a window's pixels with one of these two, through shared memory or not.
extern "C" XcbCookie xcb_put_image(void* connection, uint8_t format, uint32_t drawable, uint32_t context,
                                   uint16_t width, uint16_t height, int16_t x, int16_t y, uint8_t leftPad,
                                   uint8_t depth, uint32_t length, const uint8_t* data)
{
    using PutImage = XcbCookie (*)(void*, uint8_t, uint32_t, uint32_t, uint16_t, uint16_t, int16_t, int16_t,
                                   uint8_t, uint8_t, uint32_t, const uint8_t*);
    NoteFrame();
    const auto real = reinterpret_cast<PutImage>(XcbFunction("libxcb.so.1", "xcb_put_image"));
    return real(connection, format, drawable, context, width, height, x, y, leftPad, depth, length, data);
}

extern "C" XcbCookie xcb_shm_put_image(void* connection, uint32_t drawable, uint32_t context,
                                       uint16_t totalWidth, uint16_t totalHeight, uint16_t sourceX,
                                       uint16_t sourceY, uint16_t width, uint16_t height, int16_t x,
                                       int16_t y, uint8_t depth, uint8_t format, uint8_t sendEvent,
                                       uint32_t segment, uint32_t offset)
{
    using ShmPutImage =
        XcbCookie (*)(void*, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                      int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
    NoteFrame();
    const auto real = reinterpret_cast<ShmPutImage>(XcbFunction("libxcb-shm.so.0", "xcb_shm_put_image"));
    return real(connection, drawable, context, totalWidth, totalHeight, sourceX, sourceY, width, height, x, y,
                depth, format, sendEvent, segment, offset);
}
