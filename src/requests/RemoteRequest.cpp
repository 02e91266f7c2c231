#include "requests/RemoteRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

CRemoteRequest::CRemoteRequest()
{
    TakeDefaults(RequestKind::Remote);
}

void CRemoteRequest::OnReply(const std::string& line)
{
    // Fires for the answers to "/REMOTE+" and "/REMOTE-" alike; the session knows which it sent.
    if (!Listening() || !varno::Contains(line, "REMOTE"))
        return;
    remoteText = line;
    Notify(CommandId::RemoteAnswered, line);
}

void CRemoteRequest::OnTick(int) {}

void CRemoteRequest::Reset() {}
