// Every line the laser may send, handed by the scheduler to the eleven requests as the main window
// registers them, between ticks of the time counter, commands taken for the link and commands the
// pages submit. The input is a script (FuzzSupport.h): 'T' tick, 'N' take the next command, 'U' and
// 'B' submit the body to the status and beam mode requests, 'H' and 'P' register the handshake or the
// polling group anew, anything else is a received line. The pages submit only what their controls
// can send.
#include "FuzzSupport.h"
#include "RequestSet.h"

#include "laser/StatusCommands.h"
#include "link/LaserLink.h"
#include "link/ProtocolText.h"

#include <algorithm>
#include <string>

namespace {

using varno::Contains;

int CountOf(const CRecordingTarget& window, int id, bool sent)
{
    return static_cast<int>(std::count_if(window.deliveries.begin(), window.deliveries.end(),
                                          [&](const auto& d) { return d.id == id && d.sent == sent; }));
}

std::string WithoutCarriageReturn(std::string_view body)
{
    if (!body.empty() && body.back() == '\r')
        body.remove_suffix(1);
    return std::string(body);
}

class CRequestScript
{
public:
    CRequestScript()
    {
        requests.RegisterHandshake(scheduler);
        requests.checksum.SetActive(true);
    }

    void Run(std::string_view script)
    {
        varno::fuzz::CRecordReader records(script, CLaserLink::MaxLineLength);
        char operation = 0;
        std::string_view body;
        while (records.Next(operation, body)) {
            Apply(operation, body);
            CheckState();
        }
    }

private:
    void Apply(char operation, std::string_view body)
    {
        switch (operation) {
        case 'T': // the time counter runs 0 to 1000 in steps of 100; the requests act at 1000
            scheduler.Tick(body.size() <= 1 ? 1000 : static_cast<unsigned char>(body[0]) % 11 * 100);
            break;
        case 'N':
            TakeCommand();
            break;
        case 'U':
            SubmitStatusCommand(body);
            break;
        case 'B': // the beam mode page's two buttons
            requests.beamMode.Submit(body.size() % 2 == 0 ? "!MODUL" : "!FIXED");
            break;
        case 'H':
            scheduler.Clear();
            requests.RegisterHandshake(scheduler);
            requests.checksum.SetActive(true);
            break;
        case 'P':
            scheduler.Clear();
            requests.RegisterPolling(scheduler);
            break;
        default:
            Dispatch(WithoutCarriageReturn(std::string_view(body.data() - 1, body.size() + 1)));
            break;
        }
    }

    // What the status page sends: a lamp's mode command or a level from the slider (0 to 100).
    void SubmitStatusCommand(std::string_view body)
    {
        const int choice = body.empty() ? 0 : static_cast<unsigned char>(body[0]) % 5;
        const int position = body.size() < 2 ? 50 : static_cast<unsigned char>(body[1]) % 101;
        const std::string command =
            choice < 4 ? varno::ModeLampCommand(static_cast<varno::ModeLamp>(choice), position)
                       : varno::LevelCommand(position, true, requests.status.laserVersion);
        requests.status.Submit(command);
    }

    void TakeCommand()
    {
        std::string command, key, echo;
        bool acknowledge = false;
        if (!scheduler.NextCommand(command, key, acknowledge, echo))
            return;
        FUZZ_CHECK(!command.empty());
        // An acknowledged command without an echo would take any "ACK" as its answer.
        FUZZ_CHECK(!acknowledge || !echo.empty());
        FUZZ_CHECK(key.empty() || Contains(command, key));
    }

    void Dispatch(const std::string& line)
    {
        for (const CRequestSet::Wiring& wiring : requests.Wirings())
            wiring.window->deliveries.clear();
        scheduler.DispatchReply(line);
        if (line.empty())
            return;

        // Three independent tests, one notification each.
        const int errorTests =
            Contains(line, "?ERROR") + Contains(line, CLaserLink::ConnectionError) + Contains(line, "EO");
        FUZZ_CHECK(CountOf(requests.errorWindow, CommandId::ErrorText, false) == errorTests);
        FUZZ_CHECK(requests.errorWindow.Count() == errorTests);
        FUZZ_CHECK(requests.remoteWindow.Count() == (Contains(line, "REMOTE") ? 1 : 0));
        FUZZ_CHECK(requests.checksumWindow.Count() ==
                   CountOf(requests.checksumWindow, CommandId::ChecksumNegotiated, false));
        FUZZ_CHECK(requests.checksumWindow.Count() <= 1);
        FUZZ_CHECK(requests.versionWindow.Count() ==
                   CountOf(requests.versionWindow, CommandId::VersionUpdated, false));
        FUZZ_CHECK(requests.versionWindow.Count() <= 1);
        // A date and time answer in one line reaches the page twice; the timer page hears at once.
        FUZZ_CHECK(requests.dateTimePage.Count() <= 2);
        FUZZ_CHECK(requests.timerPage.Count() == CountOf(requests.timerPage, CommandId::NewReply, true));
        for (CRecordingTarget* page : {&requests.statusPage, &requests.beamModePage, &requests.timerPage,
                                       &requests.gainPage, &requests.beamStopPage, &requests.scanfailPage})
            FUZZ_CHECK(page->Count() <= 1);
        for (const CRequestSet::Wiring& wiring : requests.Wirings()) {
            if (wiring.window->CountOf(CommandId::NewReply) > 0)
                FUZZ_CHECK(wiring.request->lastReply == line);
        }
    }

    void CheckState() const
    {
        FUZZ_CHECK(scheduler.Count() <= 10);
        const CChecksumRequest& checksum = requests.checksum;
        FUZZ_CHECK(checksum.command == "?CHK" || checksum.command == "!CHK+");
        FUZZ_CHECK(checksum.echo == checksum.command);
        FUZZ_CHECK(requests.beamMode.retriesLeft >= 0 &&
                   requests.beamMode.retriesLeft <= CBeamModeRequest::InitialRetries);
        FUZZ_CHECK(requests.version.versionRetries >= 0 &&
                   requests.version.versionRetries <= CVersionRequest::InitialRetries);
        // The poll replaces a waiting poll instead of doubling it.
        int polls = 0;
        for (int i = 0; i < requests.status.ownQueue.Count(); ++i)
            polls += requests.status.ownQueue.At(i).command == "?STAT";
        FUZZ_CHECK(polls <= 1);
    }

    CRequestSet requests;
    CRequestScheduler scheduler;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CRequestScript script;
    script.Run(varno::fuzz::AsText(data, size));
    return 0;
}
