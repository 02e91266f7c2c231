#pragma once

#include "link/LinkInterfaces.h"

#include <memory>
#include <string>

class CSimulatedLaserPort;

// Lends the slave path of an in-process simulated laser to the port name "Simulator".
class CSimulatorPortProvider : public CPortProvider
{
public:
    static constexpr const char* PortName = "Simulator";

    CSimulatorPortProvider();
    ~CSimulatorPortProvider() override;
    bool DevicePathFor(const std::string& portName, std::string& devicePath) override;

private:
    std::unique_ptr<CSimulatedLaserPort> port;
};
