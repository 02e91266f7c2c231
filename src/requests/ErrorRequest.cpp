#include "requests/ErrorRequest.h"

#include "link/LaserLink.h"
#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

CErrorRequest::CErrorRequest()
{
    TakeDefaults(RequestKind::Error);
}

void CErrorRequest::OnReply(const std::string& line)
{
    // Independent tests: a line may carry an error answer and an error output at once, and the
    // session treats each text differently.
    const size_t p = line.find("?ERROR");
    if (p != std::string::npos) {
        errorText = line.substr(p);
        Notify(CommandId::ErrorText, errorText);
    }
    if (varno::Contains(line, CLaserLink::ConnectionError)) {
        errorText = CLaserLink::ConnectionError;
        Notify(CommandId::ErrorText, errorText);
    }
    if (varno::Contains(line, "EO")) {
        errorText = "Error occured ->" + line;
        Notify(CommandId::ErrorText, errorText);
    }
}

void CErrorRequest::OnTick(int) {}

void CErrorRequest::Reset()
{
    SetActive(false);
}
