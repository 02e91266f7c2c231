#pragma once

#include "remote/RpcPdu.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Serves one interface on a TCP port, on a thread of its own: negotiates presentation contexts the way
// a Windows server does, reassembles fragmented requests, answers faults for what it cannot serve and
// closes connections that break the protocol. Calls reach the handler one at a time, on that thread.
// Nothing a peer sends is trusted: fragments, reassembled requests, connections and half-received
// PDUs all have limits.
class CRpcServer
{
public:
    struct Call
    {
        uint32_t peerAddress = 0; // network byte order
        uint16_t opnum = 0;
        const std::vector<uint8_t>& stub;
    };
    // Returns 0 with the response stub filled, or the status of the fault to answer.
    using Handler = std::function<uint32_t(const Call& call, std::vector<uint8_t>& response)>;

    static constexpr size_t DefaultMaxRequestStub = 256 * 1024;
    static constexpr size_t DefaultMaxConnections = 16;
    static constexpr int DefaultPartialTimeoutMs = 10000;
    static constexpr int SendTimeoutMs = 2000;
    static constexpr int RefusalReportMs = 1000;
    // Connections taken in one round before the others are served again.
    static constexpr int MaxAcceptsPerRound = 64;

    CRpcServer(const varno::rpc::SyntaxId& interfaceId, uint16_t operationCount, Handler handler);
    ~CRpcServer();
    CRpcServer(const CRpcServer&) = delete;
    CRpcServer& operator=(const CRpcServer&) = delete;

    // Opens the listening socket on the IPv4 address given (network byte order; 0: all interfaces) and
    // port (0: a free one). False with lastError and lastErrno set; ports below 1024 need privileges.
    bool Listen(uint16_t port, uint32_t address = 0);
    uint16_t Port() const { return boundPort; }
    // Serves on the thread until Stop.
    bool Start();
    // Closes the listening socket, wakes the thread and waits for it. The handler must not be waiting
    // for the caller's thread at that moment: its owner releases it first.
    void Stop();
    bool IsRunning() const { return thread.joinable(); }

    // Limits; set before Start.
    size_t maxRequestStub = DefaultMaxRequestStub;
    size_t maxConnections = DefaultMaxConnections;
    // A connection that has held part of a PDU or of a fragmented call this long is closed.
    int partialTimeoutMs = DefaultPartialTimeoutMs;
    // When set, a connection from any other address (network byte order) is closed as it is accepted,
    // before it counts against maxConnections or is read: strangers can never push the peer out.
    std::optional<uint32_t> allowedPeer;
    // Told on the server's thread how many connections were refused since its last report and the
    // last address refused: at the first refusal, then at most once every RefusalReportMs.
    std::function<void(int count, uint32_t lastPeer)> onRefused;

    std::string lastError;
    int lastErrno = 0;

private:
    struct Connection;
    enum class Negotiation
    {
        Done,
        Refused,       // bind_nak
        ProtocolError, // fault, close
    };

    void Run();
    void Accept();
    void ReportRefusals();
    bool Serve(Connection& connection);
    bool Process(Connection& connection, const varno::rpc::Pdu& pdu);
    bool AnswerBind(Connection& connection, const varno::rpc::Pdu& pdu);
    bool AnswerRequest(Connection& connection, const varno::rpc::Pdu& pdu);
    bool Dispatch(Connection& connection);
    Negotiation Negotiate(Connection& connection, const varno::rpc::Pdu& offer, varno::rpc::Pdu& answer,
                          uint16_t& rejectReason);
    bool Refuse(Connection& connection, uint32_t callId, uint16_t reason);
    bool SendFault(Connection& connection, uint32_t callId, uint16_t contextId, uint32_t status,
                   uint8_t flags);
    bool ProtocolError(Connection& connection, uint32_t callId);
    bool Send(Connection& connection, const std::vector<uint8_t>& bytes);
    void CloseFds();

    varno::rpc::SyntaxId interfaceId;
    uint16_t operationCount;
    Handler handler;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    uint16_t boundPort = 0;
    uint32_t nextAssocGroup = 0x5A01;
    std::atomic<bool> stopping{false};
    std::vector<std::unique_ptr<Connection>> connections;
    int refusedSinceReport = 0;
    uint32_t lastRefusedPeer = 0;
    std::chrono::steady_clock::time_point lastRefusalReport{};
    std::thread thread;
};
