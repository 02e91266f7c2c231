/*
 * Shares one laser session among several TCP clients that speak the laser's line protocol. The
 * owner's poll loop calls Watch before poll, OnReady with the results and OnTurn with the time.
 * Arriving bytes become lines, each holding a slot in its client's queue; a line meant for the
 * laser also joins one request queue common to the clients. OnTurn hands requests to the session
 * and awaits one answer at a time, which comes back through OnCommandAnswered. Slots keep each
 * client's answers in the order of its lines. Nothing here locks, so calls and session callbacks
 * must share one thread.
 */
#include "LineGateway.h"

#include "link/ProtocolText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varno {

namespace {

std::string Upper(std::string text)
{
    // Taking unsigned char matters: std::toupper is undefined for a negative char, and clients may
    // send bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Without the blanks around it: how a line is recognised, never how it is sent.
std::string Bare(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // For " ?X " the first non-blank is at 1 and the last at 2, so 2 - 1 + 1 = 2 characters are
    // kept.
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

std::string PeerName(const sockaddr_storage& address)
{
    // Stays "?" with port 0 for an address family other than the two below, giving "?:0".
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
        // The brackets keep the colons of an IPv6 address apart from the one before the port.
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(in->sin6_port));
    }
    return std::string(host) + ":" + std::to_string(port);
}

} // namespace

CLineGateway::CLineGateway(CLaserSession& session, Settings settings)
    : session(session), settings(std::move(settings))
{
    // The session now holds this object's address, so the gateway must stay where it is and the
    // session must outlive it.
    session.AddObserver(this);
}

CLineGateway::~CLineGateway()
{
    // Unregistered first, so that the session has no way to call back into a gateway being torn
    // down.
    session.RemoveObserver(this);
    for (auto& [id, client] : clients)
        ::close(client.socket);
    if (listener >= 0)
        ::close(listener);
}

// Opens the listening socket without any name lookup. On failure it fills error, returns false and
// leaves no socket open, so Watch has no listener to offer.
bool CLineGateway::Listen(std::string& error)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    // Both pointers view the same storage; the family set by the matching branch decides how it is
    // read, and length must match that family for bind.
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, settings.listenAddress.c_str(), &in4->sin_addr) == 1) {
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<uint16_t>(settings.port));
        length = sizeof *in4;
    } else if (::inet_pton(AF_INET6, settings.listenAddress.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(settings.port));
        length = sizeof *in6;
    } else {
        error = "not a numeric IPv4 or IPv6 address: " + settings.listenAddress;
        return false;
    }
    listener = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted server bind again while connections of the previous run linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, static_cast<int>(MaxClients)) != 0) {
        // The text is built before close, which could overwrite errno.
        error = "cannot listen on " + settings.listenAddress + " port " + std::to_string(settings.port) +
                ": " + std::strerror(errno);
        ::close(listener);
        listener = -1;
        return false;
    }
    // Asks the kernel for the port really bound: with a configured port of 0 it picks a free one.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

// Builds four comma-separated fields. A firmware text of "1,2" is sent as "1 2", and an unknown or
// empty one as "0".
std::string CLineGateway::IdentityAnswer(const CLaserModel& model)
{
    // Commas would split the firmware field for whoever reads the answer.
    std::string firmware = model.hasVersion && !model.laserVersion.empty() ? model.laserVersion : "0";
    std::replace(firmware.begin(), firmware.end(), ',', ' ');
    return std::string(Maker) + "," + ModelName + ",0," + firmware;
}

// Returns an empty string when the line may go to the laser. Blanks and case are ignored for the
// test, so " /remote 1" is matched as "/REMOTE 1". The session's own commands are checked first
// and stay refused even when control is allowed.
std::string CLineGateway::RefusalReason(const std::string& line, bool allowControl)
{
    const std::string word = Upper(Bare(line));
    // The session negotiated these; a client changing them would leave the session talking past the laser.
    for (const char* owned : {"/REMOTE", "!CHK", "?CHK"}) {
        if (varno::BeginsWith(word, owned))
            return "the session owns remote mode and checksums";
    }
    if (!allowControl && !word.empty() && (word[0] == '!' || word[0] == '/'))
        return "control not allowed (serve --allow-control)";
    return {};
}

