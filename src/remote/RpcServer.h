#pragma once

#include "remote/RefusalSummary.h"
#include "remote/RpcPdu.h"
#include "remote/RpcSocket.h"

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
// Nothing a peer sends is trusted: fragments, reassembled requests, connections, half-received PDUs
// and answers a peer does not read all have limits, so no connection holds up another.
class CRpcServer
{
    struct Connection;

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
    static constexpr int DefaultIdleTimeoutMs = 5000;
    // A connection being closed gets this long to take its last answer (a fault, a bind_nak).
    static constexpr int SendTimeoutMs = 2000;
    // Answers a peer has not read yet; a connection with more is closed. The answers here are a few
    // dozen bytes, so only a peer that sends calls and never reads comes near it.
    static constexpr size_t MaxOutgoing = 64 * 1024;
    // Connections taken in one round before the others are served again.
    static constexpr int MaxAcceptsPerRound = 64;
    // At the connection limit, a connection that has spoken makes room only after this long quiet.
    static constexpr int EvictQuietMs = 1000;
    // A connection not heard from yet is left this long to send its bind before it may make room: a
    // round of the server can be shorter than a loaded caller takes between connect and bind.
    static constexpr int UnheardGraceMs = 50;
    static constexpr int ListenBacklog = 128;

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

    // A stopped server's listening socket and connections, with all they have received, for another
    // server of the same interface to serve on: a peer that keeps its connection between calls finds
    // it still there. Closes them with itself.
    class CParked
    {
    public:
        ~CParked();
        CParked(const CParked&) = delete;
        CParked& operator=(const CParked&) = delete;
        uint16_t Port() const { return port; }

    private:
        friend class CRpcServer;
        CParked() = default;
        varno::rpc::SyntaxId interfaceId;
        int listenFd = -1;
        uint16_t port = 0;
        std::vector<std::unique_ptr<Connection>> connections;
    };
    // As Stop, but the listening socket and the connections are handed out instead of closed (none
    // when not listening). What arrives meanwhile waits in the system for the next server.
    std::unique_ptr<CParked> Park();
    // Serves on what another server parked (allowedPeers applied to its connections at once); false
    // when this one is running or the interface differs, the parked sockets then closed.
    bool Resume(std::unique_ptr<CParked> parked);

    // Limits; set before Start.
    size_t maxRequestStub = DefaultMaxRequestStub;
    size_t maxConnections = DefaultMaxConnections;
    // A connection that has held part of a PDU or of a fragmented call this long is closed.
    int partialTimeoutMs = DefaultPartialTimeoutMs;
    // A connection that has not completed a call this long after it was taken is closed: a caller
    // binds and calls at once, so one that does not only holds a place. One that has completed calls
    // may stay between them (a Windows client keeps its connection), within maxConnections.
    int idleTimeoutMs = DefaultIdleTimeoutMs;
    // When not empty, a connection from any other address (network byte order) is closed as it is
    // accepted, before it counts against maxConnections or is read: strangers can never push a peer out.
    std::vector<uint32_t> allowedPeers;
    // Told on the server's thread, for each address refused, how many of its connections were refused
    // since its last report: at the first refusal, then at most once a second (address 0: the
    // addresses beyond those counted one by one).
    std::function<void(int count, uint32_t peer)> onRefused;

    std::string lastError;
    int lastErrno = 0;

private:
    enum class Negotiation
    {
        Done,
        Refused,       // bind_nak
        ProtocolError, // fault, close
    };

    void Run();
    void Accept(CRpcSocket::Clock::time_point now);
    // The connection that makes room for a new one at the limit, or end() when none may.
    std::vector<std::unique_ptr<Connection>>::iterator RoomMaker(CRpcSocket::Clock::time_point now);
    void ReportRefusals(const std::vector<CRefusalSummary::Report>& reports);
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
    // Writes what the peer takes without waiting; false when the connection failed.
    static bool Flush(Connection& connection);
    // When the connection is next due to be closed for time.
    CRpcSocket::Clock::time_point Deadline(const Connection& connection) const;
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
    CRefusalSummary refusals;
    // Rounds of the serving loop: a connection taken in this round has not been read yet.
    unsigned long round = 0;
    std::thread thread;
};
