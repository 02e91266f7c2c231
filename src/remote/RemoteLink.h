#pragma once

#include "link/LinkInterfaces.h"
#include "remote/CallbackHandOver.h"
#include "remote/RemoteCalls.h"
#include "remote/RpcServer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CNotifyTarget;

// The link's transport to a remote station: command lines go out as ClientSend calls; the station
// delivers the laser's bytes by calling DeliverText on the callback server, whose listener thread
// hands each text to the window thread (notification 5006, TakeDelivery) and waits until it has been
// taken before it reads the next delivery.
//
// The calls are made in order on a thread of the link's own, one connection per call, so a station
// that takes the connection and never answers costs the window thread nothing: Start, Send and Stop
// only queue. The callback server is started after a ClientConnect that was made and stopped after
// the ClientDisconnect, on that thread too, so a Start after a Stop (by the same owner or another)
// finds the port free. Links that share a callbackHandOver leave the server's sockets there instead,
// and the next to start serves on them.
class CRemoteLink : public CRemoteTransport
{
public:
    static constexpr int DefaultStationPort = 1004;
    static constexpr int DefaultCallbackPort = 1005;
    // The call buffers: 516 bytes hold texts of up to 514 characters, 520 bytes names of up to 518.
    static constexpr size_t MaxTextLength = 514;
    static constexpr size_t MaxNameLength = 518;
    // Calls waiting for the call thread; a ClientSend beyond is refused.
    static constexpr size_t MaxQueuedCalls = 32;

    // Why the remote link failed last, for the operator.
    enum class FailureKind
    {
        None,
        NotIpv4Address,         // "Remote IP" is no IPv4 address: no call can be made
        StationUnreachable,     // no connection, or the station broke off or never answered
        CallRefused,            // the station answered with a refusal or a fault
        CallbackPortNotAllowed, // the callback server may not listen on its port (privileged)
        CallbackPortInUse,      // another program listens on the callback port
    };
    struct Failure
    {
        FailureKind kind = FailureKind::None;
        std::string text; // in the operator's words, with the details; empty for None
    };
    // A line the station refused: the text sent (line end included) and the station's reason.
    struct RefusedLine
    {
        std::string text;
        std::string reason;
    };
    // Refused lines kept for the window thread between two of its visits; more are counted.
    static constexpr size_t MaxRefusedLines = 32;

    explicit CRemoteLink(int stationPort = DefaultStationPort, int callbackPort = DefaultCallbackPort);
    ~CRemoteLink() override;
    CRemoteLink(const CRemoteLink&) = delete;
    CRemoteLink& operator=(const CRemoteLink&) = delete;

    // Queues the ClientConnect call; the callback server starts when it was made. False only when no
    // call can be made at all ("Remote IP" is no IPv4 address).
    bool Start(const std::string& name, const std::string& clientAddressText, int value,
               const std::string& remoteAddressText) override;
    // Queues the ClientSend call; false when it cannot be made (not started, no IPv4 address, the queue
    // full).
    bool Send(const std::string& text) override;
    // Refuses deliveries from now on and queues the ClientDisconnect call; the callback server stops
    // after it. Never waits for the window thread or the station.
    void Stop() override;

    // Window thread, on notification 5006: writes the trace lines of the link's threads to the log and
    // takes the delivered text. False when no text waits (a delivery that Stop gave up).
    bool TakeDelivery(std::string& text);
    bool IsListening() const { return listening; }
    // No call waits or is under way.
    bool IsIdle() const;
    // The last failure since Start; None again once what failed works (a call is made, the station's
    // delivery is taken). Only what concerns the station itself: strangers calling back are traced
    // and counted, never made the reason.
    Failure LastFailure() const;
    // Window thread: the ClientSend lines the station refused since the last visit, oldest first, and
    // how many more were let go. Kept only with keepRefusedLines; the 5006 notification says there are
    // some.
    std::vector<RefusedLine> TakeRefusedLines(int& dropped);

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
    // Each call gives up after this. A link being destroyed waits as long for its last calls, or
    // endWaitMs when that is set (an owner that must end by a time).
    int callTimeoutMs = 2000;
    int endWaitMs = -1;

    // Set by the owner: the window that takes deliveries (5006) and the log for trace lines.
    CNotifyTarget* mainWindow = nullptr;
    CLogSink* logWindow = nullptr;
    // The owner shows each refused line (a terminal) and takes them with TakeRefusedLines.
    bool keepRefusedLines = false;
    // Shared with the owner's other link to the same station (set before the first Start): the
    // callback server's port and connections pass from one to the other at a hand-over.
    std::shared_ptr<CCallbackHandOver> callbackHandOver;

private:
    struct Job
    {
        uint16_t opnum = varno::rpc::ClientSend;
        varno::rpc::StationCall call;
        uint32_t station = 0; // network byte order
        std::string stationText;
        int stationPort = 0;
        int callbackPort = 0;
        unsigned session = 0;
        std::shared_ptr<CCallbackHandOver> handOver;
    };

    bool Queue(uint16_t opnum);
    void Work();
    void Run(const Job& job);
    bool MakeCall(const Job& job);
    void StartCallbackServer(const Job& job);
    void StopCallbackServer();
    // As StopCallbackServer, but the sockets are left to the hand-over for the next link.
    void ParkCallbackServer(const Job& job);
    uint32_t OnDeliverText(const CRpcServer::Call& call);
    void OnRefused(int count, uint32_t peer);
    // The one place a failure is recorded: its kind's text from the table, then the details.
    void SetFailure(FailureKind kind, const std::string& details);
    void ClearFailure(std::initializer_list<FailureKind> kinds);
    void Trace(const std::string& text);
    // From the link's threads: queued, and written by the window thread at the next TakeDelivery.
    void QueueTrace(const std::string& text);
    void QueueRefusedLine(const std::string& text, const std::string& reason);
    // The window thread is told once for everything queued until it comes.
    void NotifyWindow(bool first);

    CRpcServer callbackServer;
    uint32_t stationIp = 0;
    bool stationIpValid = false;
    bool started = false;
    bool queueFullTraced = false;
    std::atomic<bool> listening{false};

    // Owned by the call thread: the station the listener takes deliveries from, and the outage state.
    uint32_t listenerStation = 0;
    std::string listenerStationText;
    bool callsFailing = false;
    // Where this link left its sockets last, to close them once nobody took them in time.
    std::shared_ptr<CCallbackHandOver> keptIn;
    int wakeRead = -1;
    int wakeWrite = -1;

    // Shared with the listener and call threads.
    mutable std::mutex mutex;
    std::condition_variable taken;
    std::condition_variable work;
    std::condition_variable workDone;
    std::deque<Job> jobs;
    bool busy = false;
    bool closing = false;
    unsigned session = 0;
    std::string delivery;
    bool deliveryWaiting = false;
    bool stopping = true;
    std::vector<std::string> traces;
    int droppedTraces = 0;
    std::vector<RefusedLine> refusedLines;
    int droppedRefusedLines = 0;
    Failure failure;
    std::thread caller;
};
