#include "laser/VersionReply.h"

#include "link/ProtocolText.h"

namespace varno {

namespace {

// The text from start up to the first blank at or after searchFrom; false when no blank follows.
bool TokenBeforeBlank(const std::string& line, size_t start, size_t searchFrom, std::string& token)
{
    const size_t blank = line.find(' ', searchFrom);
    if (blank == std::string::npos)
        return false;
    token = Mid(line, static_cast<long>(start), static_cast<long>(blank) - static_cast<long>(start));
    return true;
}

} // namespace

void ReadVersionReply(const std::string& line, LaserVersions& versions)
{
    const size_t p = line.find("?VER");
    if (p == std::string::npos)
        return;
    const size_t q = line.find("LV", p + 2);
    if (q != std::string::npos) {
        // The laser's version may end the line.
        const size_t blank = line.find(' ', q + 2);
        const std::string value =
            blank == std::string::npos ? line.substr(q + 2) : line.substr(q + 2, blank - q - 2);
        if (!value.empty())
            versions.laserVersion = value;
    }
    std::string token;
    const size_t h = line.find("LHW");
    if (h != std::string::npos && TokenBeforeBlank(line, h + 3, h + 1, token)) {
        versions.hardwareCode = Mid(token, 0, 3);
        versions.hardwareRevision = Mid(token, 3);
    }
    const size_t m = line.find("MRV");
    if (m != std::string::npos && TokenBeforeBlank(line, m + 3, m + 1, token))
        versions.remoteVersion = token;
}

} // namespace varno
