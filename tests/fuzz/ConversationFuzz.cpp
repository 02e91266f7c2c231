// A whole connection with the fuzzer as the laser: the main window's timers and reactions written out
// on the core (link, scheduler, the eleven requests, the readers the windows call), without a window.
// The input is the laser's byte stream; each 50 ms step delivers it up to the next carriage return
// (at most one read's worth), and a lone carriage return is a step in which nothing arrives. After
// the input the laser falls silent, so the lost-laser report and the reconnection run too.
#include "FuzzSupport.h"
#include "RequestSet.h"

#include "app/errors/DeviceErrorTable.h"
#include "app/errors/ErrorLines.h"
#include "clock/ClockText.h"
#include "clock/DateTime.h"
#include "clock/TimerEntry.h"
#include "clock/TimerReply.h"
#include "link/LaserLink.h"
#include "link/ProtocolText.h"
#include "pages/geometry/GeometryReply.h"
#include "pages/geometry/GeometryValues.h"
#include "pages/operation/LevelReply.h"
#include "pages/operation/StatusPageReply.h"
#include "requests/VersionValues.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>

namespace {

using varno::Contains;

constexpr int TimeCounterEnd = 1000;
constexpr int UnsupportedHardwareCode = 200;
// Enough silent steps after the input for a lost laser to be reported twice.
constexpr int SilentStepsAtEnd = 2 * CLaserLink::WaitSteps + 10;
// No request ever needs more waiting commands than this; more means a queue that grows with input.
constexpr int MaxRequestQueue = 64;

struct StationStandIn : CRemoteTransport
{
    bool Start(const std::string&, const std::string&, int, const std::string&) override { return true; }
    void Stop() override {}
    bool Send(const std::string&) override { return true; }
};

struct AddressPrompt : CRemoteAddressPrompt
{
    bool AskAddresses(std::string&, std::string&) override { return true; }
};

class CConversation;

// Stands for the window or page a request notifies; posted ids wait for the conversation's loop.
class CWindowStandIn : public CNotifyTarget
{
public:
    CWindowStandIn(CConversation& conversation, CLaserRequest& request)
        : conversation(conversation), request(request)
    {}
    void PostCommand(int id) override;
    void SendCommand(int id) override;

private:
    CConversation& conversation;
    CLaserRequest& request;
};

class CConversation
{
public:
    CConversation()
    {
        for (const CRequestSet::Wiring& wiring : requests.Wirings()) {
            windows.emplace_back(*this, *wiring.request);
            wiring.request->target = &windows.back();
        }
        link.remote = &station;
        link.remotePrompt = &prompt;
        Connect();
    }

    void Run(std::string_view laserBytes)
    {
        size_t position = 0;
        while (position < laserBytes.size()) {
            size_t end = position;
            while (end < laserBytes.size() && end - position < CLaserLink::ReadChunk) {
                if (laserBytes[end++] == '\r')
                    break;
            }
            const std::string_view chunk = laserBytes.substr(position, end - position);
            position = end;
            Step(chunk == "\r" ? std::string_view() : chunk);
        }
        for (int i = 0; i < SilentStepsAtEnd; ++i)
            Step({});
    }

    void Posted(CLaserRequest& request, int id) { posted.push_back({&request, id}); }

    void Handle(CLaserRequest& request, int id)
    {
        if (id == CommandId::TimerReset)
            return;
        if (&request == &requests.checksum)
            OnReceiveChecksum();
        else if (&request == &requests.remote)
            OnReceiveRemote();
        else if (&request == &requests.error)
            OnReceiveError();
        else if (&request == &requests.version)
            OnVersion();
        else if (&request == &requests.status)
            ShowStatusPage();
        else if (&request == &requests.beamMode)
            ShowBeamModePage();
        else if (&request == &requests.dateTime)
            ShowDateTime();
        else if (&request == &requests.beamStop || &request == &requests.scanfail)
            ShowWindowPage(static_cast<CGeometryRequest&>(request));
        else if (&request == &requests.gain)
            ShowProjectionPage();
        else if (&request == &requests.timer)
            ShowTimerPage();
    }

private:
    struct Notification
    {
        CLaserRequest* request;
        int id;
    };

