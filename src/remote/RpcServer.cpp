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
#include <utility>

using namespace varno::rpc;
using Clock = CRpcSocket::Clock;

struct CRpcServer::Connection
{
    CRpcSocket socket;
    uint32_t peerAddress = 0;
    bool bound = false;
    std::vector<uint16_t> contexts; // accepted presentation context ids
    uint16_t sendLimit = MustReceiveFragment;
    Clock::time_point lastActivity = Clock::now();
    // When it was taken: a connection that has completed no call is given up some time after.
    Clock::time_point accepted = Clock::now();
    bool completedCall = false;
    std::optional<Clock::time_point> partialSince;
    unsigned long acceptedInRound = 0;
    // Has sent at least one byte.
    bool heard = false;
    // Answers not yet taken by the peer, from outgoingSent on.
    std::vector<uint8_t> outgoing;
    size_t outgoingSent = 0;
    // Read no more; closed once the last answer has gone (or at its deadline).
    std::optional<Clock::time_point> closingSince;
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
    bool HasOutgoing() const { return outgoingSent < outgoing.size(); }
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

bool CRpcServer::Listen(uint16_t port, uint32_t listenAddress)
{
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
        ::listen(listenFd, ListenBacklog) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        lastErrno = errno;
        lastError = std::strerror(lastErrno);
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
        boundPort = 0;
        return false;
    }
    boundPort = ntohs(address.sin_port);
    return true;
}

bool CRpcServer::Start()
{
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
    stopping = false;
    refusals.Clear();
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

CRpcServer::CParked::~CParked()
{
    connections.clear();
    if (listenFd >= 0)
        ::close(listenFd);
}

std::unique_ptr<CRpcServer::CParked> CRpcServer::Park()
{
    stopping = true;
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
    if (thread.joinable())
        thread.join();
    std::unique_ptr<CParked> parked;
    if (listenFd >= 0) {
        parked.reset(new CParked);
        parked->interfaceId = interfaceId;
        parked->listenFd = listenFd;
        parked->port = boundPort;
        // A connection closing has said its last; the others go on where they were.
        std::erase_if(connections,
                      [](const auto& connection) { return connection->closingSince.has_value(); });
        parked->connections = std::move(connections);
        connections.clear();
        listenFd = -1;
    }
    CloseFds();
    return parked;
}

bool CRpcServer::Resume(std::unique_ptr<CParked> parked)
{
    if (!parked || thread.joinable() || !(parked->interfaceId == interfaceId))
        return false;
    if (listenFd >= 0)
        ::close(listenFd);
    listenFd = std::exchange(parked->listenFd, -1);
    boundPort = parked->port;
    connections = std::move(parked->connections);
    const auto now = Clock::now();
    std::erase_if(connections, [&](const auto& connection) {
        return !allowedPeers.empty() && std::find(allowedPeers.begin(), allowedPeers.end(),
                                                  connection->peerAddress) == allowedPeers.end();
    });
    for (auto& connection : connections) {
        // The time parked is not the peer's: it could not be served.
        connection->acceptedInRound = 0;
        connection->accepted = now;
        connection->lastActivity = now;
        if (connection->partialSince)
            connection->partialSince = now;
    }
    round = 0;
    if (!Start()) {
        CloseFds();
        return false;
    }
    // Bytes that arrived while parked are in the system's buffer: the first poll finds them.
    return true;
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
    std::vector<CRefusalSummary::Report> reports;
    while (!stopping) {
        ++round;
        fds.assign({{wakeRead, POLLIN, 0}, {listenFd, POLLIN, 0}});
        auto next = Clock::time_point::max();
        for (const auto& connection : connections) {
            // A connection being closed is not read any more. Answers are written as the peer takes
            // them: one that sends calls and never reads is closed at MaxOutgoing, holding nobody up.
            short events = 0;
            if (!connection->closingSince)
                events |= POLLIN;
            if (connection->HasOutgoing())
                events |= POLLOUT;
            fds.push_back({connection->socket.Fd(), events, 0});
            next = std::min(next, Deadline(*connection));
        }
        if (const auto due = refusals.NextDue())
            next = std::min(next, *due);
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (stopping || fds[0].revents != 0)
            break;
        // Before any call is served: a call that takes long must not make the others late.
        const auto now = Clock::now();
        // Connections first: their indices in fds match until Accept adds more.
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = *connections[i];
            const short revents = fds[i + 2].revents;
            if ((revents & POLLOUT) != 0 && !Flush(connection)) {
                connection.socket.Close();
                continue;
            }
            if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !connection.closingSince &&
                !Serve(connection)) {
                connection.closingSince = Clock::now();
            }
            if (connection.closingSince) {
                if (!connection.HasOutgoing() || (revents & (POLLHUP | POLLERR)) != 0 ||
                    Clock::now() - *connection.closingSince >= std::chrono::milliseconds(SendTimeoutMs))
                    connection.socket.Close();
                continue;
            }
            if (connection.socket.HasPartialPdu() || connection.inCall) {
                if (!connection.partialSince)
                    connection.partialSince = Clock::now();
            } else {
                connection.partialSince.reset();
            }
            // Only one that had nothing to say in this round is closed for time.
            if (revents == 0 && now >= Deadline(connection))
                connection.socket.Close();
        }
        std::erase_if(connections, [](const auto& connection) { return connection->socket.Fd() < 0; });
        reports.clear();
        if (fds[1].revents != 0) {
            Accept(Clock::now());
            std::erase_if(connections, [](const auto& connection) { return connection->socket.Fd() < 0; });
        }
        refusals.TakeDue(Clock::now(), reports);
        ReportRefusals(reports);
    }
}

