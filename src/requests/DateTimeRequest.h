#pragma once

#include "requests/LaserRequest.h"

#include <string>

// Carries the date/time page's "/DATE" and "/TIME" commands (queued with Queue, then SetActive) and
// accepts their acknowledged answers. Lines are ignored while nobody listens.
// Defaults: command "DATE", echo "DATE", acknowledged. Notifies CommandId::NewReply (107), twice for
// a line holding both "DATE" and "TIME".
class CDateTimeRequest : public CLaserRequest
{
public:
    CDateTimeRequest();

    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    void Reset() override;
};
