/*
 * Serves one RPC interface over TCP from a single thread. Listen opens the socket and Start
 * launches Run, which polls the wake pipe, the listener and the connections. For a connection with
 * input, Serve takes out whole PDUs and Process routes them: binds to AnswerBind, which agrees
 * contexts and sizes, and requests to AnswerRequest, which gathers fragments until Dispatch can
 * call the handler. A false result travels back up to Run, which closes the connection. The
 * handler and the sends run on this thread too, so a slow one delays the other connections.
 */
#include "remote/RpcServer.h"

#include "remote/RpcSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace varno::rpc;
using Clock = CRpcSocket::Clock;

// State of one peer, used by the Run thread and dropped by CloseFds once that thread has been
// joined. bound is set by an answered bind and is not cleared again.
struct CRpcServer::Connection
{
    CRpcSocket socket;
    uint32_t peerAddress = 0;
    bool bound = false;
    std::vector<uint16_t> contexts; // accepted presentation context ids
    // Holds the size every peer must take until AnswerBind works out a better one.
    uint16_t sendLimit = MustReceiveFragment;
    Clock::time_point lastActivity = Clock::now();
    // When the unfinished PDU or call was first noticed; empty while nothing is pending. More
    // bytes do not restart it, so a peer that trickles its data still runs out of time.
    std::optional<Clock::time_point> partialSince;
    // The request being reassembled from its fragments.
    bool inCall = false;
    uint32_t callId = 0;
    uint16_t contextId = 0;
    uint16_t opnum = 0;
    std::vector<uint8_t> stub;

    bool HasContext(uint16_t id) const
    {
        return std::find(contexts.begin(), contexts.end(), id) != contexts.end();
    }
};

namespace {

// With version 1.0 served, an offer of 1.0 matches, while 1.1 and 2.0 do not.
bool SameInterface(const SyntaxId& offered, const SyntaxId& served)
{
    // Same major version; a client's minor version may not be newer than the server's.
    return offered.uuid == served.uuid && offered.major == served.major && offered.minor <= served.minor;
}

} // namespace

CRpcServer::CRpcServer(const SyntaxId& id, uint16_t operations, Handler callHandler)
    : interfaceId(id), operationCount(operations), handler(std::move(callHandler))
{}

CRpcServer::~CRpcServer()
{
    // The thread works on this object and must be joined before the members go; destroying a
    // joinable std::thread would also end the process.
    Stop();
}

// port is in host byte order, listenAddress in network byte order. Port 0 lets the system choose
// one.
bool CRpcServer::Listen(uint16_t port, uint32_t listenAddress)
{
    // A listener from an earlier call goes first, or it would still hold the port that is about to
    // be bound.
    if (listenFd >= 0)
        ::close(listenFd);
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = listenAddress;
    socklen_t size = sizeof address;
    if (listenFd < 0 || ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 16) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // The chain above stops at the first call that fails, so errno belongs to that call; it is
        // saved before close can change it.
        lastErrno = errno;
        lastError = std::strerror(lastErrno);
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
        boundPort = 0;
        return false;
    }
    // Read back from the socket, so it is the real port even when 0 was asked for. AnswerBind
    // later reports it to the peer.
    boundPort = ntohs(address.sin_port);
    return true;
}

bool CRpcServer::Start()
{
    // Needs a successful Listen first. A thread that has left Run by itself stays joinable, so
    // Stop has to come before another Start.
    if (listenFd < 0 || thread.joinable())
        return false;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        lastErrno = errno;
        lastError = std::strerror(lastErrno);
        return false;
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];
    // Stop leaves this set, so it must be cleared before the thread starts, or Run would return at
    // once.
    stopping = false;
    refusedSinceReport = 0;
    lastRefusalReport = {};
    thread = std::thread([this] { Run(); });
    return true;
}

