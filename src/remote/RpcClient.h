#pragma once

#include "remote/RpcPdu.h"
#include "remote/RpcSocket.h"

#include <cstdint>
#include <string>
#include <vector>

// Calls one interface of a peer: every call on a connection of its own (connect, bind with one NDR 2.0
// context, request, response or fault, close), so no state outlives a call. Runs on the caller's
// thread; the whole call takes at most timeoutMs.
class CRpcClient
{
public:
    static constexpr int DefaultTimeoutMs = 2000;
    // A response larger than this is refused; the interfaces here answer with empty stubs.
    static constexpr size_t MaxResponseStub = 65536;

    explicit CRpcClient(const varno::rpc::SyntaxId& interfaceId);

    // address in network byte order. True when the peer answered with a response; false when the call
    // was not made or the peer answered with a fault (lastError says which, lastFault holds a status).
    bool Call(uint32_t address, uint16_t port, uint16_t opnum, const std::vector<uint8_t>& stub,
              std::vector<uint8_t>* response = nullptr);
    // The call's exchange on a connection already made: bind, request fragments, the answer.
    bool Exchange(CRpcSocket& socket, CRpcSocket::Clock::time_point deadline, uint16_t opnum,
                  const std::vector<uint8_t>& stub, std::vector<uint8_t>* response = nullptr);
    // Connects and binds the interface, and closes without a call: true when the peer accepted the
    // bind, so it is there and serves the interface. Costs the peer nothing it would act on.
    bool Probe(uint32_t address, uint16_t port);

    int timeoutMs = DefaultTimeoutMs;
    // The local address calls leave from (network byte order); 0: the one the system routes by.
    uint32_t sourceAddress = 0;
    // A readable descriptor here ends a call at once (its owner is going); -1 for none.
    int wakeFd = -1;
    std::string lastError;
    uint32_t lastFault = 0;
    // The peer answered and said no (bind refused or rejected, or a fault); otherwise a failed call
    // did not reach it, or it broke off or never answered.
    bool refused = false;

private:
    bool Bind(CRpcSocket& socket, CRpcSocket::Clock::time_point deadline, varno::rpc::Pdu& answer);

    varno::rpc::SyntaxId interfaceId;
};
