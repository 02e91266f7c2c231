#include "remote/RemoteLink.h"

#include "link/ProtocolText.h"
#include "remote/RemoteCalls.h"
#include "remote/RpcClient.h"
#include "remote/RpcSocket.h"
#include "requests/CommandIds.h"
#include "requests/NotifyTarget.h"

#include <algorithm>
#include <cerrno>
#include <climits>

using namespace varno::rpc;

namespace {

// Trace lines the listener may queue between two deliveries; a flood of refused peers is counted.
constexpr size_t MaxQueuedTraces = 32;

const char* OperationName(uint16_t opnum)
{
    switch (opnum) {
    case ClientConnect:
        return "ClientConnect";
    case ClientDisconnect:
        return "ClientDisconnect";
    default:
        return "ClientSend";
    }
}

int32_t ToLong(const std::string& text)
{
    return static_cast<int32_t>(std::clamp<long>(varno::ReadInt(text), INT32_MIN, INT32_MAX));
}

} // namespace

CRemoteLink::CRemoteLink(int stationPortNumber, int callbackPortNumber)
    : stationPort(stationPortNumber), callbackPort(callbackPortNumber),
      callbackServer(
          CallbackInterface, CallbackOperations,
          [this](const CRpcServer::Call& call, std::vector<uint8_t>&) { return OnDeliverText(call); })
{}

CRemoteLink::~CRemoteLink()
{
    StopCallbackServer();
}

std::array<int32_t, 4> CRemoteLink::SplitAddress(const std::string& text)
{
    // At most three dots are looked for; the last number is what follows the last dot found.
    std::array<int32_t, 4> parts{};
    size_t start = 0;
    for (size_t index = 0; index < 3; ++index) {
        const size_t dot = text.find('.', start);
        if (dot == std::string::npos)
            break;
        parts[index] = ToLong(text.substr(start, dot - start));
        start = dot + 1;
    }
    parts[3] = ToLong(text.substr(start));
    return parts;
}

bool CRemoteLink::Start(const std::string& name, const std::string& clientAddressText, int value,
                        const std::string& remoteAddressText)
{
    // A Start without a Stop: the old listener goes first, or its port would stay taken.
    StopCallbackServer();
    stationName = name;
    clientValue = value;
    remoteAddress = remoteAddressText;
    clientAddress = SplitAddress(clientAddressText);
    stationIpValid = ParseIpv4(remoteAddress, stationIp);
    started = true;
    callsFailing = false;
    if (!MakeCall(ClientConnect))
        return false;

    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = false;
        deliveryWaiting = false;
        delivery.clear();
    }
    if (!callbackServer.Listen(static_cast<uint16_t>(callbackPort))) {
        // Without the listener every reply of the laser is lost; say why instead of only "not responding".
        std::string message = "Remote callback server cannot listen on port " + std::to_string(callbackPort) +
                              ": " + callbackServer.lastError;
        if (callbackServer.lastErrno == EACCES && callbackPort < 1024)
            message += " (ports below 1024 need root or the capability CAP_NET_BIND_SERVICE: sudo setcap "
                       "cap_net_bind_service=+ep varno-control; or start with --callback-port N and give the "
                       "station the same port)";
        Trace(message + "!");
        return true;
    }
    // One thread waits for deliveries and runs them, so it keeps the normal priority: a delivery is
    // what the laser said, and the station waits for it.
    callbackServer.Start();
    return true;
}

bool CRemoteLink::Send(const std::string& text)
{
    sendText = text;
    return MakeCall(ClientSend);
}

void CRemoteLink::Stop()
{
    if (started)
        MakeCall(ClientDisconnect);
    started = false;
    StopCallbackServer();
}

void CRemoteLink::StopCallbackServer()
{
    // A delivery waiting for the window thread is given up first: this may be the window thread.
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    taken.notify_all();
    callbackServer.Stop();
}

