#include "remote/RemoteLink.h"

#include "link/ProtocolText.h"
#include "remote/RpcClient.h"
#include "remote/RpcSocket.h"
#include "requests/CommandIds.h"
#include "requests/NotifyTarget.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

using namespace varno::rpc;

namespace {

// Trace lines the link's threads may queue between two visits of the window thread; more are counted.
constexpr size_t MaxQueuedTraces = 32;

const char* OperationName(uint16_t opnum)
{
    switch (opnum) {
    case ClientConnect:
        return "ClientConnect";
    case ClientDisconnect:
        return "ClientDisconnect";
    default:
        return "ClientSend";
    }
}

// The failure kinds in the operator's words; the details follow.
const char* FailureTitle(CRemoteLink::FailureKind kind)
{
    switch (kind) {
    case CRemoteLink::FailureKind::NotIpv4Address:
        return "Remote IP is not an IPv4 address";
    case CRemoteLink::FailureKind::StationUnreachable:
        return "Remote station not reachable";
    case CRemoteLink::FailureKind::CallRefused:
        return "Remote station refused the call";
    case CRemoteLink::FailureKind::CallbackPortNotAllowed:
        return "Callback port not allowed";
    case CRemoteLink::FailureKind::CallbackPortInUse:
        return "Callback port in use";
    case CRemoteLink::FailureKind::None:
        break;
    }
    return "";
}

// Only the station may call back: anyone else could feed invented laser replies into the link. The
// address refused is never offered as the station's: that would hand the link to whoever called.
std::string CallbackRefusal(int count, uint32_t peer, const std::string& station)
{
    return std::to_string(count) + " callback connection(s) from " +
           (peer == 0 ? std::string("further addresses") : Ipv4Text(peer)) + " refused: only the station " +
           station +
           " (\"Remote IP\") may call back. A station must call back from the address it is called at!";
}

int32_t ToLong(const std::string& text)
{
    return static_cast<int32_t>(std::clamp<long>(varno::ReadInt(text), INT32_MIN, INT32_MAX));
}

} // namespace

CRemoteLink::CRemoteLink(int stationPortNumber, int callbackPortNumber)
    : stationPort(stationPortNumber), callbackPort(callbackPortNumber),
      callbackServer(
          CallbackInterface, CallbackOperations,
          [this](const CRpcServer::Call& call, std::vector<uint8_t>&) { return OnDeliverText(call); })
{
    callbackServer.onRefused = [this](int count, uint32_t peer) { OnRefused(count, peer); };
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = wake[0];
        wakeWrite = wake[1];
    }
}

