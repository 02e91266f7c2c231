#include "SimulatedLaserPort.h"

bool CSimulatedLaserPort::Start()
{
    return false;
}

void CSimulatedLaserPort::Stop() {}

void CSimulatedLaserPort::Control(const std::function<void(CLaserSimulator&)>& change)
{
    change(simulator);
}
