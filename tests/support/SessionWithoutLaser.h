#pragma once

#include "session/LaserSession.h"

#include <string>
#include <vector>

// A laser session for a page's tests: connected as the laser's "/REMOTE+" answer makes it, but with no
// port open, so nothing is sent and every command a page hands over stays with its request for the
// test to take as the scheduler would. Answers are given to one request kind, as the scheduler would
// hand them to it.
class CSessionWithoutLaser : public CLaserSession
{
public:
    CSessionWithoutLaser()
    {
        RouteLine(RequestKind::Remote, "/REMOTE+ ACK");
        // Polling's own queries (the first readings, the timer programme) are not the page's.
        for (const RequestKindRow& row : RequestKinds())
            TakeWaitingCommands(row.kind);
    }

    // The line as the link would hand it to the request of kind, and whatever it sets off delivered.
    void Answer(RequestKind kind, const std::string& line) { RouteLine(kind, line); }

    // The laser reports its firmware version, as its "?VER" answer does.
    void ReportVersion(const std::string& version)
    {
        Answer(RequestKind::Version, "?VER LV" + version + " ACK");
    }

    // Every command the request of kind would hand out now, oldest first.
    std::vector<std::string> Queued(RequestKind kind)
    {
        std::vector<std::string> commands;
        for (const QueuedCommand& entry : TakeWaitingCommands(kind))
            commands.push_back(entry.command);
        return commands;
    }
};