// Appends to the caller's list and notes in watched, entry for entry, whose descriptor each one
// is, with 0 for the listener. OnReady relies on this order, so it must be given the array from
// the first entry added here.
void CLineGateway::Watch(std::vector<pollfd>& descriptors)
{
    watched.clear();
    if (listener >= 0) {
        descriptors.push_back({listener, POLLIN, 0});
        watched.push_back(0);
    }
    for (auto& [id, client] : clients) {
        // A client that doesn't fetch its answers, or has too many lines open, is not read for
        // now. Its data then waits in the kernel and TCP slows the sender, instead of memory
        // growing here.
        short events =
            client.output.size() < MaxUnsentBytes && client.slots.size() < MaxHeldLines ? POLLIN : 0;
        if (!client.output.empty())
            events = static_cast<short>(events | POLLOUT);
        descriptors.push_back({client.socket, events, 0});
        watched.push_back(id);
    }
}

void CLineGateway::OnReady(const pollfd* descriptors, size_t count)
{
    for (size_t i = 0; i < count && i < watched.size(); ++i) {
        if (descriptors[i].revents == 0)
            continue;
        if (watched[i] == 0) {
            Accept();
            continue;
        }
        // Looked up by id, since the client may have been dropped after Watch ran.
        Client* client = Find(watched[i]);
        if (client == nullptr)
            continue;
        if ((descriptors[i].revents & POLLOUT) != 0)
            Flush(*client);
        // poll reports POLLHUP and POLLERR even when no events were asked for; the read then finds
        // out whether the connection is gone.
        if ((descriptors[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            Read(watched[i], *client);
    }
}

// Must run regularly, as both time limits and handing over depend on it. The time is stored first
// because HandOver computes the next deadline from it.
void CLineGateway::OnTurn(long long now)
{
    nowMs = now;
    if (inFlight && now >= current.deadlineMs) {
        // Cleared before the line is answered, so a late answer from the session is ignored by
        // OnCommandAnswered and HandOver can go on.
        inFlight = false;
        Unanswered(current.request, "no answer within 3 s");
    }
    HandOver();
}

// Tells the poll loop when OnTurn is next needed: the deadline of the line in flight, -1 for no
// timed work, one session step later while the line is held, or at once.
long long CLineGateway::NextDueMs() const
{
    if (inFlight)
        return current.deadlineMs;
    if (requests.empty())
        return -1;
    return LineHeld() ? nowMs + CLaserSession::StepMs : nowMs;
}

bool CLineGateway::LineHeld() const
{
    // A line handed over now would wait unwritten behind the acknowledgement (or the fired timer) and
    // could still go out after its answer time had run out and it was answered "ERR". The wait ends
    // within the laser's silence limit: acknowledged, or the laser lost and the line answered "ERR".
    return session.IsConnected() && (session.IsAwaitingAcknowledgement() || session.IsPausedByTimer());
}

void CLineGateway::OnCommandAnswered(const CCommandAnswer& answer)
{
    // The session may report commands that others gave; the ticket picks out the one awaited here.
    if (!inFlight || answer.ticket != current.ticket)
        return;
    inFlight = false;
    // A refusal by the laser is an answer too, so its text is passed on unchanged. Other fates
    // become "ERR".
    if (answer.fate == CommandFate::Acknowledged || answer.fate == CommandFate::Refused)
        Answer(current.request.client, current.request.serial, answer.answer);
    else
        Unanswered(current.request, CommandFateText(answer.fate));
}

// Takes connections until accept4 fails, which on this non-blocking listener is also how an empty
// backlog shows.
void CLineGateway::Accept()
{
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int socket =
            ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0)
            return;
        const std::string peer = PeerName(address);
        if (clients.size() >= MaxClients) {
            Log(peer + ": refused, " + std::to_string(MaxClients) + " clients are connected");
            const std::string why =
                "ERR busy: at most " + std::to_string(MaxClients) + " clients at once\r\n";
            // One attempt is enough for a client being turned away. MSG_NOSIGNAL keeps a closed
            // peer from raising SIGPIPE, which would end the process.
            [[maybe_unused]] const ssize_t sent = ::send(socket, why.data(), why.size(), MSG_NOSIGNAL);
            ::close(socket);
            continue;
        }
        Client client;
        client.socket = socket;
        client.peer = peer;
        // Ids come from a counter because the kernel reuses socket numbers: a late answer for a
        // dropped client could otherwise reach a newcomer.
        clients.emplace(nextClient++, std::move(client));
    }
}

void CLineGateway::Read(long id, Client& client)
{
    char bytes[4096];
    const ssize_t count = ::recv(client.socket, bytes, sizeof bytes, 0);
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // Drop destroys the object client refers to, so nothing may touch it afterwards.
        Drop(id);
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        const char byte = bytes[i];
        // The line was already taken at the carriage return; this line feed only completes the
        // pair. For "A\r\n" the terminator is first "\r", then "\r\n". The flag lives in the
        // client, so it works even when the two bytes arrive in separate reads.
        if (byte == '\n' && client.afterCarriageReturn) {
            client.afterCarriageReturn = false;
            client.terminator = "\r\n";
            continue;
        }
        client.afterCarriageReturn = byte == '\r';
        if (byte == '\r' || byte == '\n') {
            client.terminator = byte == '\r' ? "\r" : "\n";
            std::string line;
            line.swap(client.input);
            // The end of an overlong line: it gets a single "ERR" slot in its proper place, and
            // reading returns to normal with the next byte. Empty lines get no answer at all.
            if (client.discarding) {
                client.discarding = false;
                const long serial = nextSerial++;
                client.slots.push_back(Slot{serial, {}, true, "ERR"});
            } else if (!line.empty()) {
                TakeLine(id, client, line);
            }
            continue;
        }
        if (client.discarding)
            continue;
        // A line of exactly MaxLineLength bytes still passes; one more byte before the terminator
        // discards the whole line.
        if (client.input.size() >= MaxLineLength) {
            client.discarding = true;
            client.input.clear();
            continue;
        }
        client.input += byte;
    }
    // Sent only after all bytes are handled, so answers made on the spot use the terminator as it
    // stands after a full "\r\n".
    Flush(client);
}