CRemoteLink::~CRemoteLink()
{
    if (started)
        Stop();
    {
        std::unique_lock<std::mutex> lock(mutex);
        closing = true;
        work.notify_all();
        // The last lines ("/REMOTE-") and ClientDisconnect still go out, but a station that does not
        // answer holds the end no longer than one call.
        workDone.wait_for(lock, std::chrono::milliseconds(endWaitMs >= 0 ? endWaitMs : callTimeoutMs),
                          [this] { return jobs.empty() && !busy; });
        jobs.clear();
    }
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
    if (caller.joinable())
        caller.join();
    StopCallbackServer();
    for (int fd : {wakeRead, wakeWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::array<int32_t, 4> CRemoteLink::SplitAddress(const std::string& text)
{
    // At most three dots are looked for; the last number is what follows the last dot found.
    std::array<int32_t, 4> parts{};
    size_t start = 0;
    for (size_t index = 0; index < 3; ++index) {
        const size_t dot = text.find('.', start);
        if (dot == std::string::npos)
            break;
        parts[index] = ToLong(text.substr(start, dot - start));
        start = dot + 1;
    }
    parts[3] = ToLong(text.substr(start));
    return parts;
}

bool CRemoteLink::Start(const std::string& name, const std::string& clientAddressText, int value,
                        const std::string& remoteAddressText)
{
    stationName = name;
    clientValue = value;
    remoteAddress = remoteAddressText;
    clientAddress = SplitAddress(clientAddressText);
    stationIpValid = ParseIpv4(remoteAddress, stationIp);
    started = true;
    {
        // Deliveries for an earlier start are refused from now on.
        std::lock_guard<std::mutex> lock(mutex);
        ++session;
        stopping = true;
        failure = {};
    }
    taken.notify_all();
    if (!stationIpValid) {
        SetFailure(FailureKind::NotIpv4Address, "'" + remoteAddress + "'");
        Trace("ClientConnect not made: the station address '" + remoteAddress + "' is not an IPv4 address!");
        return false;
    }
    if (stationName.size() > MaxNameLength)
        Trace("Station name of " + std::to_string(stationName.size()) + " characters cut to " +
              std::to_string(MaxNameLength) + "!");
    return Queue(ClientConnect);
}

bool CRemoteLink::Send(const std::string& text)
{
    sendText = text;
    if (!started || !stationIpValid)
        return false;
    if (sendText.size() > MaxTextLength)
        Trace("Remote text of " + std::to_string(sendText.size()) + " characters cut to " +
              std::to_string(MaxTextLength) + "!");
    if (Queue(ClientSend)) {
        queueFullTraced = false;
        return true;
    }
    if (!queueFullTraced)
        Trace("Remote line not sent: " + std::to_string(MaxQueuedCalls) + " calls wait for the station!");
    queueFullTraced = true;
    return false;
}

void CRemoteLink::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++session;
        stopping = true;
    }
    // A delivery waiting for the window thread is given up: this may be the window thread.
    taken.notify_all();
    if (started && stationIpValid)
        Queue(ClientDisconnect);
    started = false;
}

bool CRemoteLink::Queue(uint16_t opnum)
{
    Job job;
    job.opnum = opnum;
    job.call.clientAddress = clientAddress;
    job.call.clientValue = clientValue;
    job.call.name = stationName.substr(0, MaxNameLength);
    if (opnum == ClientSend)
        job.call.text = sendText.substr(0, MaxTextLength);
    job.station = stationIp;
    job.stationText = remoteAddress;
    job.stationPort = stationPort;
    job.callbackPort = callbackPort;
    job.handOver = callbackHandOver;
    // The call thread starts with the first call: a link that is never used (the port is no station)
    // costs no thread.
    if (!caller.joinable())
        caller = std::thread([this] { Work(); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A station that takes connections and never answers would otherwise gather lines without end;
        // the link resends what needs an acknowledgement.
        if (opnum == ClientSend && jobs.size() >= MaxQueuedCalls)
            return false;
        job.session = session;
        jobs.push_back(std::move(job));
    }
    work.notify_one();
    return true;
}

bool CRemoteLink::IsIdle() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return jobs.empty() && !busy;
}

CRemoteLink::Failure CRemoteLink::LastFailure() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
}

void CRemoteLink::Work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Sockets left for the next link are closed once nobody has taken them in time.
            while (jobs.empty() && !closing && keptIn) {
                const auto due = keptIn->CloseExpired();
                if (due == CCallbackHandOver::Clock::time_point::max()) {
                    keptIn.reset();
                    break;
                }
                work.wait_until(lock, due);
            }
            work.wait(lock, [this] { return !jobs.empty() || closing; });
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
        }
        Run(job);
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = false;
        }
        workDone.notify_all();
    }
}

void CRemoteLink::Run(const Job& job)
{
    switch (job.opnum) {
    case ClientConnect:
        // A Start without a Stop: the old listener goes first, or its port would stay taken.
        StopCallbackServer();
        callsFailing = false;
        if (MakeCall(job))
            StartCallbackServer(job);
        break;
    case ClientDisconnect:
        MakeCall(job);
        if (job.handOver)
            ParkCallbackServer(job);
        else
            StopCallbackServer();
        break;
    default:
        MakeCall(job);
        break;
    }
}

