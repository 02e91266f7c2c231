#pragma once

#include "requests/LaserRequest.h"

#include <string>

// Watches for the laser's answer to "/REMOTE+" or "/REMOTE-", which the session queues on the link
// itself. Registered but not activated.
// Defaults (its row in RequestKinds): command "/REMOTE+", echo "/REMOTE+", acknowledged. Hands over
// CommandId::RemoteAnswered (105) with the answer, only while someone listens.
class CRemoteRequest : public CLaserRequest
{
public:
    CRemoteRequest();

    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    void Reset() override;

    // The last line containing "REMOTE".
    std::string remoteText;
};
