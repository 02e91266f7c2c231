/*
 * Carries whole PDUs over one non-blocking TCP descriptor. Received bytes collect in a buffer that
 * reading extends at the end and decoding shortens from the front, so a PDU may arrive in pieces
 * or several in one read. The blocking-style calls try the system call first and wait in poll only
 * when it cannot proceed, against an absolute deadline that retries do not extend. Closing drops
 * the descriptor and the buffered bytes together, so a new connection never decodes leftovers of
 * the previous one.
 */
#include "remote/RpcSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using varno::rpc::DecodeStatus;

namespace {

constexpr size_t ReadChunk = 16384;

int MillisecondsUntil(CRpcSocket::Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CRpcSocket::Clock::now());
    // A passed deadline gives 0, which makes poll check once and return; a negative value would
    // make it wait without limit.
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

// Waits for events on fd until the deadline; false on time-out, error or a wake-up.
bool WaitFor(int fd, short events, CRpcSocket::Clock::time_point deadline, int wakeFd = -1)
{
    // A signal restarts the wait with the time recomputed from the deadline, so interruptions do
    // not lengthen it.
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int timeout = MillisecondsUntil(deadline);
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        // The wake descriptor wins even when fd is ready too. Its byte is not read here, so later
        // waits on it also end at once until someone drains it.
        if (ready <= 0 || (wakeFd >= 0 && fds[1].revents != 0))
            return false;
        // Also reached when poll reports an error or hang-up on fd; the caller's next socket call
        // finds out which.
        return true;
    }
}

} // namespace

CRpcSocket::CRpcSocket(int descriptor) : fd(descriptor) {}

CRpcSocket::~CRpcSocket()
{
    Close();
}

CRpcSocket::CRpcSocket(CRpcSocket&& other) noexcept : fd(other.fd), buffer(std::move(other.buffer))
{
    // Leaves the source without a descriptor, so its destructor does not close the one taken over.
    other.fd = -1;
}

CRpcSocket& CRpcSocket::operator=(CRpcSocket&& other) noexcept
{
    // Without this check a self-move would close the object's own connection.
    if (this != &other) {
        Close();
        fd = other.fd;
        buffer = std::move(other.buffer);
        other.fd = -1;
    }
    return *this;
}

void CRpcSocket::Close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    buffer.clear();
}

bool CRpcSocket::Connect(uint32_t address, uint16_t port, Clock::time_point deadline, std::string& error,
                         int wakeFd, uint32_t sourceAddress)
{
    Close();
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Bind, request and the answers are small writes that wait for each other: no coalescing delay.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (sourceAddress != 0) {
        // The port stays 0, so the system picks a free one and only the address is fixed.
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = sourceAddress;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            // The text is built before Close, which may overwrite errno.
            error = "from " + varno::rpc::Ipv4Text(sourceAddress) + ": " + std::strerror(errno);
            Close();
            return false;
        }
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // On a non-blocking socket EINPROGRESS means the handshake is under way, not that it
        // failed.
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
            Close();
            return false;
        }
        if (!WaitFor(fd, POLLOUT, deadline, wakeFd)) {
            error = "no answer in time";
            Close();
            return false;
        }
        int status = 0;
        socklen_t size = sizeof status;
        // A failed connect also makes the socket writable, so SO_ERROR decides the outcome. errno
        // counts only when getsockopt itself fails.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size) != 0 || status != 0) {
            error = std::strerror(status != 0 ? status : errno);
            Close();
            return false;
        }
    }
    return true;
}

bool CRpcSocket::SendAll(const std::vector<uint8_t>& bytes, Clock::time_point deadline, int wakeFd)
{
    size_t sent = 0;
    while (fd >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL: a peer that has gone must not end the process with SIGPIPE.
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            // The system may take only part: of 100 bytes with 60 taken, the next round sends the
            // last 40. A false return can therefore leave a PDU half sent.
            sent += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline, wakeFd))
                return false;
        } else {
            return false;
        }
    }
    return fd >= 0;
}

bool CRpcSocket::ReadAvailable()
{
    if (fd < 0)
        return false;
    const size_t old = buffer.size();
    buffer.resize(old + ReadChunk);
    ssize_t count = 0;
    do {
        count = ::recv(fd, buffer.data() + old, ReadChunk, 0);
    } while (count < 0 && errno == EINTR);
    // Cuts the buffer back to what arrived: 100 old bytes and 40 new ones go from 16484 to 140.
    // End of stream and errors add nothing.
    buffer.resize(old + static_cast<size_t>(std::max<ssize_t>(count, 0)));
    return count > 0 || (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

DecodeStatus CRpcSocket::TakePdu(varno::rpc::Pdu& pdu, size_t maxLength)
{
    size_t length = 0;
    const DecodeStatus status = varno::rpc::DecodePdu(buffer.data(), buffer.size(), pdu, length);
    // Checked for incomplete PDUs too, so an oversized one is refused on its announced length.
    if (status != DecodeStatus::Invalid && length > maxLength)
        return DecodeStatus::Invalid;
    if (status == DecodeStatus::Complete)
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    return status;
}

bool CRpcSocket::ReceivePdu(varno::rpc::Pdu& pdu, Clock::time_point deadline, std::string& error, int wakeFd)
{
    for (;;) {
        // Decodes before waiting, because an earlier read may already have brought the next PDU
        // and poll would not report those bytes again.
        switch (TakePdu(pdu)) {
        case DecodeStatus::Complete:
            return true;
        case DecodeStatus::Invalid:
            error = "the peer sent bytes that are no RPC message";
            return false;
        case DecodeStatus::Incomplete:
            break;
        }
        if (!WaitFor(fd, POLLIN, deadline, wakeFd)) {
            error = "no answer in time";
            return false;
        }
        if (!ReadAvailable()) {
            error = "the peer closed the connection";
            return false;
        }
    }
}

namespace varno::rpc {

bool ParseIpv4(std::string_view text, uint32_t& address)
{
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    // Both ends are inclusive: first 1 and last 8 give 8 characters. The copy supplies the
    // terminating null inet_pton needs.
    const std::string trimmed(text.substr(first, last - first + 1));
    in_addr parsed{};
    if (::inet_pton(AF_INET, trimmed.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

std::string Ipv4Text(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

} // namespace varno::rpc