// Can be called more than once, as each step checks its descriptor or thread. It must not be
// called from the handler or onRefused, since the thread would then be joining itself. The
// listener is closed as well, so a restart needs Listen and then Start.
void CRpcServer::Stop()
{
    stopping = true;
    // The socket first, so that no new connection is taken while the thread winds down.
    if (listenFd >= 0)
        ::shutdown(listenFd, SHUT_RDWR);
    if (wakeWrite >= 0) {
        const char byte = 1;
        // A failed write can be ignored: if the pipe is full, it is readable already, which is all
        // that poll needs.
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
    if (thread.joinable())
        thread.join();
    // Comes after the join because the thread polls and uses these descriptors until it ends.
    CloseFds();
}

void CRpcServer::CloseFds()
{
    connections.clear();
    // Goes through pointers so that the members themselves become -1 and a second call closes
    // nothing twice.
    for (int* fd : {&listenFd, &wakeRead, &wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    boundPort = 0;
}

void CRpcServer::Run()
{
    std::vector<pollfd> fds;
    while (!stopping) {
        // The wake pipe and the listener have the fixed places 0 and 1, so connection i is found
        // at i + 2.
        fds.assign({{wakeRead, POLLIN, 0}, {listenFd, POLLIN, 0}});
        int timeout = -1;
        const auto now = Clock::now();
        for (const auto& connection : connections) {
            fds.push_back({connection->socket.Fd(), POLLIN, 0});
            if (connection->partialSince) {
                const auto due = *connection->partialSince + std::chrono::milliseconds(partialTimeoutMs);
                // Rounded up, because 0.4 ms rounded down to 0 would make poll return at once,
                // again and again, until the time is reached.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
                // The current timeout is the upper bound, so the nearest deadline wins: 90000 ms
                // left gives 60000, and another connection with 5000 left brings it down to 5000.
                // A deadline already past gives 0.
                timeout = static_cast<int>(std::clamp<long long>(left, 0, timeout < 0 ? 60000 : timeout));
            }
        }
        // Gives a waiting report a wake-up of its own, so it goes out even if no socket stirs
        // again.
        if (refusedSinceReport > 0) {
            const auto due = lastRefusalReport + std::chrono::milliseconds(RefusalReportMs);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, timeout < 0 ? 60000 : timeout));
        }
        // After an interrupting signal the revents fields are still zero, so the round goes on and
        // only looks at the deadlines.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (stopping || fds[0].revents != 0)
            break;
        // Connections first: their indices in fds match until Accept adds more.
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = *connections[i];
            // Any event counts, errors and hang-ups included, which poll reports without being
            // asked.
            if (fds[i + 2].revents != 0 && !Serve(connection))
                connection.socket.Close();
            // Looked at for connections without input too, as those are the ones that stall.
            if (connection.socket.HasPartialPdu() || connection.inCall) {
                if (!connection.partialSince)
                    connection.partialSince = Clock::now();
                else if (Clock::now() - *connection.partialSince >=
                         std::chrono::milliseconds(partialTimeoutMs))
                    connection.socket.Close();
            } else {
                connection.partialSince.reset();
            }
        }
        // Done after the loop, since erasing inside it would shift the connections against their
        // entries in fds.
        std::erase_if(connections, [](const auto& connection) { return connection->socket.Fd() < 0; });
        if (fds[1].revents != 0)
            Accept();
        ReportRefusals();
    }
}

void CRpcServer::ReportRefusals()
{
    const auto now = Clock::now();
    if (refusedSinceReport == 0 || now - lastRefusalReport < std::chrono::milliseconds(RefusalReportMs))
        return;
    if (onRefused)
        onRefused(refusedSinceReport, lastRefusedPeer);
    // Reset even without a callback; a count left standing would keep the deadline in Run in the
    // past and make it spin.
    refusedSinceReport = 0;
    lastRefusalReport = now;
}

