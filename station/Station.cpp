/*
 * Links one remote client with a laser on a serial port, in both directions. Text from the client
 * comes in through the RPC server, waits in toLaser and is written by the writer thread; what the
 * laser sends is read by the deliverer thread and goes to the client in an RPC call to its
 * callback address. The mutex guards client and toLaser, and is released before logging, writing
 * to the laser or calling the client. Start opens the laser and starts both threads before the
 * server; Stop ends the server and the threads before it closes the port.
 */
#include "Station.h"

#include "SimulatedLaserPort.h"
#include "remote/RpcClient.h"
#include "remote/RpcSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace varno::rpc;

namespace {

// A name as a log line may show it: control characters and the backslash as \xNN, so a name cannot
// forge lines or colours on the operator's terminal.
std::string Printable(const std::string& text)
{
    // A newline becomes \x0A. The backslash is escaped too, so a name that literally contains \x0A
    // shows as \x5Cx0A and cannot be mistaken for one. Bytes from 0x80 up pass unchanged, which
    // keeps UTF-8 names readable.
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string Describe(const StationCall& call)
{
    std::string text = "'" + Printable(call.name) + "' ";
    for (size_t i = 0; i < call.clientAddress.size(); ++i)
        text += (i > 0 ? "." : "") + std::to_string(call.clientAddress[i]);
    return text + " (" + std::to_string(call.clientValue) + ")";
}

// OnCall cuts the name on every call before it gets here, so an overlong name still matches
// itself.
bool SameClient(const StationCall& a, const StationCall& b)
{
    return a.clientAddress == b.clientAddress && a.clientValue == b.clientValue && a.name == b.name;
}

// The four numbers as the IPv4 address to call back; false when they are no address.
bool CallbackAddress(const StationCall& call, uint32_t& address)
{
    std::string text;
    for (size_t i = 0; i < call.clientAddress.size(); ++i) {
        if (call.clientAddress[i] < 0 || call.clientAddress[i] > 255)
            return false;
        text += (i > 0 ? "." : "") + std::to_string(call.clientAddress[i]);
    }
    return ParseIpv4(text, address);
}

} // namespace

CStation::CStation()
    : server(StationInterface, StationOperations,
             [this](const CRpcServer::Call& call, std::vector<uint8_t>&) { return OnCall(call); })
{}

// The threads and the server's handler use the members, so they must end first; destroying a
// std::thread that is still joinable would also terminate the program.
CStation::~CStation()
{
    Stop();
}

// Stopping first makes a second Start a restart. On failure lastError tells the reason, and what
// was opened so far is closed again.
bool CStation::Start(const Options& startOptions)
{
    Stop();
    options = startOptions;
    std::string device = options.laser;
    if (options.laser == SimulatorLaser) {
        simulator = std::make_unique<CSimulatedLaserPort>();
        // IsIdle compares these two counts with the station's own. The handler is set before the
        // simulator starts, so that no byte passes uncounted.
        simulator->traffic = [this](bool fromLaser, const std::string& bytes) {
            (fromLaser ? simulatorSent : simulatorReceived) += static_cast<long long>(bytes.size());
        };
        if (!simulator->Start()) {
            lastError = std::string("cannot start the simulated laser: ") + std::strerror(errno);
            simulator.reset();
            return false;
        }
        device = simulator->SlavePath();
    }
    if (!laser.Open(device)) {
        lastError = "cannot open the laser's port " + device;
        Stop();
        return false;
    }
    // The laser's line: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control.
    laser.SetBaudRate(9600);
    laser.SetDataFormat(8, 1);
    laser.SetHandshake(false);
    laser.SetParity(false, false);
    uint32_t listenAddress = 0;
    if (!ParseIpv4(options.listenAddress, listenAddress)) {
        lastError = "cannot listen on '" + options.listenAddress + "': not an IPv4 address";
        Stop();
        return false;
    }
    if (!server.Listen(static_cast<uint16_t>(options.port), listenAddress)) {
        lastError = "cannot listen on " + options.listenAddress + " port " + std::to_string(options.port) +
                    ": " + server.lastError;
        if (server.lastErrno == EACCES && options.port < 1024)
            lastError += " (ports below 1024 need root or the capability CAP_NET_BIND_SERVICE)";
        Stop();
        return false;
    }
    int wake[2];
    // Stop writes to this pipe to cut short the wait in DeliverLoop. Non-blocking, so that neither
    // end can hang on it.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Read before Stop, whose system calls may change errno.
        lastError = std::strerror(errno);
        Stop();
        return false;
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];
    // The Stop above has set this flag; left true, it would end both loops at once.
    stopping = false;
    deliverer = std::thread([this] { DeliverLoop(); });
    writer = std::thread([this] { WriteLoop(); });
    // Last, so that the first call already finds the writer waiting for its text.
    server.Start();
    return true;
}

