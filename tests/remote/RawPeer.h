#pragma once

#include "remote/RpcPdu.h"
#include "remote/RpcSocket.h"
#include "support/FreePort.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A hand-driven peer for the servers: sends any bytes, reads PDUs with a deadline, sees the close.
class CRawPeer
{
public:
    // Connects to 127.0.0.1:port, from the local address source when given (any 127.x.y.z works).
    bool Connect(uint16_t port, const char* source = nullptr);
    bool Send(const std::vector<uint8_t>& bytes);
    bool Send(const varno::rpc::Pdu& pdu) { return Send(varno::rpc::EncodePdu(pdu)); }
    std::optional<varno::rpc::Pdu> Receive(std::chrono::milliseconds deadline = std::chrono::seconds(3));
    // True when the other side closes within the deadline; PDUs arriving first are skipped.
    bool WaitClosed(std::chrono::milliseconds deadline = std::chrono::seconds(3));
    void Close() { socket.Close(); }
    // Binds the callback interface on a new connection and makes one DeliverText call with stub; the
    // answer, or none when the server did not answer.
    std::optional<varno::rpc::Pdu> DeliverTextCall(uint16_t port, const std::vector<uint8_t>& stub,
                                                   const char* source = nullptr);

private:
    CRpcSocket socket;
};

// Takes connections (the kernel completes them) and never says a word: a station that does not answer.
class CMuteListener
{
public:
    CMuteListener();
    ~CMuteListener();
    CMuteListener(const CMuteListener&) = delete;
    CMuteListener& operator=(const CMuteListener&) = delete;
    // 0 when it could not listen.
    uint16_t Port() const { return port; }

private:
    int fd = -1;
    uint16_t port = 0;
};

namespace testpdu {

// A bind of one context per element: (id, interface, transfer syntax).
varno::rpc::Pdu Bind(std::vector<varno::rpc::ContextElement> contexts, uint32_t assocGroup = 0);
varno::rpc::Pdu Request(uint32_t callId, uint16_t contextId, uint16_t opnum, std::vector<uint8_t> stub,
                        uint8_t flags = varno::rpc::FirstFragment | varno::rpc::LastFragment);
std::vector<uint8_t> FromHex(const std::string& hex);

} // namespace testpdu
