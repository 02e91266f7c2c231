#pragma once

#include "LaserSimulator.h"

#include <functional>
#include <string>

// Runs a CLaserSimulator behind the master side of a pseudo-terminal.
class CSimulatedLaserPort
{
public:
    CSimulatedLaserPort() = default;
    CSimulatedLaserPort(const CSimulatedLaserPort&) = delete;
    CSimulatedLaserPort& operator=(const CSimulatedLaserPort&) = delete;
    ~CSimulatedLaserPort() { Stop(); }

    bool Start();
    void Stop();
    const std::string& SlavePath() const { return slavePath; }
    void Control(const std::function<void(CLaserSimulator&)>& change);

private:
    CLaserSimulator simulator;
    std::string slavePath;
};
