#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A temporary folder, removed with its contents. Also a lock folder of a test's own for a port whose
// pseudo-terminal the test takes away while the port is open: the kernel hands the terminal's number
// to the next test program at once, which must not find this one's lock file for it.
class CTempFolder
{
public:
    CTempFolder()
    {
        char pattern[] = "/tmp/varno-test-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~CTempFolder()
    {
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove_all(path, error);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    std::string path;
};