bool CRemoteLink::MakeCall(const Job& job)
{
    CRpcClient client(StationInterface);
    client.timeoutMs = callTimeoutMs;
    client.wakeFd = wakeRead;
    if (client.Call(job.station, static_cast<uint16_t>(job.stationPort), job.opnum,
                    EncodeStationCall(job.opnum, job.call))) {
        callsFailing = false;
        ClearFailure({FailureKind::StationUnreachable, FailureKind::CallRefused});
        return true;
    }
    const std::string station = job.stationText + ":" + std::to_string(job.stationPort);
    SetFailure(client.refused ? FailureKind::CallRefused : FailureKind::StationUnreachable,
               std::string(OperationName(job.opnum)) + " to " + station + ": " + client.lastError);
    // The line reached nobody: whoever typed it is told why.
    if (job.opnum == ClientSend && client.refused)
        QueueRefusedLine(job.call.text,
                         client.lastFault != 0 ? FaultText(client.lastFault) : client.lastError);
    // Once per outage: a station that is away would otherwise fill the log at every step.
    if (!callsFailing)
        QueueTrace(std::string(OperationName(job.opnum)) + " to the remote station " + station +
                   " failed: " + client.lastError + "!");
    callsFailing = true;
    // A refusal is the station's answer to this call alone: the next line gets its own.
    if (client.refused)
        return false;
    // The lines queued behind a call that did not get through would fail as well, or reach the laser
    // late; the link resends what needs an acknowledgement.
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped = std::erase_if(jobs, [&](const Job& queued) {
            return queued.opnum == ClientSend && queued.session == job.session;
        });
    }
    if (dropped > 0)
        QueueTrace(std::to_string(dropped) + " remote line(s) waiting behind the failed call dropped!");
    return false;
}

void CRemoteLink::StartCallbackServer(const Job& job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Stopped or started again while ClientConnect was under way.
        if (job.session != session)
            return;
        stopping = false;
        deliveryWaiting = false;
        delivery.clear();
    }
    listenerStation = job.station;
    listenerStationText = job.stationText;
    callbackServer.allowedPeers = {job.station};
    // The other link's sockets, if it has just let the station go: the station's kept connection and
    // anything it sent meanwhile are served as they are.
    if (job.handOver) {
        if (auto parked = job.handOver->Take(static_cast<uint16_t>(job.callbackPort));
            parked && callbackServer.Resume(std::move(parked))) {
            listening = true;
            return;
        }
    }
    if (!callbackServer.Listen(static_cast<uint16_t>(job.callbackPort))) {
        // Without the listener every reply of the laser is lost; say why instead of only "not responding".
        std::string details = "port " + std::to_string(job.callbackPort) + ": " + callbackServer.lastError;
        const bool inUse = callbackServer.lastErrno == EADDRINUSE;
        if (callbackServer.lastErrno == EACCES && job.callbackPort < 1024)
            details += " (ports below 1024 need root or the capability CAP_NET_BIND_SERVICE: sudo setcap "
                       "cap_net_bind_service=+ep varno-control; or start with --callback-port N and give the "
                       "station the same port)";
        else if (inUse)
            details +=
                " (another program listens on it: end it, or start with --callback-port N and give the "
                "station the same port)";
        SetFailure(inUse ? FailureKind::CallbackPortInUse : FailureKind::CallbackPortNotAllowed, details);
        QueueTrace("Remote callback server cannot listen on " + details + "!");
        return;
    }
    // One thread waits for deliveries and runs them, so it keeps the normal priority: a delivery is
    // what the laser said, and the station waits for it.
    callbackServer.Start();
    listening = true;
}

void CRemoteLink::StopCallbackServer()
{
    // A delivery waiting for the window thread is given up first.
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    taken.notify_all();
    callbackServer.Stop();
    listening = false;
}

void CRemoteLink::ParkCallbackServer(const Job& job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    taken.notify_all();
    std::unique_ptr<CRpcServer::CParked> parked = callbackServer.Park();
    listening = false;
    if (!parked)
        return;
    job.handOver->Keep(std::move(parked));
    std::lock_guard<std::mutex> lock(mutex);
    keptIn = job.handOver;
}

