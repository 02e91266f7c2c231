#pragma once

#include "requests/LaserRequest.h"

#include <string>

// Watches for the laser's answer to "/REMOTE+" or "/REMOTE-", which the main window queues on the
// link itself (the session). Registered but not activated.
// Defaults (as after the main window's initialisation): command "/REMOTE+", echo "/REMOTE+",
// acknowledged. Notifies CommandId::RemoteAnswered (105), only while a target is set.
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
