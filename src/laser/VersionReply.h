#pragma once

#include <string>

namespace varno {

// The versions a laser reports in its "?VER" answer, as assumed before it has said any.
struct LaserVersions
{
    std::string laserVersion = "1.0";      // token after "LV"
    std::string hardwareCode = "100";      // first three characters after "LHW"
    std::string hardwareRevision = "0503"; // the rest of the "LHW" token
    std::string remoteVersion = "1.0";     // token after "MRV"
};

// Reads an accepted "?VER ... ACK" answer into versions: each token the line holds replaces its value,
// the others stay. "LV" is looked for after "?VER" and may end the line; "LHW" and "MRV" count only
// when a blank follows their token.
void ReadVersionReply(const std::string& line, LaserVersions& versions);

} // namespace varno