void CRpcServer::Accept()
{
    // The limit keeps a burst of new connections from holding up the existing ones; those left in
    // the queue make the listener readable again in the next round.
    for (int round = 0; round < MaxAcceptsPerRound; ++round) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd =
            ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listener does not block, so this is the normal end of the queue as well as the way
        // out on an error.
        if (fd < 0)
            return;
        // Both addresses are in network byte order. With no allowedPeer set, any peer is taken.
        if (allowedPeer && peer.sin_addr.s_addr != *allowedPeer) {
            ::close(fd);
            ++refusedSinceReport;
            lastRefusedPeer = peer.sin_addr.s_addr;
            continue;
        }
        if (connections.size() >= maxConnections) {
            // The quietest connection makes room: a peer that opens many and says nothing cannot lock
            // the station out.
            const auto quietest =
                std::min_element(connections.begin(), connections.end(),
                                 [](auto& a, auto& b) { return a->lastActivity < b->lastActivity; });
            connections.erase(quietest);
        }
        // Sends small answers at once instead of holding them back to be merged; the connection
        // works without it, so a failure is ignored.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        connection->socket = CRpcSocket(fd);
        connection->peerAddress = peer.sin_addr.s_addr;
        connections.push_back(std::move(connection));
    }
}

bool CRpcServer::Serve(Connection& connection)
{
    if (!connection.socket.ReadAvailable())
        return false;
    // Accept compares these times when it needs a place, so only a connection that delivers input
    // counts as active.
    connection.lastActivity = Clock::now();
    Pdu pdu;
    // Runs until no whole PDU is left. One left in the buffer would wait for the next input from
    // the peer, as poll sees only the socket.
    for (;;) {
        switch (connection.socket.TakePdu(pdu, MaxFragment)) {
        case DecodeStatus::Complete:
            if (!Process(connection, pdu))
                return false;
            break;
        case DecodeStatus::Incomplete:
            return true;
        case DecodeStatus::Invalid:
            // Lengths cannot be trusted any more, so neither can anything after them.
            return false;
        }
    }
}

bool CRpcServer::Process(Connection& connection, const Pdu& pdu)
{
    const bool knownVersion = pdu.versionMinor <= 1;
    if (!connection.bound) {
        if (pdu.type == PduType::Bind && knownVersion)
            return AnswerBind(connection, pdu);
        // A request before any bind, or a version this side does not speak.
        Refuse(connection, pdu.callId, RejectProtocolVersion);
        // The connection ends whether or not the refusal could be sent.
        return false;
    }
    if (!knownVersion)
        return ProtocolError(connection, pdu.callId);
    switch (pdu.type) {
    case PduType::Bind:
        // One association per connection.
        Refuse(connection, pdu.callId, RejectNotSpecified);
        return false;
    case PduType::AlterContext:
        return AnswerBind(connection, pdu);
    case PduType::Request:
        return AnswerRequest(connection, pdu);
    case PduType::CoCancel:
    case PduType::Orphaned:
        // A Windows server ignores both; only the abandoned call's fragments go.
        if (connection.inCall && connection.callId == pdu.callId) {
            connection.inCall = false;
            connection.stub.clear();
        }
        return true;
    default:
        return ProtocolError(connection, pdu.callId);
    }
}

