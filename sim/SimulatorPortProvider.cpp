/*
 * Starts a simulated laser on the first request for its port name and stores it only after a
 * successful start, so a later request can try again.
 */
#include "SimulatorPortProvider.h"

#include "SimulatedLaserPort.h"

CSimulatorPortProvider::CSimulatorPortProvider() = default;

CSimulatorPortProvider::~CSimulatorPortProvider() = default;

bool CSimulatorPortProvider::DevicePathFor(const std::string& portName, std::string& devicePath)
{
    if (portName != PortName)
        return false;
    if (!port) {
        auto started = std::make_unique<CSimulatedLaserPort>();
        if (!started->Start())
            return false;
        port = std::move(started);
    }
    devicePath = port->SlavePath();
    return true;
}