bool CRemoteLink::MakeCall(uint16_t opnum)
{
    const std::string station = remoteAddress + ":" + std::to_string(stationPort);
    if (!stationIpValid) {
        if (!callsFailing)
            Trace(std::string(OperationName(opnum)) + " not made: the station address '" + remoteAddress +
                  "' is not an IPv4 address!");
        callsFailing = true;
        return false;
    }
    StationCall call;
    call.clientAddress = clientAddress;
    call.clientValue = clientValue;
    call.name = stationName;
    if (call.name.size() > MaxNameLength) {
        Trace("Station name of " + std::to_string(call.name.size()) + " characters cut to " +
              std::to_string(MaxNameLength) + "!");
        call.name.resize(MaxNameLength);
    }
    if (opnum == ClientSend) {
        call.text = sendText;
        if (call.text.size() > MaxTextLength) {
            Trace("Remote text of " + std::to_string(call.text.size()) + " characters cut to " +
                  std::to_string(MaxTextLength) + "!");
            call.text.resize(MaxTextLength);
        }
    }
    CRpcClient client(StationInterface);
    client.timeoutMs = callTimeoutMs;
    if (client.Call(stationIp, static_cast<uint16_t>(stationPort), opnum, EncodeStationCall(opnum, call))) {
        callsFailing = false;
        return true;
    }
    // Once per outage: a station that is away would otherwise fill the log at every step.
    if (!callsFailing)
        Trace(std::string(OperationName(opnum)) + " to the remote station " + station +
              " failed: " + client.lastError + "!");
    callsFailing = true;
    return false;
}

uint32_t CRemoteLink::OnDeliverText(const CRpcServer::Call& call)
{
    // Anyone who can reach the port could otherwise feed invented laser replies into the link.
    if (!stationIpValid || call.peerAddress != stationIp) {
        QueueTrace("DeliverText from " + Ipv4Text(call.peerAddress) + " refused: not the station " +
                   remoteAddress + "!");
        return StatusAccessDenied;
    }
    std::string text;
    if (!DecodeDeliverText(call.stub.data(), call.stub.size(), text))
        return StatusBadStubData;

    std::unique_lock<std::mutex> lock(mutex);
    if (stopping || mainWindow == nullptr)
        return StatusServerUnavailable;
    delivery = std::move(text);
    deliveryWaiting = true;
    lock.unlock();
    mainWindow->PostCommand(CommandId::RemoteText);
    lock.lock();
    // Deliveries are handled one at a time: the next is read only when the window has this one.
    taken.wait(lock, [this] { return !deliveryWaiting || stopping; });
    if (deliveryWaiting) {
        deliveryWaiting = false;
        delivery.clear();
        return StatusServerUnavailable;
    }
    return 0;
}

bool CRemoteLink::TakeDelivery(std::string& text)
{
    std::vector<std::string> lines;
    int dropped = 0;
    bool hasText = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.swap(traces);
        std::swap(dropped, droppedTraces);
        if (deliveryWaiting) {
            text = std::move(delivery);
            delivery.clear();
            deliveryWaiting = false;
            hasText = true;
        }
    }
    if (hasText)
        taken.notify_all();
    for (const std::string& line : lines)
        Trace(line);
    if (dropped > 0)
        Trace(std::to_string(dropped) + " further remote trace line(s) dropped!");
    return hasText;
}

void CRemoteLink::Trace(const std::string& text)
{
    if (logWindow != nullptr)
        logWindow->AddLine(text);
}

void CRemoteLink::QueueTrace(const std::string& text)
{
    bool first = false;
    CNotifyTarget* window = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (traces.size() < MaxQueuedTraces) {
            first = traces.empty() && droppedTraces == 0;
            traces.push_back(text);
        } else {
            ++droppedTraces;
        }
        window = stopping ? nullptr : mainWindow;
    }
    // One notification fetches every line queued until the window thread comes.
    if (first && window != nullptr)
        window->PostCommand(CommandId::RemoteText);
}