// Adds one result per offered context, in the order of the offer. Accepted ids go into the
// connection straight away; if a later element is a protocol error, they vanish with the
// connection.
CRpcServer::Negotiation CRpcServer::Negotiate(Connection& connection, const Pdu& offer, Pdu& answer,
                                              uint16_t& rejectReason)
{
    rejectReason = RejectNotSpecified;
    const auto featureElements =
        std::count_if(offer.contexts.begin(), offer.contexts.end(), [](auto& element) {
            return !element.transferSyntaxes.empty() && IsBindTimeFeatureSyntax(element.transferSyntaxes[0]);
        });
    // Also guarantees that the loop below may look at transferSyntaxes[0] of every element.
    const bool malformed = offer.contexts.empty() || featureElements > 1 ||
                           std::any_of(offer.contexts.begin(), offer.contexts.end(),
                                       [](auto& element) { return element.transferSyntaxes.empty(); });
    if (malformed)
        return offer.type == PduType::Bind ? Negotiation::Refused : Negotiation::ProtocolError;

    // Accept at most one new context per PDU, and only NDR 2.0: NDR64 lays the stubs out otherwise.
    bool acceptedNew = false;
    for (const ContextElement& element : offer.contexts) {
        // This rejection stands unless a branch replaces it. An offer of the served interface with
        // NDR 2.0, the same with NDR64, and a feature context is answered with acceptance, this
        // rejection and an acknowledgement.
        ContextResult result{ResultProviderRejection, ReasonTransferSyntaxesNotSupported, {}};
        const bool offersNdr20 = std::find(element.transferSyntaxes.begin(), element.transferSyntaxes.end(),
                                           Ndr20) != element.transferSyntaxes.end();
        if (IsBindTimeFeatureSyntax(element.transferSyntaxes[0])) {
            // Acknowledged, with no feature granted.
            result = {ResultNegotiateAck, 0, {}};
        } else if (!SameInterface(element.abstractSyntax, interfaceId)) {
            if (connection.HasContext(element.contextId))
                return Negotiation::ProtocolError; // a known id for another interface
            result.reason = ReasonAbstractSyntaxNotSupported;
        } else if (offersNdr20 && (connection.HasContext(element.contextId) || !acceptedNew)) {
            result = {ResultAcceptance, 0, Ndr20};
            // A known id offered again is accepted once more but not stored twice, and it does not
            // use up the one new context.
            if (!connection.HasContext(element.contextId)) {
                connection.contexts.push_back(element.contextId);
                acceptedNew = true;
            }
        }
        answer.results.push_back(result);
    }
    return Negotiation::Done;
}

bool CRpcServer::AnswerBind(Connection& connection, const Pdu& offer)
{
    if (offer.authLength != 0) {
        Refuse(connection, offer.callId, RejectAuthenticationType);
        return false;
    }
    Pdu answer;
    answer.callId = offer.callId;
    uint16_t rejectReason = RejectNotSpecified;
    switch (Negotiate(connection, offer, answer, rejectReason)) {
    case Negotiation::Refused:
        Refuse(connection, offer.callId, rejectReason);
        return false;
    case Negotiation::ProtocolError:
        return ProtocolError(connection, offer.callId);
    case Negotiation::Done:
        break;
    }
    // The smaller offered size, rounded down to a multiple of 8 and kept between 1432 and 5840: an
    // offer of 1500 gives 1496, and one of 1000 is raised to 1432.
    const auto agreed = static_cast<uint16_t>(std::max<unsigned>(
        MustReceiveFragment, std::min<unsigned>({MaxFragment, offer.maxXmitFrag, offer.maxRecvFrag}) & ~7u));
    answer.maxXmitFrag = agreed;
    answer.maxRecvFrag = agreed;
    // Honours a peer that claims to take less than the minimum: for 1000, answers are cut to 1000
    // although 1432 was announced.
    connection.sendLimit = std::min(agreed, offer.maxRecvFrag);
    if (offer.type == PduType::Bind) {
        answer.type = PduType::BindAck;
        // Further connections may join an association with the id they were given; echoed, since
        // nothing here is kept per association.
        answer.assocGroup = offer.assocGroup != 0 ? offer.assocGroup : nextAssocGroup++;
        answer.secondaryAddress = std::to_string(boundPort);
        // Set even if every context was rejected; requests then get the unknown interface fault
        // from Dispatch until an alter_context adds one.
        connection.bound = true;
    } else {
        answer.type = PduType::AlterContextResp;
        answer.assocGroup = offer.assocGroup;
    }
    return Send(connection, EncodePdu(answer));
}