    // One 50 ms step of the window: the link's step every time, the 100 ms timers every other time,
    // then the posted notifications.
    void Step(std::string_view received)
    {
        if (link.IsOpen() && !received.empty())
            link.Feed(received.data(), static_cast<int>(received.size()));
        timeCounter += timeStep;
        if (timeCounter > TimeCounterEnd)
            timeCounter = 0;
        link.Service(timeCounter);
        if (++stepCount % 2 == 0) {
            SendNextCommand();
            if (link.IsOpen())
                scheduler.Tick(timeCounter);
            DispatchNextReply();
        }
        while (!posted.empty()) {
            const Notification notification = posted.front();
            posted.pop_front();
            Handle(*notification.request, notification.id);
        }
        CheckBounds();
    }

    void CheckBounds()
    {
        FUZZ_CHECK(link.replyQueue.Count() <= static_cast<int>(CLaserLink::MaxReplies));
        FUZZ_CHECK(link.sendQueue.Count() <= static_cast<int>(CLaserLink::MaxCommands));
        FUZZ_CHECK(link.rxBuffer.size() <= CLaserLink::MaxLineLength);
        FUZZ_CHECK(scheduler.Count() <= 10);
        for (const CRequestSet::Wiring& wiring : requests.Wirings())
            FUZZ_CHECK(wiring.request->ownQueue.Count() <= MaxRequestQueue);
        FUZZ_CHECK(posted.size() < 1000);
    }

    // ---- the window's timers ----

    void SendNextCommand()
    {
        if (!link.IsOpen())
            return;
        std::string command, key, echo;
        bool acknowledge = false;
        if (scheduler.NextCommand(command, key, acknowledge, echo))
            link.QueueCommand(command, key, acknowledge, echo);
    }

    void DispatchNextReply()
    {
        std::string line;
        if (!link.TakeReply(line))
            return;
        FUZZ_CHECK(line.size() <= CLaserLink::MaxLineLength);
        // A reply is a C string to the requests: a NUL byte ends it there.
        line.resize(std::min(line.size(), line.find('\0')));
        if (!line.empty())
            scheduler.DispatchReply(line);
    }

    // ---- the connection's course ----

    void Connect()
    {
        if (link.IsOpen())
            return;
        link.checksumMode = false;
        if (!link.Open(CLaserLink::RemotePortName))
            return;
        remoteOffPending = false;
        requests.RegisterHandshake(scheduler);
        requests.checksum.SetActive(true);
        timeCounter = 0;
    }

    void StopPolling() { scheduler.Clear(); }

    void OnReceiveChecksum()
    {
        link.checksumMode = requests.checksum.checksumOn;
        if (!link.IsOpen())
            return;
        if (!remoteOffPending) {
            link.QueueCommand("/REMOTE+", "/REMOTE", true, "/REMOTE+");
        } else {
            // Remote mode left: the connection is closed and, here, made again.
            StopPolling();
            link.Close();
            Connect();
        }
    }

    void OnReceiveRemote()
    {
        if (remoteOffPending) {
            link.QueueCommand("!CHK-", "!CHK-", false, "");
            return;
        }
        StopPolling();
        requests.RegisterPolling(scheduler);
        timeCounter = 0;
        if (!connected) {
            // The operator at work: a level and the fixed beam, both waiting for their acknowledgement.
            requests.status.Submit("!RUN 50");
            requests.beamMode.Submit("!FIXED");
        }
        connected = true;
    }

    void LeaveRemote()
    {
        StopPolling();
        link.ResetQueues();
        connected = false;
        link.QueueCommand("/REMOTE-", "/REMOTE", false, "/REMOTE-");
        remoteOffPending = true;
        requests.RegisterHandshake(scheduler);
        requests.error.SetActive(false);
        requests.checksum.SetActive(false);
    }

    void OnReceiveError()
    {
        const std::string text = std::move(requests.error.errorText);
        requests.error.errorText.clear();
        if (text == CLaserLink::ConnectionError) {
            StopPolling();
            link.ResetQueues();
            link.CloseIfOpen();
            eoRequested = false;
            connected = false;
            Connect();
        } else if (Contains(text, "Error occured")) {
            const size_t arrow = text.find("->");
            ShowErrorText(arrow == std::string::npos ? std::string() : text.substr(arrow + 2));
            if (!eoRequested) {
                eoRequested = true;
                link.QueueCommand("/EO D", "/EO D", false, "/EO D");
            }
        } else if (const size_t at = text.find("?ERROR"); at != std::string::npos) {
            ShowErrorReply(text.substr(at));
        }
    }

    void OnVersion()
    {
        const CVersionValues& versions = CVersionValues::Shared();
        if (!versions.hardwareCode.empty() &&
            varno::ReadInt(versions.hardwareCode) >= UnsupportedHardwareCode)
            LeaveRemote();
    }

