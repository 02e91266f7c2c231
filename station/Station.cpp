/*
 * Takes a client's remote calls, queues their text for the laser and sends what the laser says
 * back to that client by calls of its own. OnCall decodes and sorts the incoming calls, WriteLoop
 * empties the queue into the port, and DeliverLoop reads the port and hands the bytes to Deliver.
 * The connected client and the queue are shared under one mutex, which is released before logging,
 * writing to the port or calling the client, so that a slow step in one direction does not hold up
 * the other. Start brings the parts up with the server last; Stop takes them down and also cleans
 * up after a Start that failed halfway.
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
    std::string shown;
    for (unsigned char c : text) {
        // The backslash is escaped too, so that a name holding the four characters \x0A shows as
        // \x5Cx0A and cannot pass for an escaped newline. Bytes from 0x80 up go through unchanged;
        // the unsigned loop variable keeps them from comparing as negative and falling under 0x20.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            // Room for exactly the backslash, the x, two hex digits and the terminating zero.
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

bool SameClient(const StationCall& a, const StationCall& b)
{
    // The text of a call takes no part, so a ClientSend matches the ClientConnect before it. The
    // address compared here is the one the client states; callers compare the peer address, where
    // the call really came from, separately.
    return a.clientAddress == b.clientAddress && a.clientValue == b.clientValue && a.name == b.name;
}

// The four numbers as the IPv4 address to call back; false when they are no address.
bool CallbackAddress(const StationCall& call, uint32_t& address)
{
    std::string text;
    for (size_t i = 0; i < call.clientAddress.size(); ++i) {
        // Checked before the text is built, so ParseIpv4 gets four numbers from 0 to 255, such as
        // 192.168.1.20.
        if (call.clientAddress[i] < 0 || call.clientAddress[i] > 255)
            return false;
        text += (i > 0 ? "." : "") + std::to_string(call.clientAddress[i]);
    }
    return ParseIpv4(text, address);
}

bool ParseAddresses(const std::vector<std::string>& texts, const char* option,
                    std::vector<uint32_t>& addresses, std::string& error)
{
    // Emptied first so that a second Start does not add to the addresses of the one before. After
    // a failure the list holds those parsed up to the bad one, and Start gives up.
    addresses.clear();
    for (const std::string& text : texts) {
        uint32_t address = 0;
        if (!ParseIpv4(text, address)) {
            error = std::string(option) + " '" + text + "': not an IPv4 address";
            return false;
        }
        addresses.push_back(address);
    }
    return true;
}

std::string AddressList(const std::vector<std::string>& texts)
{
    std::string list;
    // Three texts become "a, b and c", two become "a and b". An empty list gives an empty text, so
    // PolicyText tests for that before calling.
    for (size_t i = 0; i < texts.size(); ++i)
        list += (i == 0 ? "" : i + 1 == texts.size() ? " and " : ", ") + texts[i];
    return list;
}

} // namespace

// The handler is tied to this object once, here, but no calls are served before Start. The reply
// vector stays untouched: the station answers with a status alone, 0 for success.
CStation::CStation()
    : server(StationInterface, StationOperations,
             [this](const CRpcServer::Call& call, std::vector<uint8_t>&) { return OnCall(call); })
{}

CStation::~CStation()
{
    // Joins the threads, since destroying a std::thread that is still joinable ends the program.
    Stop();
}

bool CStation::Start(const Options& startOptions)
{
    // Makes Start usable again on a running station. With nothing started it finds no threads to
    // join and no descriptors to close.
    Stop();
    options = startOptions;
    std::string device = options.laser;
    if (options.laser == SimulatorLaser) {
        simulator = std::make_unique<CSimulatedLaserPort>();
        // Set before the simulator starts, so that its first bytes are counted too. IsIdle
        // compares these two totals with the station's own.
        simulator->traffic = [this](bool fromLaser, const std::string& bytes) {
            (fromLaser ? simulatorSent : simulatorReceived) += static_cast<long long>(bytes.size());
        };
        if (!simulator->Start()) {
            lastError = std::string("cannot start the simulated laser: ") + std::strerror(errno);
            simulator.reset();
            return false;
        }
        // From here on the simulated laser is opened by path, just like a serial device.
        device = simulator->SlavePath();
    }
    // On failure the port's error text is read before Stop closes the port. The later failures
    // follow the same pattern: set lastError, undo with Stop, return false.
    if (!laser.Open(device)) {
        // The window's reason for the same port: in use by whom, who may use it, no such device.
        lastError = "cannot open the laser's port " + device + ": " + laser.ErrorText();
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
    if (!ParseAddresses(options.allow, "--allow", server.allowedPeers, lastError) ||
        !ParseAddresses(options.allowCallback, "--allow-callback", callbackAllowed, lastError)) {
        Stop();
        return false;
    }
    // A program that takes callbacks only from the address it calls sees that one.
    sourceAddress = listenAddress;
    server.onRefused = [this](int count, uint32_t peer) {
        Log(std::to_string(count) + " connection(s) from " +
            (peer == 0 ? std::string("further addresses") : Ipv4Text(peer)) +
            " refused: not an address --allow names");
    };
    // The port must lie in 0 to 65535, because the cast drops higher bits: 70000 would become
    // 4464. ApplyOption in main.cpp checks that range for the command line.
    if (!server.Listen(static_cast<uint16_t>(options.port), listenAddress)) {
        lastError = "cannot listen on " + options.listenAddress + " port " + std::to_string(options.port) +
                    ": " + server.lastError;
        if (server.lastErrno == EACCES && options.port < 1024)
            lastError += " (ports below 1024 need root or the capability CAP_NET_BIND_SERVICE)";
        Stop();
        return false;
    }
    int wake[2];
    // Stop writes to this pipe to end the deliverer's wait early. Non-blocking, so that the write
    // cannot hang; close-on-exec, so that a program started from this process does not inherit the
    // ends.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        lastError = std::strerror(errno);
        Stop();
        return false;
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];
    // Stop, called at the top, has left this true. It must be false before the threads exist, or
    // both would return at once.
    stopping = false;
    deliverer = std::thread([this] { DeliverLoop(); });
    writer = std::thread([this] { WriteLoop(); });
    // Started last, so that the writer and the deliverer are there when the first call is served.
    server.Start();
    return true;
}

void CStation::Stop()
{
    // Set before anything is woken, since both loops test it on waking. The server goes next,
    // ahead of the threads that work off what its calls leave behind.
    stopping = true;
    server.Stop();
    if (wakeWrite >= 0) {
        const char byte = 1;
        // The result can be ignored: if the byte did not get through, the deliverer's poll would
        // still time out after ReadPeriodMs and see the flag.
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
    // May wait for a delivery in progress to return.
    if (deliverer.joinable())
        deliverer.join();
    {
        // The writer tests its condition under the lock: it cannot miss this.
        std::lock_guard<std::mutex> lock(mutex);
    }
    toLaserChanged.notify_all();
    if (writer.joinable())
        writer.join();
    // Closed after the deliverer, which polls the read end, has been joined. The -1 keeps a second
    // Stop from closing a number that may by then belong to another file.
    for (int* fd : {&wakeRead, &wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // Both threads that use the port are joined by now. It is closed before the simulator, whose
    // path it may have open.
    laser.Close();
    simulator.reset();
    std::lock_guard<std::mutex> lock(mutex);
    // The next Start begins without a client, and texts not yet written are discarded.
    client.reset();
    toLaser.clear();
    std::lock_guard<std::mutex> refusalLock(refusalMutex);
    refusals.Clear();
}

std::string CStation::PolicyText(const Options& options)
{
    std::string text = options.allow.empty() ? "Calls taken from any address (--allow ADDRESS restricts them)"
                                             : "Calls taken only from " + AddressList(options.allow);
    text += "; callbacks only to the caller's own address";
    if (!options.allowCallback.empty())
        text += " or " + AddressList(options.allowCallback);
    text += options.allowTakeover
                ? "; a new client replaces the connected one at once (--allow-takeover)."
                : "; a new client takes over only when the connected one's callback cannot be "
                  "reached.";
    return text;
}

bool CStation::HasClient()
{
    std::lock_guard<std::mutex> lock(mutex);
    return client.has_value();
}

bool CStation::IsIdle() const
{
    if (delivering)
        return false;
    // With a serial device there is no far end to count, so a running delivery is all that can be
    // seen.
    if (simulator == nullptr)
        return true;
    // A text of 20 bytes still queued or on its way leaves simulatorReceived 20 short of
    // bytesToLaser.
    return simulatorReceived >= bytesToLaser && simulator->IsQuiet() && bytesFromLaser >= simulatorSent;
}

uint32_t CStation::OnCall(const CRpcServer::Call& call)
{
    StationCall arguments;
    // Nothing in arguments can be relied on after a failed decode, so this refusal names the peer
    // address alone.
    if (!DecodeStationCall(call.opnum, call.stub.data(), call.stub.size(), arguments))
        return Refuse(call.peerAddress,
                      "call from " + Ipv4Text(call.peerAddress) + " refused: its stub cannot be read",
                      StatusBadStubData);
    // The client's buffer holds no more; a longer name is cut, as it would be there.
    const size_t nameLength = arguments.name.size();
    // Cut before any comparison, so a client with a name of 600 characters is stored with 518 and
    // its later calls, cut the same way, still match. Names that differ only after character 518
    // count as equal.
    arguments.name.resize(std::min(nameLength, MaxNameLength));
    const std::string who = Describe(arguments) + " from " + Ipv4Text(call.peerAddress);
    switch (call.opnum) {
    case ClientConnect: {
        const uint32_t status = OnConnect(arguments, call.peerAddress, who);
        if (status == 0 && nameLength > MaxNameLength)
            Log("Client name of " + std::to_string(nameLength) + " characters cut to " +
                std::to_string(MaxNameLength) + ": " + who);
        return status;
    }
    case ClientDisconnect: {
        std::unique_lock<std::mutex> lock(mutex);
        if (!client || !SameClient(client->identity, arguments) || client->peer != call.peerAddress) {
            // Refuse may log, and a slow log must not keep the writer and the deliverer waiting
            // for the mutex.
            lock.unlock();
            return Refuse(call.peerAddress, "ClientDisconnect " + who + " refused: not the connected client");
        }
        // Texts this client has already queued stay in toLaser, and the writer goes on sending
        // them.
        client.reset();
        lock.unlock();
        Log("ClientDisconnect " + who);
        return 0;
    }
    default:
        // Any other operation number that DecodeStationCall accepted is handled as a ClientSend.
        return OnSend(arguments, call.peerAddress, who);
    }
}

uint32_t CStation::OnConnect(const StationCall& arguments, uint32_t peer, const std::string& who)
{
    Client connecting{arguments, 0, peer, std::chrono::steady_clock::now()};
    if (!CallbackAddress(arguments, connecting.address))
        return Refuse(peer, "ClientConnect " + who + " refused: the client address is no IPv4 address");
    // Called back is the caller itself: anyone could otherwise send the laser's output, and the calls a
    // delivery is, to an address of their choosing.
    if (connecting.address != peer && std::find(callbackAllowed.begin(), callbackAllowed.end(),
                                                connecting.address) == callbackAllowed.end())
        return Refuse(peer, "ClientConnect " + who + " refused: it asks to be called back at " +
                                Ipv4Text(connecting.address) + ", not at its own address (--allow-callback " +
                                Ipv4Text(connecting.address) + " allows it)");
    std::unique_lock<std::mutex> lock(mutex);
    if (!client) {
        client = connecting;
        lock.unlock();
        Log("ClientConnect " + who);
        return 0;
    }
    // The connected client again (a program that ended without ClientDisconnect and came back).
    if (SameClient(client->identity, arguments) && client->peer == peer) {
        // Identity and peer are equal here, and the callback address follows from the identity, so
        // in effect this renews lastAlive.
        client = connecting;
        lock.unlock();
        Log("ClientConnect " + who + " again");
        return 0;
    }
    // A copy, because the lock is given up for the checks below: the probe may take up to
    // ProbeTimeoutMs, and the writer and the deliverer need the mutex meanwhile.
    const Client connected = *client;
    lock.unlock();
    const std::string previous = Describe(connected.identity) + " from " + Ipv4Text(connected.peer);
    std::string reason;
    if (!options.allowTakeover) {
        // With the default of 5000 ms, a client last heard from 3200 ms ago is kept without asking
        // and reported as 3 s; after 7000 ms its callback is probed. A delivery taken since this
        // call began makes the value negative, which also counts as recent.
        const auto quietMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(connecting.lastAlive - connected.lastAlive)
                .count();
        // Quiet is no sign of having gone: an operator may type nothing for minutes. Only a callback
        // that cannot be reached is.
        if (quietMs < options.aliveMs)
            return Refuse(peer, "ClientConnect " + who + " refused: " + previous +
                                    " is connected (heard from " + std::to_string(quietMs / 1000) +
                                    " s ago; --allow-takeover lets a new client in)");
        if (CallbackAnswers(connected, reason))
            return Refuse(peer,
                          "ClientConnect " + who + " refused: " + previous +
                              " is connected (its callback answers; --allow-takeover lets a new client in)");
    }
    lock.lock();
    // Replaced meanwhile (the ask took a while): this caller tries again.
    if (!client || !SameClient(client->identity, connected.identity) || client->peer != connected.peer) {
        lock.unlock();
        return Refuse(peer, "ClientConnect " + who + " refused: another client connected meanwhile");
    }
    client = connecting;
    lock.unlock();
    Log("ClientConnect " + who + " takes over from " + previous +
        (options.allowTakeover
             ? std::string(" (take-over allowed)")
             : ": its callback at " + Ipv4Text(connected.address) + ":" +
                   std::to_string(options.callbackPort) + " cannot be reached (" + reason + ")"));
    return 0;
}

bool CStation::CallbackAnswers(const Client& target, std::string& reason)
{
    CRpcClient probe(CallbackInterface);
    probe.timeoutMs = ProbeTimeoutMs;
    probe.sourceAddress = sourceAddress;
    // Runs without the mutex. The reason is filled in only on failure, and OnConnect puts it into
    // the take-over line.
    if (!probe.Probe(target.address, static_cast<uint16_t>(options.callbackPort))) {
        reason = probe.lastError;
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // An answer counts as a sign of life, so further connects within aliveMs are refused without
    // another probe. The comparison keeps a different client from being credited with it.
    if (client && SameClient(client->identity, target.identity) && client->peer == target.peer)
        client->lastAlive = std::chrono::steady_clock::now();
    return true;
}

uint32_t CStation::OnSend(StationCall& arguments, uint32_t peer, const std::string& who)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!client || !SameClient(client->identity, arguments)) {
        lock.unlock();
        return Refuse(peer, "ClientSend " + who + " refused: that client is not connected");
    }
    if (client->peer != peer) {
        const std::string connectedFrom = Ipv4Text(client->peer);
        lock.unlock();
        return Refuse(peer, "ClientSend " + who + " refused: the client connected from " + connectedFrom);
    }
    // Renewed before the queue is checked: a call refused because the queue is full still shows
    // that the client is there.
    client->lastAlive = std::chrono::steady_clock::now();
    // The text being written has already left the queue, so it does not count towards the limit.
    if (toLaser.size() >= MaxQueuedTexts) {
        lock.unlock();
        return Refuse(peer,
                      "ClientSend " + who + " refused: " + std::to_string(MaxQueuedTexts) +
                          " texts wait for the laser",
                      StatusServerTooBusy);
    }
    // Kept for the log line below, as the text is cut and then moved away. A text of 600
    // characters is queued and counted as 514.
    const size_t length = arguments.text.size();
    // A command line of the laser protocol, carriage return included, fits the client's buffer.
    arguments.text.resize(std::min(length, MaxTextLength));
    bytesToLaser += static_cast<long long>(arguments.text.size());
    // An empty text succeeds and renews lastAlive but puts nothing in the queue.
    if (!arguments.text.empty())
        toLaser.push_back(std::move(arguments.text));
    lock.unlock();
    toLaserChanged.notify_one();
    if (length > MaxTextLength)
        Log("ClientSend " + who + ": text of " + std::to_string(length) + " characters cut to " +
            std::to_string(MaxTextLength));
    return 0;
}

uint32_t CStation::Refuse(uint32_t peer, const std::string& line, uint32_t status)
{
    std::vector<CRefusalSummary::Report> reports;
    {
        std::lock_guard<std::mutex> lock(refusalMutex);
        // Add decides what is to be logged now; the logging itself happens after refusalMutex is
        // released.
        refusals.Add(peer, line, std::chrono::steady_clock::now(), reports);
    }
    ReportRefusals(reports);
    return status;
}

void CStation::ReportRefusals(const std::vector<CRefusalSummary::Report>& reports)
{
    // Refused calls cost a line a second per address at most, however fast they come.
    for (const CRefusalSummary::Report& report : reports) {
        // A single refusal is logged with its own line. With a count of 12, one line gives the
        // number, the address and the last reason; peer 0 stands for addresses that were not kept
        // apart.
        if (report.count == 1)
            Log(report.reason);
        else
            Log(std::to_string(report.count) + " calls from " +
                (report.peer == 0 ? std::string("further addresses") : Ipv4Text(report.peer)) +
                " refused in the last second, the last: " + report.reason);
    }
}

// Writing waits for the laser's line (at 9600 baud about 1 ms a byte); the call thread never does.
void CStation::WriteLoop()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        toLaserChanged.wait(lock, [this] { return stopping || !toLaser.empty(); });
        // Tested before the queue, so texts still waiting at a stop are not written.
        if (stopping)
            return;
        const std::string text = std::move(toLaser.front());
        toLaser.pop_front();
        // Released before the write, so that OnSend can queue more while the line is busy. With
        // this one writer the texts keep their order.
        lock.unlock();
        if (laser.Write(text.data(), static_cast<int>(text.size())) < 0)
            Log("writing to the laser failed");
    }
}

void CStation::DeliverLoop()
{
    char buffer[MaxDelivery];
    while (!stopping) {
        // Serves as the pause between reads: it ends after ReadPeriodMs, or at once when Stop
        // writes its byte. At 9600 baud with 10 bits a byte, 20 ms bring about 19 bytes.
        pollfd wake{wakeRead, POLLIN, 0};
        ::poll(&wake, 1, ReadPeriodMs);
        if (stopping)
            break;
        std::vector<CRefusalSummary::Report> reports;
        {
            // Asked on each pass, so that a summary comes out even when no further refusal follows
            // to trigger it.
            std::lock_guard<std::mutex> lock(refusalMutex);
            refusals.TakeDue(std::chrono::steady_clock::now(), reports);
        }
        ReportRefusals(reports);
        delivering = true;
        const int count = laser.Read(buffer, MaxDelivery);
        if (count > 0) {
            bytesFromLaser += count;
            std::string text(buffer, static_cast<size_t>(count));
            // A zero byte would end the text on the other side: it cannot travel.
            text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
            if (!text.empty())
                Deliver(text);
            // Adds the zero bytes taken out above. Deliver counts the rest as delivered or
            // dropped, so together they account for the whole read.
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
        // Copied so that the call below runs without the mutex; otherwise a client slow to answer
        // would block its own ClientSend.
        target = client;
    }
    const auto count = static_cast<long long>(text.size());
    if (!target) {
        // Nothing is kept for a client that connects later.
        bytesDropped += count;
        return;
    }
    CRpcClient callback(CallbackInterface);
    callback.timeoutMs = callTimeoutMs;
    callback.sourceAddress = sourceAddress;
    if (callback.Call(target->address, static_cast<uint16_t>(options.callbackPort), DeliverText,
                      EncodeDeliverText(text))) {
        bytesDelivered += count;
        deliveriesFailing = false;
        // A delivery taken shows the client is there.
        std::lock_guard<std::mutex> lock(mutex);
        // The client may have left or been replaced during the call; a new one must not count as
        // alive because the old one answered.
        if (client && SameClient(client->identity, target->identity) && client->peer == target->peer)
            client->lastAlive = std::chrono::steady_clock::now();
        return;
    }
    bytesDropped += count;
    // Once per outage; the bytes are lost, as on a line nobody listens to.
    if (!deliveriesFailing)
        Log("DeliverText to " + Ipv4Text(target->address) + ":" + std::to_string(options.callbackPort) +
            " failed: " + callback.lastError);
    // Needs no lock, as Deliver runs on the deliverer thread alone. The next delivery that
    // succeeds clears it, and a later failure is then logged again.
    deliveriesFailing = true;
}

void CStation::Log(const std::string& text)
{
    // The callback runs with this mutex held, so it must not lead to another Log on the same
    // thread, which would deadlock.
    std::lock_guard<std::mutex> lock(logMutex);
    if (log)
        log(text);
}
