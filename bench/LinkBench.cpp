// Cost of one link step and of handing one reply line to the registered requests: the window runs
// these twenty times a second, so they must stay far below a millisecond.
#include "link/LaserLink.h"
#include "requests/BeamModeRequest.h"
#include "requests/BeamStopRequest.h"
#include "requests/ChecksumRequest.h"
#include "requests/DateTimeRequest.h"
#include "requests/ErrorRequest.h"
#include "requests/GainRequest.h"
#include "requests/NotifyTarget.h"
#include "requests/RemoteRequest.h"
#include "requests/RequestKinds.h"
#include "requests/RequestScheduler.h"
#include "requests/ScanfailRequest.h"
#include "requests/StatusRequest.h"
#include "requests/TimerRequest.h"
#include "requests/VersionRequest.h"

#include <benchmark/benchmark.h>

#include <array>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Swallows what the link writes, so the send path is measured without a device that fills up.
struct NullStation : CRemoteTransport
{
    bool Start(const std::string&, const std::string&, int, const std::string&) override { return true; }
    void Stop() override {}
    bool Send(const std::string& text) override
    {
        // Marks the text as used, so the compiler cannot drop the work of building it. Every send
        // reports success.
        benchmark::DoNotOptimize(text.data());
        return true;
    }
};

struct AlwaysConnect : CRemoteAddressPrompt
{
    // Accepts at once and leaves both strings as the caller passed them.
    bool AskAddresses(std::string&, std::string&) override { return true; }
};

struct NullTarget : CNotifyTarget
{
    void PostCommand(int id) override { benchmark::DoNotOptimize(id); }
    void SendCommand(int id) override { benchmark::DoNotOptimize(id); }
};

// A pseudo-terminal whose slave side the link opens, so an idle step costs a real read.
struct Pty
{
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the benchmark
        // process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        char name[128] = {};
        // The slave can be opened only after grantpt and unlockpt. If a step fails, the name stays
        // empty, and that is how a caller recognises the failure.
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
            ::ptsname_r(master, name, sizeof name) == 0)
            slave = name;
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    int master = -1;
    std::string slave;
};

void ServiceIdleOnPseudoTerminal(benchmark::State& state)
{
    // Declared before the link and so destroyed after it: the master stays open for as long as the
    // link exists.
    Pty pty;
    CLaserLink link;
    if (pty.slave.empty() || !link.Open(pty.slave)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        // Nothing is written to the master, so the step finds no input. Taking the replies each
        // time keeps them from piling up over the iterations.
        link.Service();
        std::string line;
        while (link.TakeReply(line)) // silence errors, one per 60 steps
            benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(ServiceIdleOnPseudoTerminal);

void ServiceSendingFramedLine(benchmark::State& state)
{
    NullStation station;
    AlwaysConnect prompt;
    CLaserLink link;
    // The link gets plain pointers to locals declared before it, which therefore outlive it.
    link.remote = &station;
    link.remotePrompt = &prompt;
    link.Open("Remote");
    link.checksumMode = true;
    for (auto _ : state) {
        link.QueueCommand("?VER RV1.1 MLV1.0", "", false, "");
        link.Service();
    }
}
BENCHMARK(ServiceSendingFramedLine);

void FeedSplitting256Bytes(benchmark::State& state)
{
    CLaserLink link;
    std::string chunk;
    while (chunk.size() < 256)
        chunk += "?STAT 3 1 0 1 1 52 1810 24 31 ACK\r";
    // A line has 34 characters, so the loop stops at eight lines, 272 bytes. The cut leaves seven
    // whole lines (238 bytes) and 18 characters of the eighth without its carriage return: each
    // chunk ends in mid-line and the next one continues it.
    chunk.resize(256);
    std::string line;
    for (auto _ : state) {
        link.Feed(chunk.data(), static_cast<int>(chunk.size()));
        while (link.TakeReply(line))
            benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(FeedSplitting256Bytes);

void DispatchReplyOverElevenRequests(benchmark::State& state)
{
    NullTarget target;
    CErrorRequest error;
    CRemoteRequest remote;
    CChecksumRequest checksum;
    CStatusRequest status;
    CBeamModeRequest beamMode;
    CDateTimeRequest dateTime;
    CVersionRequest version;
    CTimerRequest timer;
    CGainRequest gain;
    CBeamStopRequest beamStop;
    CScanfailRequest scanfail;
    CLaserRequest* all[] = {&remote, &error,    &version,  &status, &beamMode, &beamStop,
                            &gain,   &dateTime, &scanfail, &timer,  &checksum};
    std::array<CLaserRequest*, RequestKindCount> byKind{};
    for (CLaserRequest* request : all) {
        request->target = &target;
        byKind[static_cast<size_t>(request->kind)] = request;
    }
    // Every kind once, in the table's priority order, as both stages of a connection would have them.
    CRequestScheduler scheduler;
    RegisterStage(scheduler, RequestStage::Polling, byKind);
    scheduler.Register(&checksum);
    const std::string line = "?STAT 3 1 0 1 1 52 1810 24 31 ACK";
    for (auto _ : state)
        scheduler.DispatchReply(line);
    scheduler.Clear();
}
BENCHMARK(DispatchReplyOverElevenRequests);

} // namespace
