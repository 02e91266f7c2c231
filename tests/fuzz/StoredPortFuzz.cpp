// The window's settings file as varno-cli reads the port from it without Qt: whatever the file holds
// (another program's INI text, a file cut short, binary bytes). The port read is the file's own
// bytes, trimmed, never longer than the file; a second reading of the same file gives the same port.
#include "FuzzSupport.h"

#include "PortSetting.h"

#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file lives in memory: no disk, and its name is the descriptor's.
    static const int fd = ::memfd_create("settings", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        varno::fuzz::Fail("cannot write the settings file", __FILE__, __LINE__);

    const std::string port = varno::ReadStoredPort(path);
    FUZZ_CHECK(port.size() <= size);
    if (!port.empty()) {
        FUZZ_CHECK(port.front() != ' ' && port.front() != '\t' && port.back() != ' ' && port.back() != '\t');
        // Only a line of the group [Settings] names the port.
        FUZZ_CHECK(varno::fuzz::AsText(data, size).find("[Settings]") != std::string_view::npos);
    }
    FUZZ_CHECK(varno::ReadStoredPort(path) == port);
    return 0;
}
