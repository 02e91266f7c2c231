#include "requests/VersionRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

CVersionRequest::CVersionRequest()
{
    // Not acknowledged: a refusal is answered by resending, not by the link's wait.
    TakeDefaults(RequestKind::Version);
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

    Accept(line, CommandId::VersionUpdated);
}

void CVersionRequest::OnTick(int) {}

void CVersionRequest::Reset()
{
    versionRetries = InitialRetries;
}
