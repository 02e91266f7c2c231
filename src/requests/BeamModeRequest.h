#pragma once

#include "requests/LaserRequest.h"

#include <string>

// Sends "?LEV", "!MODUL" or "!FIXED" as its default command and resends it on the time counter
// until an acknowledged answer arrives. Lines are ignored while nobody listens or while
// retryEnabled is false.
// Defaults (its row in RequestKinds): command "?LEV", no echo, no acknowledgement.
// Notifies CommandId::NewReply (107).
class CBeamModeRequest : public CLaserRequest
{
public:
    static constexpr int InitialRetries = 3;

    CBeamModeRequest();

    // Takes "?LEV", "!MODUL" or "!FIXED" commands as the new default command and activates; other
    // texts are ignored.
    void Submit(const std::string& text, long ticket = 0) override;
    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    // Back to asking "?LEV" and listening for its answer, as after start-up.
    void Reset() override;

    bool retryEnabled = true;
    bool answered = false;
    int retriesLeft = InitialRetries;
};
