#pragma once

#include "link/SerialPort.h"
#include "remote/RefusalSummary.h"
#include "remote/RemoteCalls.h"
#include "remote/RpcServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CSimulatedLaserPort;

// A stand-in for the remote station: serves the station interface, writes every ClientSend text to the
// laser (a serial device or a simulated laser of its own) and delivers the laser's bytes to the
// connected client by calling DeliverText at the client's address and callback port. Calls are
// served on the server's thread, texts written to the laser and deliveries made on threads of their
// own, so neither a slow laser line nor a client slow to take a delivery holds up a call.
//
// One client at a time: ClientSend and ClientDisconnect are taken only from the address that made the
// ClientConnect, and another client's ClientConnect is refused while the connected one is there: while
// it calls, takes deliveries, or its callback server answers. A client whose operator is quiet (a
// terminal, a box on the screen) keeps the laser; one whose callback cannot be reached has gone.
class CStation
{
public:
    struct Options
    {
        int port = 1004; // 0: a free port
        int callbackPort = 1005;
        std::string laser = SimulatorLaser;
        std::string listenAddress = "0.0.0.0"; // every interface; callbacks leave from it otherwise
        // The IPv4 addresses calls are taken from; empty: any. Others are closed as they connect.
        std::vector<std::string> allow{};
        // Addresses a ClientConnect may name for the callbacks besides the caller's own.
        std::vector<std::string> allowCallback{};
        // A newer client replaces the connected one at once; otherwise only once the connected
        // client's callback cannot be reached.
        bool allowTakeover = false;
        int aliveMs = AliveMs;
    };
    static constexpr const char* SimulatorLaser = "simulator";
    // A call or a delivery taken this recently shows the connected client is there; after longer, its
    // callback server is asked (connect and bind, no call) before another client may take over.
    static constexpr int AliveMs = 5000;
    // The ask holds the call thread this long at most, and only when a take-over is at stake.
    static constexpr int ProbeTimeoutMs = 1000;
    // The call buffers of the client: texts up to 514 characters, names up to 518.
    static constexpr size_t MaxTextLength = 514;
    static constexpr size_t MaxNameLength = 518;
    // Texts waiting for the laser's line; a ClientSend beyond is refused.
    static constexpr size_t MaxQueuedTexts = 64;
    // The laser's bytes are collected this long between two deliveries.
    static constexpr int ReadPeriodMs = 20;
    static constexpr int MaxDelivery = 1024;

    CStation();
    ~CStation();
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    // False with lastError set when the port cannot be served or the laser not opened.
    bool Start(const Options& startOptions);
    void Stop();
    uint16_t Port() const { return server.Port(); }
    bool HasClient();
    // The built-in simulated laser while it runs, else null.
    CSimulatedLaserPort* Simulator() const { return simulator.get(); }
    // Nothing in flight: the simulated laser has read what it was sent and said what it had to say,
    // and every byte it said has been delivered or dropped. For tests that pace a client.
    bool IsIdle() const;
    // Who may call, who is called back and when a client is replaced, in the operator's words.
    static std::string PolicyText(const Options& options);

    // Trace lines, from the station's threads (one at a time).
    std::function<void(const std::string&)> log;
    std::string lastError;
    int callTimeoutMs = 2000;

    std::atomic<long long> bytesToLaser{0};
    std::atomic<long long> bytesFromLaser{0};
    std::atomic<long long> bytesDelivered{0};
    std::atomic<long long> bytesDropped{0};

private:
    struct Client
    {
        varno::rpc::StationCall identity;
        uint32_t address = 0; // network byte order, to call back
        uint32_t peer = 0;    // network byte order, that made the ClientConnect
        // Its last call, or the last delivery or ask its callback server answered.
        std::chrono::steady_clock::time_point lastAlive;
    };

    uint32_t OnCall(const CRpcServer::Call& call);
    uint32_t OnConnect(const varno::rpc::StationCall& arguments, uint32_t peer, const std::string& who);
    uint32_t OnSend(varno::rpc::StationCall& arguments, uint32_t peer, const std::string& who);
    // Whether the client's callback server answers; why not in reason.
    bool CallbackAnswers(const Client& target, std::string& reason);
    // Logs a refusal (the first from its address at once, the rest summed up once a second); returns
    // the fault to answer.
    uint32_t Refuse(uint32_t peer, const std::string& line, uint32_t status = varno::rpc::StatusAccessDenied);
    void ReportRefusals(const std::vector<CRefusalSummary::Report>& reports);
    void WriteLoop();
    void DeliverLoop();
    void Deliver(const std::string& text);
    void Log(const std::string& text);

    Options options;
    std::vector<uint32_t> callbackAllowed;
    uint32_t sourceAddress = 0;
    CRpcServer server;
    std::unique_ptr<CSimulatedLaserPort> simulator;
    std::atomic<long long> simulatorReceived{0};
    std::atomic<long long> simulatorSent{0};
    CSerialPort laser;
    std::thread deliverer;
    std::thread writer;
    std::deque<std::string> toLaser;
    std::condition_variable toLaserChanged;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> delivering{false};
    bool deliveriesFailing = false;
    std::mutex mutex;
    std::optional<Client> client;
    std::mutex refusalMutex;
    CRefusalSummary refusals;
    std::mutex logMutex;
};