// Also runs from Start and the destructor, so every step must bear being repeated or finding
// nothing open. The server goes first, so that no call queues more text, then the threads, then
// the pipe, port and simulator they use. Texts still in the queue are discarded.
void CStation::Stop()
{
    stopping = true;
    server.Stop();
    if (wakeWrite >= 0) {
        const char byte = 1;
        // The result does not matter: without the byte the deliverer still sees the flag when its
        // poll times out after ReadPeriodMs.
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
    if (deliverer.joinable())
        deliverer.join();
    {
        // The writer tests its condition under the lock: it cannot miss this.
        std::lock_guard<std::mutex> lock(mutex);
    }
    toLaserChanged.notify_all();
    if (writer.joinable())
        writer.join();
    // The -1 keeps a repeated Stop from closing a descriptor number that has since been given to
    // something else.
    for (int* fd : {&wakeRead, &wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    laser.Close();
    simulator.reset();
    std::lock_guard<std::mutex> lock(mutex);
    client.reset();
    toLaser.clear();
}

bool CStation::HasClient()
{
    std::lock_guard<std::mutex> lock(mutex);
    return client.has_value();
}

// With the simulator, idle means that it has received every byte accepted for the laser, is quiet,
// and has had all its output read. A 12-byte text counts in bytesToLaser once it is queued, so the
// station is busy until the simulator has those 12 bytes. For a real laser only a delivery under
// way can be seen.
bool CStation::IsIdle() const
{
    if (delivering)
        return false;
    if (simulator == nullptr)
        return true;
    return simulatorReceived >= bytesToLaser && simulator->IsQuiet() && bytesFromLaser >= simulatorSent;
}

uint32_t CStation::OnCall(const CRpcServer::Call& call)
{
    StationCall arguments;
    if (!DecodeStationCall(call.opnum, call.stub.data(), call.stub.size(), arguments))
        return StatusBadStubData;
    // The client's buffer holds no more; a longer name is cut, as it would be there.
    const size_t nameLength = arguments.name.size();
    // Cut before the name is stored or compared. The minimum matters, as resize would otherwise
    // pad a short name with zero bytes.
    arguments.name.resize(std::min(nameLength, MaxNameLength));
    const std::string who = Describe(arguments) + " from " + Ipv4Text(call.peerAddress);
    if (nameLength > MaxNameLength && call.opnum == ClientConnect)
        Log("Client name of " + std::to_string(nameLength) + " characters cut to " +
            std::to_string(MaxNameLength) + ": " + who);
    switch (call.opnum) {
    case ClientConnect:
        return OnConnect(arguments, call.peerAddress, who);
    case ClientDisconnect: {
        std::unique_lock<std::mutex> lock(mutex);
        if (!client || !SameClient(client->identity, arguments) || client->peer != call.peerAddress) {
            // Here and in the methods below the lock is dropped before Log: a log handler that
            // calls HasClient would otherwise wait for a mutex its own thread holds.
            lock.unlock();
            Log("ClientDisconnect " + who + " refused: not the connected client");
            return StatusAccessDenied;
        }
        // Texts this client has already queued still go to the laser.
        client.reset();
        lock.unlock();
        Log("ClientDisconnect " + who);
        return 0;
    }
    default:
        return OnSend(arguments, call.peerAddress, who);
    }
}

// One client is connected at a time. A call is accepted when the place is free, when the same
// client comes back from the same peer, or when it may take over; otherwise the connected client
// stays untouched.
uint32_t CStation::OnConnect(const StationCall& arguments, uint32_t peer, const std::string& who)
{
    // Connecting counts as a call, so the silence of a new client is measured from here.
    Client connecting{arguments, 0, peer, std::chrono::steady_clock::now()};
    if (!CallbackAddress(arguments, connecting.address)) {
        Log("ClientConnect " + who + " refused: the client address is no IPv4 address");
        return StatusAccessDenied;
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (!client) {
        client = connecting;
        lock.unlock();
        Log("ClientConnect " + who);
        return 0;
    }
    // The connected client again (a program that ended without ClientDisconnect and came back).
    if (SameClient(client->identity, arguments) && client->peer == peer) {
        client = connecting;
        lock.unlock();
        Log("ClientConnect " + who + " again");
        return 0;
    }
    // Silence runs from the last accepted connect or the last ClientSend that passed the identity
    // checks, on a clock that setting the time does not move. With clientSilenceMs at 60000, a gap
    // of 59999 ms is refused and one of 60000 ms takes over.
    const auto silentMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(connecting.lastCall - client->lastCall).count();
    // Made now, while the lock is held and client still holds the old identity.
    const std::string previous = Describe(client->identity) + " from " + Ipv4Text(client->peer);
    if (!options.allowTakeover && silentMs < options.clientSilenceMs) {
        lock.unlock();
        Log("ClientConnect " + who + " refused: " + previous + " is connected (take-over after " +
            std::to_string(options.clientSilenceMs / 1000) + " s of silence, or with --allow-takeover)");
        return StatusAccessDenied;
    }
    client = connecting;
    lock.unlock();
    Log("ClientConnect " + who + " takes over from " + previous +
        (options.allowTakeover ? std::string(" (take-over allowed)")
                               : ", silent for " + std::to_string(silentMs / 1000) + " s"));
    return 0;
}

// Only queues the text, so a return of 0 means accepted, not yet written to the laser.
uint32_t CStation::OnSend(StationCall& arguments, uint32_t peer, const std::string& who)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!client || !SameClient(client->identity, arguments)) {
        lock.unlock();
        Log("ClientSend " + who + " refused: that client is not connected");
        return StatusAccessDenied;
    }
    if (client->peer != peer) {
        const std::string connectedFrom = Ipv4Text(client->peer);
        lock.unlock();
        Log("ClientSend " + who + " refused: the client connected from " + connectedFrom);
        return StatusAccessDenied;
    }
    // Set before the queue is tested: a client turned away as too busy is still alive and must not
    // lose its place for silence.
    client->lastCall = std::chrono::steady_clock::now();
    if (toLaser.size() >= MaxQueuedTexts) {
        lock.unlock();
        Log("ClientSend " + who + " refused: " + std::to_string(MaxQueuedTexts) +
            " texts wait for the laser");
        return StatusServerTooBusy;
    }
    // Kept for the log line below, as the text is cut here and then moved into the queue.
    const size_t length = arguments.text.size();
    // A command line of the laser protocol, carriage return included, fits the client's buffer.
    arguments.text.resize(std::min(length, MaxTextLength));
    // Counted while the lock still keeps the writer from the text, so the simulator cannot receive
    // bytes that are not yet counted.
    bytesToLaser += static_cast<long long>(arguments.text.size());
    if (!arguments.text.empty())
        toLaser.push_back(std::move(arguments.text));
    lock.unlock();
    toLaserChanged.notify_one();
    if (length > MaxTextLength)
        Log("ClientSend " + who + ": text of " + std::to_string(length) + " characters cut to " +
            std::to_string(MaxTextLength));
    return 0;
}

// Writing waits for the laser's line (at 9600 baud about 1 ms a byte); the call thread never does.
void CStation::WriteLoop()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested again after every wake-up, which may come without a notify.
        // Stopping wins over texts that still wait.
        toLaserChanged.wait(lock, [this] { return stopping || !toLaser.empty(); });
        if (stopping)
            return;
        // Taken out of the queue so that the slow write runs without the lock; OnSend can queue
        // more meanwhile.
        const std::string text = std::move(toLaser.front());
        toLaser.pop_front();
        lock.unlock();
        if (laser.Write(text.data(), static_cast<int>(text.size())) < 0)
            Log("writing to the laser failed");
    }
}

