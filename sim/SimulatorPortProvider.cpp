#include "SimulatorPortProvider.h"

#include "SimulatedLaserPort.h"

CSimulatorPortProvider::CSimulatorPortProvider() = default;
CSimulatorPortProvider::~CSimulatorPortProvider() = default;

bool CSimulatorPortProvider::DevicePathFor(const std::string& portName, std::string& devicePath)
{
    if (portName != PortName)
        return false;
    if (!port) {
        port = std::make_unique<CSimulatedLaserPort>();
        if (!port->Start()) {
            port.reset();
            return false;
        }
    }
    devicePath = port->SlavePath();
    return true;
}
