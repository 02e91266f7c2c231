#pragma once

#include "requests/LaserRequest.h"

#include <string>
#include <string_view>

// Polls "?STAT" every second (time counter 1000) and "?WORK" every thirtieth second, and carries the
// status page's level commands ("!RUN"/"!LEV" with a value). Accepts "?STAT", "?LEV", "?WORK",
// "!MODUL", "!FIXED", "!RUN" and "!LEV" lines for the status page, only while someone listens.
// Defaults: command "?STAT", no echo, no acknowledgement. Notifies CommandId::NewReply (107).
class CStatusRequest : public CLaserRequest
{
public:
    static constexpr int WorkPeriod = 60000; // milliseconds between "?WORK" queries
    static constexpr int TickStep = 2000;    // what one tick at 1000 counts off workCountdown

    CStatusRequest();

    // A level command from the status page, acknowledged with the whole command as its echo; a newer
    // one replaces a queued older one. Empty texts are ignored.
    void Submit(const std::string& text, long ticket = 0) override;
    void OnReply(const std::string& line) override;
    void OnTick(int timeCounter) override;
    void Reset() override;

    // The replacement key word of level commands: "!LEV" on firmware above 4.1, else "!RUN".
    static std::string LevelKeyWord(std::string_view laserVersion);

    int workCountdown = 0;
    // The connected laser's firmware version, as the session read it; empty before it answered.
    std::string laserVersion;
};