CRpcSocket::Clock::time_point CRpcServer::Deadline(const Connection& connection) const
{
    if (connection.closingSince)
        return *connection.closingSince + std::chrono::milliseconds(SendTimeoutMs);
    auto due = connection.completedCall ? Clock::time_point::max()
                                        : connection.accepted + std::chrono::milliseconds(idleTimeoutMs);
    if (connection.partialSince)
        due = std::min(due, *connection.partialSince + std::chrono::milliseconds(partialTimeoutMs));
    return due;
}

void CRpcServer::ReportRefusals(const std::vector<CRefusalSummary::Report>& reports)
{
    if (!onRefused)
        return;
    for (const CRefusalSummary::Report& report : reports)
        onRefused(report.count, report.peer);
}

std::vector<std::unique_ptr<CRpcServer::Connection>>::iterator CRpcServer::RoomMaker(Clock::time_point now)
{
    // Only a connection that has had a round to speak makes room: one not heard from goes first, the
    // oldest of them; then one that has spoken but has been quiet a while; one that is busy only when
    // every connection has spoken. A flood of silent connections, even from the peer's own address,
    // cannot push out one that binds and calls.
    const bool anyUnheard =
        std::any_of(connections.begin(), connections.end(), [](const auto& c) { return !c->heard; });
    const auto rank = [&](const Connection& c) {
        if (!c.heard)
            return 0;
        return now - c.lastActivity >= std::chrono::milliseconds(EvictQuietMs) ? 1 : 2;
    };
    auto chosen = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        const Connection& c = **it;
        if (c.acceptedInRound == round || c.closingSince || (rank(c) == 2 && anyUnheard) ||
            (!c.heard && now - c.accepted < std::chrono::milliseconds(UnheardGraceMs)))
            continue;
        if (chosen == connections.end() || rank(c) < rank(**chosen) ||
            (rank(c) == rank(**chosen) && c.lastActivity < (*chosen)->lastActivity))
            chosen = it;
    }
    return chosen;
}

void CRpcServer::Accept(Clock::time_point now)
{
    std::vector<CRefusalSummary::Report> reports;
    for (int taken = 0; taken < MaxAcceptsPerRound; ++taken) {
        // With no room this round the rest wait in the backlog for the next.
        auto quietest = connections.end();
        if (connections.size() >= maxConnections) {
            quietest = RoomMaker(now);
            if (quietest == connections.end())
                break;
        }
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd =
            ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        if (!allowedPeers.empty() &&
            std::find(allowedPeers.begin(), allowedPeers.end(), peer.sin_addr.s_addr) == allowedPeers.end()) {
            ::close(fd);
            refusals.Add(peer.sin_addr.s_addr, {}, now, reports);
            continue;
        }
        if (quietest != connections.end())
            connections.erase(quietest);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        connection->socket = CRpcSocket(fd);
        connection->peerAddress = peer.sin_addr.s_addr;
        connection->lastActivity = now;
        connection->accepted = now;
        connection->acceptedInRound = round;
        connections.push_back(std::move(connection));
        // A caller's bind usually follows its connect at once: served now, it tells the caller from a
        // connection that only holds a place before the next one comes in.
        Connection& fresh = *connections.back();
        if (!Serve(fresh)) {
            fresh.closingSince = Clock::now();
            if (!fresh.HasOutgoing())
                fresh.socket.Close();
        }
    }
    ReportRefusals(reports);
}

bool CRpcServer::Serve(Connection& connection)
{
    if (!connection.socket.ReadAvailable())
        return false;
    connection.lastActivity = Clock::now();
    connection.heard = connection.heard || connection.socket.HasPartialPdu();
    Pdu pdu;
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
    connection.stub.clear();
    if (!connection.HasContext(connection.contextId))
        return SendFault(connection, connection.callId, 0, StatusUnknownInterface, DidNotExecute);
    if (connection.opnum >= operationCount)
        return SendFault(connection, connection.callId, connection.contextId, StatusOperationRange,
                         DidNotExecute);
    std::vector<uint8_t> result;
    const uint32_t status = handler ? handler(Call{connection.peerAddress, connection.opnum, stub}, result)
                                    : StatusOperationRange;
    if (status != 0) {
        // Stub data that could not be read may have been half used; anything else was refused unseen.
        const uint8_t flags = status == StatusBadStubData ? 0 : DidNotExecute;
        connection.completedCall = true;
        return SendFault(connection, connection.callId, connection.contextId, status, flags);
    }
    Pdu response;
    response.type = PduType::Response;
    response.callId = connection.callId;
    response.contextId = connection.contextId;
    for (const std::vector<uint8_t>& bytes : EncodeFragments(response, result, connection.sendLimit)) {
        if (!Send(connection, bytes))
            return false;
    }
    connection.completedCall = true;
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
    if (connection.outgoing.size() - connection.outgoingSent + bytes.size() > MaxOutgoing)
        return false;
    if (connection.outgoingSent == connection.outgoing.size()) {
        connection.outgoing.clear();
        connection.outgoingSent = 0;
    }
    connection.outgoing.insert(connection.outgoing.end(), bytes.begin(), bytes.end());
    return Flush(connection);
}

bool CRpcServer::Flush(Connection& connection)
{
    while (connection.HasOutgoing()) {
        // MSG_NOSIGNAL: a peer that has gone must not end the process with SIGPIPE.
        const ssize_t count =
            ::send(connection.socket.Fd(), connection.outgoing.data() + connection.outgoingSent,
                   connection.outgoing.size() - connection.outgoingSent, MSG_NOSIGNAL);
        if (count > 0) {
            connection.outgoingSent += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            return false;
        }
    }
    connection.outgoing.clear();
    connection.outgoingSent = 0;
    return true;
}
