// varno-station: a remote station for VARNO Control, bridging its remote calls to a laser.

#include "Station.h"
#include "options/CommandLine.h"
#include "remote/RpcSocket.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// A type that a signal handler may write, volatile so that the loop in main reads it afresh each
// time.
volatile std::sig_atomic_t stopSignal = 0;

void OnSignal(int)
{
    // No more than a flag: Stop locks mutexes and joins threads, which a signal handler must not
    // do.
    stopSignal = 1;
}

// The defaults and limits are written out here (ports 1004 and 1005, 514 and 518 characters), so a
// change to CStation::Options or the constants in Station.h has to be repeated in this text.
const char* UsageText = R"(Usage: varno-station [options]

Serves the remote station interface for VARNO Control (DCE RPC over TCP): takes the command lines the
program sends (ClientSend) to a laser on a serial port or to a built-in simulated laser, and delivers
the laser's bytes back by calling the program (DeliverText) at the address the program gave when it
connected (ClientConnect), on the callback port.

Options:
  --port N            serve the station interface on TCP port N (default 1004; 0 picks a free port)
  --listen ADDRESS    take calls only on this IPv4 address of the machine, and call back from it:
                      127.0.0.1 for programs on this machine alone, or the address of the network
                      facing the program (default 0.0.0.0: every interface, so any network the
                      machine is on can reach the laser; callbacks leave from the address the system
                      routes them by)
  --allow ADDRESS     take calls only from this IPv4 address; repeat for more (default: from any
                      address that reaches the port, said at the start)
  --callback-port N   call the program back on TCP port N (default 1005)
  --allow-callback ADDRESS
                      a client may also ask to be called back at this IPv4 address (a second
                      interface of its machine); repeat for more (default: only at the address its
                      calls come from)
  --allow-takeover    let a new client replace the connected one at once (default: only when the
                      connected client's callback cannot be reached; a client that is quiet keeps
                      the laser)
  --laser LASER       "simulator" (default): a simulated laser of its own; or a serial device such
                      as /dev/ttyUSB0 (9600 baud, 8N1)
  --help              show this help and exit
  --version           show the version and exit

One client at a time: its ClientSend and ClientDisconnect calls are taken only from the address that
made its ClientConnect. A client is there while it calls, takes deliveries or its callback server
answers; only then is another refused. Texts are cut at 514 characters and client names at 518, as in
the program's call buffers. Every connect and take-over is logged, refusals once a second per address.

The first line on standard output names the port served once it is ready, the second who may call.
Trace lines go to standard error. SIGINT and SIGTERM end it. Ports below 1024 need root or the
capability CAP_NET_BIND_SERVICE, given to the program with
  sudo setcap cap_net_bind_service=+ep $(command -v varno-station)
(again after each update of the program); or use ports above 1023 on both sides.

Examples:
  varno-station --port 21004 --callback-port 21005
                      a simulated laser, for varno-control --port Remote --station-port 21004
                      --callback-port 21005 on this machine
  varno-station --port 21004 --callback-port 21005 --laser /dev/ttyUSB0 --listen 192.168.1.5
                --allow 192.168.1.20
                      the laser on /dev/ttyUSB0, for varno-control at 192.168.1.20 with the same ports
)";

// True marks an option that takes a value. A new entry also needs its branch in ApplyOption, which
// otherwise accepts it without effect.
constexpr varno::OptionSpec OptionTable[] = {
    {"--port", true},     {"--callback-port", true},  {"--laser", true},           {"--listen", true},
    {"--allow", true},    {"--allow-callback", true}, {"--allow-takeover", false}, {"--help", false},
    {"--version", false},
};