// Gives the line its slot, answering at once what needs no laser and queueing the rest. The queued
// text is the original one, blanks and case included.
void CLineGateway::TakeLine(long id, Client& client, const std::string& line)
{
    Slot slot;
    slot.serial = nextSerial++;
    slot.line = line;
    if (Upper(Bare(line)) == "*IDN?") {
        slot.ready = true;
        slot.answer = IdentityAnswer(session.Model());
    } else if (const std::string why = RefusalReason(line, settings.allowControl); !why.empty()) {
        Log(client.peer + ": '" + line + "' refused: " + why);
        slot.ready = true;
        slot.answer = line + " ERR";
    } else if (client.waiting >= MaxWaitingLines) {
        // Once a burst: a client that floods would flood the log too.
        if (!client.busyLogged)
            Log(client.peer + ": '" + line + "' refused: " + std::to_string(MaxWaitingLines) +
                " lines waiting (more are answered busy without a word here)");
        client.busyLogged = true;
        slot.ready = true;
        slot.answer = line + " ERR busy";
    } else {
        client.busyLogged = false;
        // Counts lines queued or in flight; Answer lowers it again.
        ++client.waiting;
        requests.push_back(Request{id, slot.serial, line});
    }
    // Queued requests are handed over only in OnTurn, so the slot is in place before Answer looks
    // for its serial.
    client.slots.push_back(std::move(slot));
}

