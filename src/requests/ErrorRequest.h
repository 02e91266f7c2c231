#pragma once

#include "requests/LaserRequest.h"

#include <string>

// Watches every line for error reports ("?ERROR" answers, the link's "Connection-Error", error
// output lines "EO"). Registered but never activated: it sends nothing itself.
// Defaults: command "?ERROR", no echo, no acknowledgement. Notifies CommandId::ErrorText (106).
class CErrorRequest : public CLaserRequest
{
public:
    CErrorRequest();

    // Three independent tests; each match sets errorText and hands it over, so up to three per line.
    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    void Reset() override;

    // The newest error text, as last handed over with 106.
    std::string errorText;
};
