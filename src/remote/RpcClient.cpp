/*
 * Makes a remote call over a connection of its own: connect, bind the one interface, send the
 * request in fragments, then gather the response's fragments until the last. Call does all of it,
 * Exchange starts from a connected socket, and Probe ends after the bind. One deadline runs
 * through all the steps. On failure lastError says what went wrong, and refused separates a peer
 * that answered with a no from a connection that failed or an answer that made no sense.
 */
#include "remote/RpcClient.h"

#include <algorithm>
#include <cstdio>

using namespace varno::rpc;

namespace {

// The two ids differ, so a stray answer to the bind cannot pass for the answer to the request.
constexpr uint32_t BindCallId = 1;
constexpr uint32_t RequestCallId = 2;
// The one presentation context offered.
constexpr uint16_t ContextId = 0;

// Always eight digits: 5 gives 0x00000005, ten characters and the closing zero, which fit the
// buffer.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Only one reason is told apart; everything else, an empty result list included, gets the last
// text.
std::string BindFailure(const Pdu& ack)
{
    for (const ContextResult& result : ack.results) {
        if (result.reason == ReasonAbstractSyntaxNotSupported)
            return "interface not supported by the peer";
    }
    return "transfer syntax not supported by the peer";
}

} // namespace

CRpcClient::CRpcClient(const SyntaxId& id) : interfaceId(id) {}

bool CRpcClient::Call(uint32_t address, uint16_t port, uint16_t opnum, const std::vector<uint8_t>& stub,
                      std::vector<uint8_t>* response)
{
    lastError.clear();
    lastFault = 0;
    refused = false;
    // A point in time, not a span per step: with timeoutMs at 2000, a connect that takes 1500 ms
    // leaves 500 ms for the bind and the exchange.
    const auto deadline = CRpcSocket::Clock::now() + std::chrono::milliseconds(timeoutMs);
    CRpcSocket socket;
    std::string error;
    if (!socket.Connect(address, port, deadline, error, wakeFd, sourceAddress)) {
        lastError = "connect: " + error;
        return false;
    }
    return Exchange(socket, deadline, opnum, stub, response);
}

// Sends no request, so no operation runs at the peer. On false, refused tells a peer that turned
// the bind down from one that could not be reached.
bool CRpcClient::Probe(uint32_t address, uint16_t port)
{
    lastError.clear();
    lastFault = 0;
    refused = false;
    const auto deadline = CRpcSocket::Clock::now() + std::chrono::milliseconds(timeoutMs);
    CRpcSocket socket;
    std::string error;
    if (!socket.Connect(address, port, deadline, error, wakeFd, sourceAddress)) {
        lastError = "connect: " + error;
        return false;
    }
    Pdu answer;
    return Bind(socket, deadline, answer);
}

bool CRpcClient::Bind(CRpcSocket& socket, CRpcSocket::Clock::time_point deadline, Pdu& answer)
{
    std::string error;
    Pdu bind;
    bind.type = PduType::Bind;
    bind.callId = BindCallId;
    bind.contexts.push_back(ContextElement{ContextId, interfaceId, {Ndr20}});
    // SendAll gives no error text, so error is still empty when sending fails and the fixed text
    // is used.
    if (!socket.SendAll(EncodePdu(bind), deadline, wakeFd) ||
        !socket.ReceivePdu(answer, deadline, error, wakeFd)) {
        lastError = "bind: " + (error.empty() ? std::string("the peer closed the connection") : error);
        return false;
    }
    if (answer.type == PduType::BindNak) {
        refused = true;
        lastError = "bind refused, reason " + std::to_string(answer.rejectReason);
        return false;
    }
    if (answer.type != PduType::BindAck || answer.callId != BindCallId) {
        lastError = "bind: unexpected answer";
        return false;
    }
    // A BindAck can still reject the context, as each has its own result. Only one was offered, so
    // the first result decides.
    if (answer.results.empty() || answer.results[0].result != ResultAcceptance ||
        answer.results[0].transferSyntax != Ndr20) {
        refused = true;
        lastError = "bind: " + BindFailure(answer);
        return false;
    }
    return true;
}

bool CRpcClient::Exchange(CRpcSocket& socket, CRpcSocket::Clock::time_point deadline, uint16_t opnum,
                          const std::vector<uint8_t>& stub, std::vector<uint8_t>* response)
{
    lastError.clear();
    lastFault = 0;
    refused = false;
    std::string error;
    Pdu answer;
    if (!Bind(socket, deadline, answer))
        return false;

    Pdu request;
    request.type = PduType::Request;
    request.callId = RequestCallId;
    request.contextId = ContextId;
    request.opnum = opnum;
    // The bind's own size must always do; beyond that, what the peer says it takes.
    const size_t fragment =
        std::min<size_t>(MaxFragment, std::max<size_t>(answer.maxRecvFrag, MustReceiveFragment));
    for (const std::vector<uint8_t>& bytes : EncodeFragments(request, stub, fragment)) {
        if (!socket.SendAll(bytes, deadline, wakeFd)) {
            lastError = "request: the peer closed the connection or did not take it in time";
            return false;
        }
    }

    std::vector<uint8_t> received;
    for (;;) {
        if (!socket.ReceivePdu(answer, deadline, error, wakeFd)) {
            lastError = "response: " + error;
            return false;
        }
        // Skipped before the call id is compared, or it would end the call as an answer to another
        // one.
        if (answer.type == PduType::Shutdown)
            continue;
        if (answer.callId != RequestCallId) {
            lastError = "response: answer to another call";
            return false;
        }
        if (answer.type == PduType::Fault) {
            refused = true;
            lastFault = answer.status;
            lastError = "fault " + Hex(answer.status);
            return false;
        }
        if (answer.type != PduType::Response) {
            lastError = "response: unexpected answer";
            return false;
        }
        // Checked before appending, so received never grows past the limit; reaching it exactly is
        // allowed.
        if (received.size() + answer.stub.size() > MaxResponseStub) {
            lastError = "response: too large";
            return false;
        }
        received.insert(received.end(), answer.stub.begin(), answer.stub.end());
        if ((answer.flags & LastFragment) != 0)
            break;
    }
    // Written only after the last fragment: a failed call leaves the caller's vector untouched.
    if (response != nullptr)
        *response = std::move(received);
    return true;
}