    // ---- what the windows read ----

    void ShowErrorReply(const std::string& text)
    {
        const varno::ErrorStatusReply reply = varno::ReadErrorStatusReply(text);
        FUZZ_CHECK(varno::ErrorBackgroundIndex(reply.warning, reply.noError) <= 2);
        incomingErrors.Update(text, false);
        currentErrors.Update(text, false);
        // The bar's next scroll pass.
        currentErrors.Reset();
        currentErrors.CopyFrom(incomingErrors);
        incomingErrors.Reset();
    }

    void ShowErrorText(const std::string& line)
    {
        if (!varno::IsErrorHistoryLine(line))
            return;
        historyErrors.Reset();
        historyErrors.Update(line, true);
        std::string count;
        varno::ReadErrorCount(line, count);
    }

    void ShowStatusPage()
    {
        const varno::StatusPageReply reply = varno::ReadStatusPageReply(requests.status.lastReply);
        FUZZ_CHECK(reply.relevant);
        FUZZ_CHECK(reply.level.level >= -99 && reply.level.level <= 999);
    }

    void ShowBeamModePage()
    {
        const std::string& reply = requests.beamMode.lastReply;
        FUZZ_CHECK(!reply.empty());
        (void)varno::ReadLevelReply(reply);
        (void)varno::ReadBeamModeReply(reply);
    }

    void ShowWindowPage(const CGeometryRequest& request)
    {
        const varno::WindowReply reply = varno::ReadWindowReply(request.lastReply, request.queryWord);
        FUZZ_CHECK(reply.count >= 0 && reply.count <= varno::WindowReply::PlaceCount);
        for (int place = 0; place < reply.count; ++place) {
            const int page = varno::EdgePageValue(reply.laser[place], varno::DoublePrecisionEdgeScale);
            FUZZ_CHECK(page >= varno::PageValueMin && page <= varno::PageValueMax);
        }
    }

    void ShowProjectionPage()
    {
        const varno::GainReply reply = varno::ReadGainReply(requests.gain.lastReply);
        for (const int laser : {reply.x, reply.y}) {
            const int page = varno::GainPageValue(laser);
            FUZZ_CHECK(page >= varno::PageValueMin && page <= varno::PageValueMax);
        }
    }

    // Synchronous: the seven answers follow each other and each overwrites the request's line.
    void ShowTimerPage()
    {
        const varno::TimerPageReply reply = varno::ReadTimerPageReply(requests.timer.lastReply);
        if (!reply.timer.NamesEntry())
            return;
        varno::TimerEntry& entry = timerEntries[static_cast<size_t>(reply.timer.index)];
        varno::StoreTimerReply(reply.timer, entry);
        FUZZ_CHECK(varno::TimerCommand(entry, true).find('\r') == std::string::npos);
    }

    void ShowDateTime()
    {
        const varno::ClockReply reply = varno::ReadClockReply(requests.dateTime.lastReply);
        CDateTime next = CDateTime::Invalid();
        if (reply.kind == varno::ClockReplyKind::Date)
            next = clock.WithDate(reply.year, reply.month, reply.day);
        else if (reply.kind == varno::ClockReplyKind::Time)
            next = clock.WithTime(reply.hour, reply.minute, reply.second);
        if (next.IsValid())
            clock = next;
        FUZZ_CHECK(clock.IsValid());
    }

    StationStandIn station;
    AddressPrompt prompt;
    CLaserLink link;
    CRequestSet requests;
    CRequestScheduler scheduler;
    std::deque<CWindowStandIn> windows;
    std::deque<Notification> posted;
    DeviceErrorTable incomingErrors{false};
    DeviceErrorTable currentErrors{true};
    DeviceErrorTable historyErrors{false};
    CDateTime clock = CDateTime::FromParts(2003, 9, 8, 23, 58, 59);
    std::array<varno::TimerEntry, varno::TimerEntry::Count> timerEntries;
    int timeCounter = 0;
    int timeStep = 100;
    long stepCount = 0;
    bool connected = false;
    bool remoteOffPending = false;
    bool eoRequested = false;
};

void CWindowStandIn::PostCommand(int id)
{
    conversation.Posted(request, id);
}

void CWindowStandIn::SendCommand(int id)
{
    conversation.Handle(request, id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVersionValues::Shared().Restore();
    CConversation conversation;
    conversation.Run(varno::fuzz::AsText(data, size));
    return 0;
}
