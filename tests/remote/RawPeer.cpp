/*
 * Drives a server over a loopback TCP connection and supplies the PDUs and a silent listener for
 * such tests. Connect has to succeed first, because sending, receiving and waiting for the close
 * all work on the one socket member it fills. DeliverTextCall runs the whole exchange on a new
 * connection, using the testpdu builders for the bind and the request.
 */
#include "RawPeer.h"

#include "remote/RemoteCalls.h"

#include <arpa/inet.h>
#include <cctype>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace varno::rpc;

bool CRawPeer::Connect(uint16_t port, const char* source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The member takes the descriptor before bind and connect, so the failure returns below do no
    // closing of their own.
    socket = CRpcSocket(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (source != nullptr) {
        ::inet_pton(AF_INET, source, &address.sin_addr);
        // The port is still 0 here, so the kernel picks a free one for the source address. The
        // same struct is then overwritten with the destination.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
    }
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is still blocking, so the result of connect is final; O_NONBLOCK is set only
    // afterwards.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool CRawPeer::Send(const std::vector<uint8_t>& bytes)
{
    return socket.SendAll(bytes, CRpcSocket::Clock::now() + std::chrono::seconds(3));
}

std::optional<Pdu> CRawPeer::Receive(std::chrono::milliseconds deadline)
{
    Pdu pdu;
    std::string error;
    // A time-out and a failed read both give an empty result, and the error text is dropped.
    if (!socket.ReceivePdu(pdu, CRpcSocket::Clock::now() + deadline, error))
        return std::nullopt;
    return pdu;
}

bool CRawPeer::WaitClosed(std::chrono::milliseconds deadline)
{
    const auto end = CRpcSocket::Clock::now() + deadline;
    while (CRpcSocket::Clock::now() < end) {
        pollfd fd{socket.Fd(), POLLIN, 0};
        // ReadAvailable is asked only after poll reports something, and false from it is taken as
        // the close. The 50 ms slices let the loop recheck the deadline.
        if (::poll(&fd, 1, 50) > 0 && !socket.ReadAvailable())
            return true;
        Pdu skipped;
        while (socket.TakePdu(skipped) == DecodeStatus::Complete) {
        }
    }
    return false;
}

std::optional<Pdu> CRawPeer::DeliverTextCall(uint16_t port, const std::vector<uint8_t>& stub,
                                             const char* source)
{
    // The first Receive uses up the answer to the bind, so the PDU returned below is the one that
    // follows the request. Context 0 must match in both PDUs.
    if (!Connect(port, source) || !Send(testpdu::Bind({{0, CallbackInterface, {Ndr20}}})) || !Receive() ||
        !Send(testpdu::Request(2, 0, DeliverText, stub)))
        return std::nullopt;
    return Receive();
}

CMuteListener::CMuteListener() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. If a step
    // fails, port stays 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 64) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
}

CMuteListener::~CMuteListener()
{
    if (fd >= 0)
        ::close(fd);
}

namespace testpdu {

Pdu Bind(std::vector<ContextElement> contexts, uint32_t assocGroup)
{
    Pdu bind;
    bind.type = PduType::Bind;
    bind.callId = 1;
    bind.assocGroup = assocGroup;
    bind.contexts = std::move(contexts);
    return bind;
}

Pdu Request(uint32_t callId, uint16_t contextId, uint16_t opnum, std::vector<uint8_t> stub, uint8_t flags)
{
    Pdu request;
    request.type = PduType::Request;
    request.flags = flags;
    request.callId = callId;
    request.contextId = contextId;
    request.opnum = opnum;
    // The size has to be read before the stub is moved from.
    request.allocHint = static_cast<uint32_t>(stub.size());
    request.stub = std::move(stub);
    return request;
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    }
    // Digits are paired after blanks are dropped, and a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace testpdu