void CStation::DeliverLoop()
{
    char buffer[MaxDelivery];
    while (!stopping) {
        // The poll doubles as the pause between reads: it lasts ReadPeriodMs unless Stop writes
        // its byte. What the laser sends meanwhile gathers and travels in one call, up to
        // MaxDelivery bytes.
        pollfd wake{wakeRead, POLLIN, 0};
        ::poll(&wake, 1, ReadPeriodMs);
        if (stopping)
            break;
        // Raised before the read and lowered after the delivery, so IsIdle does not take bytes as
        // finished when they are read but still on their way to the client.
        delivering = true;
        const int count = laser.Read(buffer, MaxDelivery);
        if (count > 0) {
            bytesFromLaser += count;
            std::string text(buffer, static_cast<size_t>(count));
            // A zero byte would end the text on the other side: it cannot travel.
            text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
            if (!text.empty())
                Deliver(text);
            // Only the removed zero bytes: of 10 bytes read with 2 zeros, 2 are added here and
            // Deliver accounts for the other 8.
            bytesDropped += count - static_cast<int>(text.size());
        }
        delivering = false;
    }
}

void CStation::Deliver(const std::string& text)
{
    std::optional<Client> target;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A copy, because the call below may last until its timeout and must not hold up the
        // client's own calls. A client that disconnects meanwhile can still get this text.
        target = client;
    }
    const auto count = static_cast<long long>(text.size());
    if (!target) {
        bytesDropped += count;
        return;
    }
    CRpcClient callback(CallbackInterface);
    callback.timeoutMs = callTimeoutMs;
    if (callback.Call(target->address, static_cast<uint16_t>(options.callbackPort), DeliverText,
                      EncodeDeliverText(text))) {
        bytesDelivered += count;
        // Ends the outage, so the next failure is logged again.
        deliveriesFailing = false;
        return;
    }
    bytesDropped += count;
    // Once per outage; the bytes are lost, as on a line nobody listens to.
    if (!deliveriesFailing)
        Log("DeliverText to " + Ipv4Text(target->address) + ":" + std::to_string(options.callbackPort) +
            " failed: " + callback.lastError);
    deliveriesFailing = true;
}

void CStation::Log(const std::string& text)
{
    // A mutex of its own, as several threads log: lines reach the handler one at a time. The
    // handler must not cause another Log on its own thread, which would wait for itself.
    std::lock_guard<std::mutex> lock(logMutex);
    if (log)
        log(text);
}
