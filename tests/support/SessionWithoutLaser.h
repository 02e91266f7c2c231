#pragma once

#include "session/LaserSession.h"

#include <string>
#include <vector>

// A laser session for a page's tests: connected as the laser's "/REMOTE+" answer makes it, but with no
// port open, so nothing is sent and every command a page hands over stays with its request for the
// test to read. Answers are given to one request, as the scheduler would hand them to it.
class CSessionWithoutLaser : public CLaserSession
{
public:
    CSessionWithoutLaser()
    {
        remoteRequest.OnReply("/REMOTE+ ACK");
        Step();
        // Polling's own queries (the timer programme) are not the page's.
        timerRequest.ClearQueue();
    }

    // The line as the link would hand it to request, and whatever it sets off delivered.
    void Answer(CLaserRequest& request, const std::string& line)
    {
        request.OnReply(line);
        Step();
    }

    // The laser reports its firmware version, as its "?VER" answer does.
    void ReportVersion(const std::string& version) { Answer(versionRequest, "?VER LV" + version + " ACK"); }

    // Every command request holds for sending, oldest first.
    static std::vector<std::string> Queued(CLaserRequest& request)
    {
        std::vector<std::string> commands;
        while (request.HasQueued()) {
            std::string command, key, echo;
            bool acknowledge = false;
            request.TakeCommand(command, key, acknowledge, echo);
            commands.push_back(command);
        }
        return commands;
    }
};
