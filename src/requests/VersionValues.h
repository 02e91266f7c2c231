#pragma once

#include <string>

// The versions the laser reported in its "?VER" answer, shared by the whole process: the version
// request writes them, the status request, the pages and the main window read them. Window thread
// only.
struct CVersionValues
{
    static constexpr const char* InitialLaserVersion = "1.0";
    static constexpr const char* InitialHardwareCode = "100";
    static constexpr const char* InitialHardwareRevision = "0503";
    static constexpr const char* InitialRemoteVersion = "1.0";

    // The one instance of the process.
    static CVersionValues& Shared();

    // Back to the values assumed before any laser answered (tests, a fresh start).
    void Restore();

    std::string laserVersion = InitialLaserVersion;         // token after "LV"
    std::string hardwareCode = InitialHardwareCode;         // first three characters after "LHW"
    std::string hardwareRevision = InitialHardwareRevision; // the rest of the "LHW" token
    std::string remoteVersion = InitialRemoteVersion;       // token after "MRV"
};
