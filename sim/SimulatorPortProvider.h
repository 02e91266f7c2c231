#pragma once

#include "link/LinkInterfaces.h"

#include <memory>
#include <string>

class CSimulatedLaserPort;

// Makes the port name "Simulator" work in-process: the first request starts a simulated laser behind a
// pseudo-terminal and lends its slave path; the laser then lives as long as the provider, so it keeps
// its state while the link closes and opens the port again. Other names are not this provider's.
class CSimulatorPortProvider : public CPortProvider
{
public:
    static constexpr const char* PortName = "Simulator";

    CSimulatorPortProvider();
    CSimulatorPortProvider(const CSimulatorPortProvider&) = delete;
    CSimulatorPortProvider& operator=(const CSimulatorPortProvider&) = delete;
    ~CSimulatorPortProvider() override;

    bool DevicePathFor(const std::string& portName, std::string& devicePath) override;
    // The running simulated laser, or null before the first request (or when it failed to start).
    CSimulatedLaserPort* Port() const { return port.get(); }

private:
    std::unique_ptr<CSimulatedLaserPort> port;
};