// One option onto the station's options; false with the reason.
bool ApplyOption(const varno::GivenOption& given, CStation::Options& options, std::string& error)
{
    const std::string_view name = given.Name();
    const std::string& value = given.value;
    uint32_t address = 0;
    // Port 0 is allowed here because the system can pick a port to listen on. The callback port
    // starts at 1, as a call needs a definite port to go to.
    if (name == "--port")
        return varno::ReadOptionNumber(given, 0, 65535, options.port, error, "a TCP port");
    if (name == "--callback-port")
        return varno::ReadOptionNumber(given, 1, 65535, options.callbackPort, error, "a TCP port");
    if (name == "--laser") {
        options.laser = value;
        if (value.empty())
            error = "--laser takes \"simulator\" or a serial device such as /dev/ttyUSB0";
        return !value.empty();
    }
    if (name == "--listen" || name == "--allow" || name == "--allow-callback") {
        // Parsed only to reject a bad address with a usage error; the number is discarded. The
        // options keep the text, which Start parses again and PolicyText prints.
        if (!varno::rpc::ParseIpv4(value, address)) {
            error = std::string(name) + " takes an IPv4 address such as 192.168.1.20, not '" + value + "'";
            return false;
        }
        // A repeated --listen replaces the earlier address, while --allow and --allow-callback add
        // to their lists.
        if (name == "--listen")
            options.listenAddress = value;
        else
            (name == "--allow" ? options.allow : options.allowCallback).push_back(value);
        return true;
    }
    if (name == "--allow-takeover")
        options.allowTakeover = true;
    // --help and --version also end up here; main acts on them once all options have been read.
    return true;
}

void TraceLine(const std::string& text)
{
    const std::time_t now = std::time(nullptr);
    // Filled by localtime_r, which uses this buffer instead of a static one shared between
    // threads; the station logs from several.
    std::tm local{};
    ::localtime_r(&now, &local);
    std::fprintf(stderr, "%02d:%02d:%02d %s\n", local.tm_hour, local.tm_min, local.tm_sec, text.c_str());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv)
{
    CStation::Options options;
    varno::CommandLine line;
    std::string error;
    // The program's own name is skipped. Exit status 2 stands for a bad command line, 1 for a
    // station that could not start, 0 for a normal end.
    bool ok =
        varno::ReadCommandLine(OptionTable, std::vector<std::string>(argv + 1, argv + argc), line, error);
    if (ok && !line.words.empty()) {
        error = "unexpected argument: " + line.words.front();
        ok = false;
    }
    // The test of ok ends the loop at the first bad option, so error keeps that option's reason.
    for (size_t i = 0; ok && i < line.options.size(); ++i)
        ok = ApplyOption(line.options[i], options, error);
    // Comes before --help, so a bad option next to it still gives the error and status 2.
    if (!ok) {
        std::fprintf(stderr, "varno-station: %s\nTry varno-station --help\n", error.c_str());
        return 2;
    }
    if (line.Has("--help")) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (line.Has("--version")) {
        std::printf("varno-station %s\n", VARNO_VERSION);
        return 0;
    }

    struct sigaction action
    {
    };
    // The braces above zero the structure, which leaves sa_flags without any special behaviour.
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Blocked before the station's threads start (they inherit it) and open only inside sigsuspend:
    // the signal always reaches the waiting main thread, never between its test and its wait.
    sigset_t blocked;
    // Receives the mask in force before the two signals are blocked; sigsuspend puts it back for
    // the length of each wait.
    sigset_t waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &waiting);

    CStation station;
    // Set before Start, because the station's threads read it and this assignment takes no lock.
    station.log = TraceLine;
    if (!station.Start(options)) {
        std::fprintf(stderr, "varno-station: %s\n", station.lastError.c_str());
        return 1;
    }
    // Prints the port really served, which differs from options.port when that is 0.
    std::printf("varno-station on port %u, calls back on port %d, laser %s, listening on %s\n%s\n",
                station.Port(), options.callbackPort, options.laser.c_str(), options.listenAddress.c_str(),
                CStation::PolicyText(options).c_str());
    // Standard output is buffered when it goes to a pipe or a file; without the flush, a program
    // waiting for this line would not see it.
    std::fflush(stdout);
    // sigsuspend returns after any handled signal, so the flag is tested again each time.
    while (stopSignal == 0)
        ::sigsuspend(&waiting);
    // Ends the threads before main returns; the destructor's own Stop then finds nothing left to
    // do.
    station.Stop();
    return 0;
}