// Fills the slot of a line that went through the request queue. A client that has left is skipped.
void CLineGateway::Answer(long id, long serial, const std::string& answer)
{
    Client* client = Find(id);
    if (client == nullptr)
        return;
    for (Slot& slot : client->slots) {
        if (slot.serial != serial)
            continue;
        slot.ready = true;
        slot.answer = answer;
        if (client->waiting > 0)
            --client->waiting;
        break;
    }
    Flush(*client);
}

// Stops at the first slot without an answer. If a laser query is followed by "*IDN?", the identity
// is ready at once but waits until the query is answered, then both go out in order.
void CLineGateway::Flush(Client& client)
{
    while (!client.slots.empty() && client.slots.front().ready) {
        client.output += client.slots.front().answer + client.terminator;
        client.slots.pop_front();
    }
    while (!client.output.empty()) {
        const ssize_t sent = ::send(client.socket, client.output.data(), client.output.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return; // full: POLLOUT says when; gone: the next read says so
        // send may take only part of the text; the rest stays for the next call.
        client.output.erase(0, static_cast<size_t>(sent));
    }
}

// Ends a connection and makes pointers to its client invalid. A line of its in flight still holds
// up the others until its answer or deadline.
void CLineGateway::Drop(long id)
{
    const auto it = clients.find(id);
    if (it == clients.end())
        return;
    // Its waiting lines go nowhere; the one in flight is answered into nothing.
    requests.erase(std::remove_if(requests.begin(), requests.end(),
                                  [id](const Request& request) { return request.client == id; }),
                   requests.end());
    ::close(it->second.socket);
    clients.erase(it);
}

// Passes requests on in order of arrival across clients. Those that fail at once are answered and
// the loop moves on; it ends when one is in flight, the queue is empty or the line is held.
void CLineGateway::HandOver()
{
    while (!inFlight && !requests.empty() && !LineHeld()) {
        Request request = std::move(requests.front());
        requests.pop_front();
        // LineHeld is false without a connection, so the queue is emptied with "ERR" answers
        // rather than kept.
        if (!session.IsConnected()) {
            Unanswered(request, "the laser is not connected");
            continue;
        }
        // The client's address and port are who gave the line, for the audit trail.
        const auto client = clients.find(request.client);
        // Named so that it lives across SendLine; an unnamed temporary would be destroyed before
        // the call.
        const CLaserSession::COriginScope origin(
            session, {"line-gateway",
                      client != clients.end() ? client->second.peer : std::string(),
                      {},
                      settings.allowEmission});
        const CommandTicket ticket = session.SendLine(request.line);
        // Ticket 0 means the session took nothing, so no callback is awaited.
        if (ticket == 0) {
            Unanswered(request, session.LastRefusal().empty() ? std::string("the session did not take it")
                                                              : session.LastRefusal());
            continue;
        }
        current = InFlight{std::move(request), ticket, nowMs + AnswerLimitMs};
        inFlight = true;
    }
}

// Logs the reason, while the client sees only its line echoed with "ERR": "?X" becomes "?X ERR".
void CLineGateway::Unanswered(const Request& request, const std::string& why)
{
    const Client* client = Find(request.client);
    if (client == nullptr)
        return;
    Log(client->peer + ": '" + request.line + "' unanswered: " + why);
    Answer(request.client, request.serial, request.line + " ERR");
}

void CLineGateway::Log(const std::string& text) const
{
    if (log)
        log(text);
    else
        std::fprintf(stderr, "varno-cli: line gateway: %s\n", text.c_str());
}

// The pointer holds until Drop erases that client; null means it has already gone.
CLineGateway::Client* CLineGateway::Find(long id)
{
    const auto it = clients.find(id);
    return it == clients.end() ? nullptr : &it->second;
}

} // namespace varno