bool CRpcServer::AnswerRequest(Connection& connection, const Pdu& pdu)
{
    if (pdu.authLength != 0) {
        SendFault(connection, pdu.callId, 0, StatusAccessDenied, DidNotExecute);
        return false;
    }
    if ((pdu.flags & FirstFragment) != 0) {
        // One call at a time on a connection: a new first fragment before the last one of the
        // current call is an error.
        if (connection.inCall)
            return ProtocolError(connection, pdu.callId);
        connection.inCall = true;
        connection.callId = pdu.callId;
        connection.contextId = pdu.contextId;
        connection.opnum = pdu.opnum;
        connection.stub.clear();
    } else if (!connection.inCall || connection.callId != pdu.callId ||
               connection.contextId != pdu.contextId || connection.opnum != pdu.opnum) {
        return ProtocolError(connection, pdu.callId);
    }
    // The size is counted, never taken from alloc_hint.
    if (pdu.stub.size() > maxRequestStub - connection.stub.size())
        return ProtocolError(connection, pdu.callId);
    // With a limit of 1000 and 900 bytes gathered, a fragment of 100 still fits and one of 101
    // ends the connection.
    connection.stub.insert(connection.stub.end(), pdu.stub.begin(), pdu.stub.end());
    if ((pdu.flags & LastFragment) == 0)
        return true;
    // Cleared before the handler runs, so that Run does not take the finished call for one that is
    // still waiting for fragments.
    connection.inCall = false;
    return Dispatch(connection);
}

bool CRpcServer::Dispatch(Connection& connection)
{
    const std::vector<uint8_t> stub = std::move(connection.stub);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
    // call.
    connection.stub.clear();
    // The faults from here on leave the connection open as long as they can be sent, so the peer
    // may go on with another call.
    if (!connection.HasContext(connection.contextId))
        return SendFault(connection, connection.callId, 0, StatusUnknownInterface, DidNotExecute);
    if (connection.opnum >= operationCount)
        return SendFault(connection, connection.callId, connection.contextId, StatusOperationRange,
                         DidNotExecute);
    std::vector<uint8_t> result;
    // Zero means success. With any other status, what the handler put into result is dropped.
    const uint32_t status = handler ? handler(Call{connection.peerAddress, connection.opnum, stub}, result)
                                    : StatusOperationRange;
    if (status != 0) {
        // Stub data that could not be read may have been half used; anything else was refused unseen.
        const uint8_t flags = status == StatusBadStubData ? 0 : DidNotExecute;
        return SendFault(connection, connection.callId, connection.contextId, status, flags);
    }
    Pdu response;
    response.type = PduType::Response;
    response.callId = connection.callId;
    response.contextId = connection.contextId;
    // An empty result still makes one fragment, so the peer gets its response.
    for (const std::vector<uint8_t>& bytes : EncodeFragments(response, result, connection.sendLimit)) {
        if (!Send(connection, bytes))
            return false;
    }
    return true;
}

// Each caller closes the connection afterwards, whatever this returns.
bool CRpcServer::Refuse(Connection& connection, uint32_t callId, uint16_t reason)
{
    Pdu nak;
    nak.type = PduType::BindNak;
    nak.callId = callId;
    nak.rejectReason = reason;
    return Send(connection, EncodePdu(nak));
}

// Returns whether the fault was sent, so a caller that passes the result on keeps the connection;
// ProtocolError sends the same way but gives it up.
bool CRpcServer::SendFault(Connection& connection, uint32_t callId, uint16_t contextId, uint32_t status,
                           uint8_t flags)
{
    Pdu fault;
    fault.type = PduType::Fault;
    fault.flags = FirstFragment | LastFragment | flags;
    fault.callId = callId;
    fault.contextId = contextId;
    fault.status = status;
    fault.allocHint = 24;
    return Send(connection, EncodePdu(fault));
}

bool CRpcServer::ProtocolError(Connection& connection, uint32_t callId)
{
    SendFault(connection, callId, 0, StatusProtocolError, DidNotExecute);
    return false;
}

bool CRpcServer::Send(Connection& connection, const std::vector<uint8_t>& bytes)
{
    // The time limit starts anew with each PDU, so a response in several fragments may take
    // several times as long.
    return connection.socket.SendAll(bytes, Clock::now() + std::chrono::milliseconds(SendTimeoutMs),
                                     wakeRead);
}
