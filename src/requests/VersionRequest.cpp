#include "requests/VersionRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"
#include "requests/VersionValues.h"

namespace {

// The text from start up to the first blank at or after searchFrom; false when no blank follows.
bool TokenBeforeBlank(const std::string& line, size_t start, size_t searchFrom, std::string& token)
{
    const size_t blank = line.find(' ', searchFrom);
    if (blank == std::string::npos)
        return false;
    token = varno::Mid(line, static_cast<long>(start), static_cast<long>(blank) - static_cast<long>(start));
    return true;
}

} // namespace

CVersionRequest::CVersionRequest()
{
    command = "?VER RV1.1 MLV1.0";
    // Not acknowledged: a refusal is answered by resending, not by the link's wait.
    SetAcknowledge(false, "?VER");
}

void CVersionRequest::OnReply(const std::string& line)
{
    const size_t p = line.find("?VER");
    if (line.empty() || p == std::string::npos)
        return;
    if (!varno::Contains(line, "ACK")) {
        // A refused query is asked again, but only a few times until the next connection.
        if (varno::Contains(line, "ERR") && versionRetries > 0) {
            SetActive(true);
            --versionRetries;
        }
        return;
    }
    CVersionValues& values = CVersionValues::Shared();

    const size_t q = line.find("LV", p + 2);
    if (q != std::string::npos) {
        // The laser's version may end the line.
        const size_t blank = line.find(' ', q + 2);
        const std::string value =
            blank == std::string::npos ? line.substr(q + 2) : line.substr(q + 2, blank - q - 2);
        if (!value.empty())
            values.laserVersion = value;
    }

    std::string token;
    const size_t h = line.find("LHW");
    if (h != std::string::npos && TokenBeforeBlank(line, h + 3, h + 1, token)) {
        values.hardwareCode = varno::Mid(token, 0, 3);
        values.hardwareRevision = varno::Mid(token, 3);
    }

    const size_t m = line.find("MRV");
    if (m != std::string::npos && TokenBeforeBlank(line, m + 3, m + 1, token))
        values.remoteVersion = token;

    Accept(line, CommandId::VersionUpdated);
}

void CVersionRequest::OnTick(int) {}

void CVersionRequest::Reset()
{
    versionRetries = InitialRetries;
}
