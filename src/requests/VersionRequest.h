#pragma once

#include "requests/LaserRequest.h"

#include <string>

// Asks the laser's versions: an answer with "ACK" is accepted (lastReply; the session reads it with
// varno::ReadVersionReply). A refused query is resent at most versionRetries times until Reset.
// Defaults: command "?VER RV1.1 MLV1.0", echo "?VER", no acknowledgement. Notifies
// CommandId::VersionUpdated (118).
class CVersionRequest : public CLaserRequest
{
public:
    static constexpr int InitialRetries = 2;

    CVersionRequest();

    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    void Reset() override;

    int versionRetries = InitialRetries;
};