uint32_t CRemoteLink::OnDeliverText(const CRpcServer::Call& call)
{
    // The server refuses other addresses as they connect; this holds should that ever change.
    if (call.peerAddress != listenerStation) {
        OnRefused(1, call.peerAddress);
        return StatusAccessDenied;
    }
    std::string text;
    if (!DecodeDeliverText(call.stub.data(), call.stub.size(), text))
        return StatusBadStubData;

    std::unique_lock<std::mutex> lock(mutex);
    if (stopping || mainWindow == nullptr)
        return StatusServerUnavailable;
    delivery = std::move(text);
    deliveryWaiting = true;
    lock.unlock();
    mainWindow->PostCommand(CommandId::RemoteText);
    lock.lock();
    // Deliveries are handled one at a time: the next is read only when the window has this one.
    taken.wait(lock, [this] { return !deliveryWaiting || stopping; });
    if (deliveryWaiting) {
        deliveryWaiting = false;
        delivery.clear();
        return StatusServerUnavailable;
    }
    return 0;
}

void CRemoteLink::OnRefused(int count, uint32_t peer)
{
    // Anyone who can reach the port could otherwise write the reason the operator is shown.
    QueueTrace(CallbackRefusal(count, peer, listenerStationText));
}

void CRemoteLink::SetFailure(FailureKind kind, const std::string& details)
{
    std::lock_guard<std::mutex> lock(mutex);
    failure.kind = kind;
    failure.text = FailureTitle(kind);
    if (!details.empty())
        failure.text += " (" + details + ")";
}

void CRemoteLink::ClearFailure(std::initializer_list<FailureKind> kinds)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (std::find(kinds.begin(), kinds.end(), failure.kind) != kinds.end())
        failure = {};
}

bool CRemoteLink::TakeDelivery(std::string& text)
{
    std::vector<std::string> lines;
    int dropped = 0;
    bool hasText = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.swap(traces);
        std::swap(dropped, droppedTraces);
        if (deliveryWaiting) {
            text = std::move(delivery);
            delivery.clear();
            deliveryWaiting = false;
            hasText = true;
        }
    }
    if (hasText)
        taken.notify_all();
    for (const std::string& line : lines)
        Trace(line);
    if (dropped > 0)
        Trace(std::to_string(dropped) + " further remote trace line(s) dropped!");
    return hasText;
}

void CRemoteLink::Trace(const std::string& text)
{
    if (logWindow != nullptr)
        logWindow->AddLine(text);
}

void CRemoteLink::QueueTrace(const std::string& text)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (traces.size() < MaxQueuedTraces) {
            first = traces.empty() && droppedTraces == 0;
            traces.push_back(text);
        } else {
            ++droppedTraces;
        }
    }
    NotifyWindow(first);
}

void CRemoteLink::QueueRefusedLine(const std::string& text, const std::string& reason)
{
    if (!keepRefusedLines)
        return;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (refusedLines.size() < MaxRefusedLines) {
            first = refusedLines.empty() && droppedRefusedLines == 0;
            refusedLines.push_back(RefusedLine{text, reason});
        } else {
            ++droppedRefusedLines;
        }
    }
    NotifyWindow(first);
}

void CRemoteLink::NotifyWindow(bool first)
{
    CNotifyTarget* window = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        window = mainWindow;
    }
    // One notification fetches everything queued until the window thread comes.
    if (first && window != nullptr)
        window->PostCommand(CommandId::RemoteText);
}

std::vector<CRemoteLink::RefusedLine> CRemoteLink::TakeRefusedLines(int& dropped)
{
    std::lock_guard<std::mutex> lock(mutex);
    dropped = droppedRefusedLines;
    droppedRefusedLines = 0;
    std::vector<RefusedLine> lines;
    lines.swap(refusedLines);
    return lines;
}
