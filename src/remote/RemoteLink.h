#pragma once

#include "link/LinkInterfaces.h"
#include "remote/RpcServer.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CNotifyTarget;

// The link's transport to a remote station: command lines go out as ClientSend calls; the station
// delivers the laser's bytes by calling DeliverText on the callback server, whose listener thread
// hands each text to the window thread (notification 5006, TakeDelivery) and waits until it has been
// taken before it reads the next delivery.
class CRemoteLink : public CRemoteTransport
{
public:
    static constexpr int DefaultStationPort = 1004;
    static constexpr int DefaultCallbackPort = 1005;
    // The call buffers: 516 bytes hold texts of up to 514 characters, 520 bytes names of up to 518.
    static constexpr size_t MaxTextLength = 514;
    static constexpr size_t MaxNameLength = 518;

    explicit CRemoteLink(int stationPort = DefaultStationPort, int callbackPort = DefaultCallbackPort);
    ~CRemoteLink() override;
    CRemoteLink(const CRemoteLink&) = delete;
    CRemoteLink& operator=(const CRemoteLink&) = delete;

    // Makes the ClientConnect call and, when it was made, starts the callback server. Returns whether
    // ClientConnect was made.
    bool Start(const std::string& name, const std::string& clientAddressText, int value,
               const std::string& remoteAddressText) override;
    // Makes the ClientSend call; true when it was made.
    bool Send(const std::string& text) override;
    // Makes the ClientDisconnect call and stops the callback server. Never waits for the window thread.
    void Stop() override;

    // Window thread, on notification 5006: writes the listener's trace lines to the log and takes the
    // delivered text. False when no text waits (a delivery that Stop gave up).
    bool TakeDelivery(std::string& text);
    bool IsListening() const { return callbackServer.IsRunning(); }

    // "192.168.1.20" gives 192, 168, 1, 20; "10.0.5" gives 10, 0, 0, 5; a text without dots gives
    // 0, 0, 0 and its own value. Parts are read leniently as decimal numbers.
    static std::array<int32_t, 4> SplitAddress(const std::string& text);

    std::string stationName;
    int clientValue = 0;
    std::string remoteAddress;
    std::array<int32_t, 4> clientAddress{};
    std::string sendText;
    int stationPort;
    int callbackPort;
    // Each call gives up after this; the window thread waits for it.
    int callTimeoutMs = 2000;

    // Set by the owner: the window that takes deliveries (5006) and the log for trace lines.
    CNotifyTarget* mainWindow = nullptr;
    CLogSink* logWindow = nullptr;

private:
    bool MakeCall(uint16_t opnum);
    void StopCallbackServer();
    uint32_t OnDeliverText(const CRpcServer::Call& call);
    void Trace(const std::string& text);
    // From the listener thread: queued, and written by the window thread at the next TakeDelivery.
    void QueueTrace(const std::string& text);

    CRpcServer callbackServer;
    uint32_t stationIp = 0;
    bool stationIpValid = false;
    bool started = false;
    bool callsFailing = false;

    // Shared with the listener thread.
    std::mutex mutex;
    std::condition_variable taken;
    std::string delivery;
    bool deliveryWaiting = false;
    bool stopping = false;
    std::vector<std::string> traces;
    int droppedTraces = 0;
};
