// The program's callback server as the remote station reaches it: the fuzzer's bytes go over a real
// loopback connection to CRemoteLink's listener, which reassembles fragmented calls, negotiates
// contexts, refuses what it cannot serve and hands each delivered text to the window. The input's
// first byte picks the peer's address (odd: not the station, closed as it connects, unanswered); the
// rest is the stream. Every answer must be a whole PDU of a kind a server sends, the server must close the
// connection once the peer has finished, and every delivered text goes on into a link.
#include "FuzzSupport.h"

#include "link/LaserLink.h"
#include "remote/RemoteCalls.h"
#include "remote/RemoteLink.h"
#include "remote/RpcServer.h"
#include "remote/RpcSocket.h"
#include "requests/CommandIds.h"
#include "requests/NotifyTarget.h"
#include "support/FreePort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace varno::rpc;
using Clock = CRpcSocket::Clock;

// A peer that takes longer than this to be answered and closed counts as a hang.
constexpr auto ServerDeadline = std::chrono::seconds(8);

// The window thread's part, done at once on the listener's thread: take the delivery and keep it.
class CDeliveryTaker : public CNotifyTarget
{
public:
    void PostCommand(int id) override
    {
        FUZZ_CHECK(id == CommandId::RemoteText);
        std::string text;
        if (link != nullptr && link->TakeDelivery(text)) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(std::move(text));
        }
    }
    void SendCommand(int id) override { PostCommand(id); }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(texts);
    }

    CRemoteLink* link = nullptr;

private:
    std::mutex mutex;
    std::vector<std::string> texts;
};

// A station that takes every call, and the program's remote link started against it; both live as
// long as the process.
struct CStationAndLink
{
    CStationAndLink()
        : station(StationInterface, StationOperations,
                  [](const CRpcServer::Call&, std::vector<uint8_t>&) { return 0u; })
    {
        if (!station.Listen(0) || !station.Start())
            varno::fuzz::Fail("station stand-in does not start", __FILE__, __LINE__);
        link = std::make_unique<CRemoteLink>(station.Port(), FreeTcpPort());
        taker.link = link.get();
        link->mainWindow = &taker;
        // ClientConnect is made on the link's thread; the listener starts after it.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        const bool started = link->Start("Kelb", "127.0.0.1", 1000, "127.0.0.1");
        while (started && !link->IsListening() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!link->IsListening())
            varno::fuzz::Fail("remote link does not listen", __FILE__, __LINE__);
    }

    CRpcServer station;
    CDeliveryTaker taker;
    std::unique_ptr<CRemoteLink> link;
};

// Waits for the events on fd; false when the deadline passes first. The fuzzer's own timer interrupts
// the wait.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

[[noreturn]] void FailWithErrno(const char* what)
{
    varno::fuzz::Fail((std::string(what) + ": " + std::strerror(errno)).c_str(), __FILE__, __LINE__);
}

// Connects from the given loopback address; the socket is non-blocking.
CRpcSocket ConnectFrom(const char* source, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    CRpcSocket socket(fd);
    // Closed with a reset where the server has not closed first: thousands of connections a second
    // must not pile up in TIME_WAIT.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    // The peer ends its stream first, so its side of most connections does wait in TIME_WAIT: its port
    // is chosen at connect, which may reuse such a port, not at bind, which gives up once the
    // ephemeral ports are spent (some 28,000 inputs into a campaign).
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &address.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        FailWithErrno("cannot bind the peer's address");
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, Clock::now() + ServerDeadline))
            FailWithErrno("cannot connect to the callback server");
        int status = 0;
        socklen_t length = sizeof status;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length);
        errno = status;
        if (status != 0)
            FailWithErrno("cannot connect to the callback server");
    }
    return socket;
}

bool IsServerAnswer(PduType type)
{
    return type == PduType::BindAck || type == PduType::BindNak || type == PduType::AlterContextResp ||
           type == PduType::Fault || type == PduType::Response;
}

// Reads the server's answers until it closes the connection; their number.
int ReadAnswersUntilClosed(CRpcSocket& socket)
{
    const auto deadline = Clock::now() + ServerDeadline;
    int answers = 0;
    for (;;) {
        Pdu pdu;
        switch (socket.TakePdu(pdu)) {
        case DecodeStatus::Complete:
            FUZZ_CHECK(IsServerAnswer(pdu.type));
            FUZZ_CHECK(pdu.fragLength <= MaxFragment);
            ++answers;
            continue;
        case DecodeStatus::Invalid:
            varno::fuzz::Fail("the server sent bytes that are no PDU", __FILE__, __LINE__);
        case DecodeStatus::Incomplete:
            break;
        }
        FUZZ_CHECK(WaitFor(socket.Fd(), POLLIN, deadline));
        if (!socket.ReadAvailable()) {
            // Closed: never in the middle of an answer.
            FUZZ_CHECK(!socket.HasPartialPdu());
            return answers;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CStationAndLink remote;
    if (size == 0)
        return 0;
    const bool stranger = (data[0] & 1) != 0;
    CRpcSocket socket =
        ConnectFrom(stranger ? "127.0.0.2" : "127.0.0.1", static_cast<uint16_t>(remote.link->callbackPort));
    const std::vector<uint8_t> stream(data + 1, data + size);
    // The server may close before it has read everything: what it took is enough.
    socket.SendAll(stream, Clock::now() + ServerDeadline);
    ::shutdown(socket.Fd(), SHUT_WR);
    const int answers = ReadAnswersUntilClosed(socket);
    FUZZ_CHECK(!stranger || answers == 0);

    CLaserLink link;
    for (const std::string& text : remote.taker.Take()) {
        FUZZ_CHECK(text.size() <= stream.size() && text.find('\0') == std::string::npos);
        link.Feed(text.data(), static_cast<int>(text.size()));
    }
    std::string line;
    while (link.TakeReply(line))
        FUZZ_CHECK(line.size() <= CLaserLink::MaxLineLength);
    return 0;
}
