#pragma once

#include <string>

// Receives the link's trace lines; the message log window implements it.
class CLogSink
{
public:
    virtual ~CLogSink() = default;
    virtual void AddLine(const std::string& text) = 0;
};

// The remote station client as the link uses it. Received text does not come through here: the owner
// hands it to CLaserLink::Feed on the window thread.
class CRemoteTransport
{
public:
    virtual ~CRemoteTransport() = default;
    virtual bool Start(const std::string& stationName, const std::string& clientIp, int number,
                       const std::string& remoteIp) = 0;
    virtual void Stop() = 0;
    virtual bool Send(const std::string& text) = 0;
};

// Asks the operator for the remote station's addresses (a modal dialog in the window layer). The
// fields come in with their proposals; false when the operator cancels.
class CRemoteAddressPrompt
{
public:
    virtual ~CRemoteAddressPrompt() = default;
    virtual bool AskAddresses(std::string& clientIp, std::string& remoteIp) = 0;
};

// Lends device paths to port names that are not devices of the machine (the built-in simulated
// laser). False when the name is not one of its own.
class CPortProvider
{
public:
    virtual ~CPortProvider() = default;
    virtual bool DevicePathFor(const std::string& portName, std::string& devicePath) = 0;
};
