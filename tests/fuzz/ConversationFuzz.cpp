// A whole connection with the fuzzer as the laser: the real laser session (link, scheduler, the
// eleven requests, the connection's course and the model), reached through a stand-in remote station
// so that no socket or device is involved. The input is the laser's byte stream; each 50 ms step
// delivers it up to the next carriage return (at most one read's worth), and a lone carriage return
// is a step in which nothing arrives. After the input the laser falls silent, so the lost-laser report
// and the reconnection run too; then the port is chosen again and the session closed, which must end
// within its 5 s whatever the laser said.
#include "FuzzSupport.h"

#include "laser/GeometryValues.h"
#include "laser/TimerEntry.h"
#include "session/LaserSession.h"

#include <string>

namespace {

// Enough silent steps after the input for a lost laser to be reported twice.
constexpr int SilentStepsAtEnd = 2 * CLaserLink::WaitSteps + 10;
// No request ever needs more waiting commands than this; more means a queue that grows with input.
constexpr int MaxRequestQueue = 64;
constexpr int CloseSteps = CLaserSession::CloseDeadlineMs / CLaserSession::StepMs + 1;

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

// The operator at work once the laser is connected, and the properties of what the model holds.
class CConversation : public CSessionObserver
{
public:
    CConversation()
    {
        session.SetRemoteTransport(&station);
        session.SetRemotePrompt(&prompt);
        session.AddObserver(this);
        session.OpenPort(CLaserSession::RemotePortName);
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
        // A fired timer is acknowledged by the operator; the port is chosen again, then closed.
        session.AcknowledgeTimerEvent();
        session.OpenPort(CLaserSession::RemotePortName);
        Step({});
        session.Close();
        for (int i = 0; i < CloseSteps && !session.IsClosed(); ++i)
            Step({});
        FUZZ_CHECK(session.IsClosed());
    }

    void OnSessionEvent(const CSessionEventInfo& event) override
    {
        if (event.kind == SessionEvent::Connected && !operatorActed) {
            // A level and the fixed beam, both waiting for their acknowledgement.
            operatorActed = true;
            session.SetLevel(50);
            FUZZ_CHECK(session.SetBeamMode(varno::BeamMode::Fixed));
        }
        if (event.kind == SessionEvent::TimerFired)
            FUZZ_CHECK(session.IsPausedByTimer());
    }

    void OnModelChanged(unsigned) override { CheckModel(); }

private:
    void Step(std::string_view received)
    {
        if (!received.empty())
            session.FeedReceived(std::string(received));
        // Like the fired timer's box being closed by the operator a little later.
        if (session.IsPausedByTimer() && ++pausedSteps % 20 == 0)
            session.AcknowledgeTimerEvent();
        session.Step();
        CheckBounds();
    }

    void CheckBounds()
    {
        const LinkTraffic link = session.Traffic();
        FUZZ_CHECK(link.repliesWaiting <= static_cast<int>(CLaserLink::MaxReplies));
        FUZZ_CHECK(link.commandsQueued <= static_cast<int>(CLaserLink::MaxCommands));
        FUZZ_CHECK(link.lineBegun.size() <= CLaserLink::MaxLineLength);
        FUZZ_CHECK(link.requestsTakingPart <= 10);
        FUZZ_CHECK(link.mostCommandsInOneRequest <= MaxRequestQueue);
        const long long due = session.NextDueMs();
        FUZZ_CHECK(due < 0 || due >= session.NowMs());
    }

    void CheckModel()
    {
        const CLaserModel& model = session.Model();
        if (model.hasLevel)
            FUZZ_CHECK(model.level >= -99 && model.level <= 999);
        for (const varno::WindowReply* reply : {&model.beamStop, &model.scanfail}) {
            FUZZ_CHECK(reply->count >= 0 && reply->count <= varno::WindowReply::PlaceCount);
            for (int place = 0; place < reply->count; ++place) {
                const int page = varno::EdgePageValue(reply->laser[place], varno::DoublePrecisionEdgeScale);
                FUZZ_CHECK(page >= varno::PageValueMin && page <= varno::PageValueMax);
            }
        }
        for (const int laser : {model.gains.x, model.gains.y}) {
            const int page = varno::GainPageValue(laser);
            FUZZ_CHECK(page >= varno::PageValueMin && page <= varno::PageValueMax);
        }
        for (const varno::TimerEntry& entry : model.timers)
            FUZZ_CHECK(varno::TimerCommand(entry, true).find('\r') == std::string::npos);
        FUZZ_CHECK(!model.clock.IsValid() ||
                   (model.clock.Year() >= CDateTime::FirstYear && model.clock.Year() <= CDateTime::LastYear));
    }

    StationStandIn station;
    AddressPrompt prompt;
    CLaserSession session;
    bool operatorActed = false;
    long pausedSteps = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CConversation conversation;
    conversation.Run(varno::fuzz::AsText(data, size));
    return 0;
}
