// varno-lasersim: a simulated laser on a pseudo-terminal, for the control program or any serial terminal.

#include "LaserSimulator.h"
#include "SimulatedLaserPort.h"
#include "SimulatorConsole.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* ProgramVersion = VARNO_VERSION;
// A logged line that never ends is written out in pieces of this size.
constexpr size_t MaxLoggedLine = 1024;

volatile std::sig_atomic_t stopSignal = 0;

void OnSignal(int)
{
    stopSignal = 1;
}

const char* UsageText = R"(Usage: varno-lasersim [options]

Starts a simulated laser behind a pseudo-terminal and prints the device path (the slave side) as the
first line on standard output. Open that path with the control program (or any serial terminal, 9600
8N1, carriage return as line end) to talk to the laser: varno-lasersim --link /tmp/laser, then
varno-control --port /tmp/laser. The laser keeps its state while the line is closed and drops what it
would send meanwhile.

Options:
  --link PATH           keep a symbolic link PATH to the device (replaced if it is a link; removed at exit)
  --firmware VERSION    firmware version reported by "?VER" (default 4.2; above 4.1 knows "!LEV",
                        above 3.7 keeps dated timers)
  --hardware CODE       hardware code, three digits (default 100; 200 or more is an unsupported device)
  --revision REV        hardware revision (default 0503)
  --checksum-on         the laser already expects checksums
  --no-checksum         the laser has no checksum support
  --silent              answers nothing
  --refuse              refuses every command ("ERR")
  --stop-after N        stops answering after N answered lines
  --delay MS            every answer leaves MS milliseconds late
  --pieces N[:MS]       output leaves in pieces of N bytes, MS milliseconds apart (default 20)
  --crlf                lines end with carriage return and line feed
  --noise MS            a line of garbage bytes every MS milliseconds
  --adjust MS           time in ADJUSTING when leaving OFF (default 3000)
  --key-off             key switch off (the laser stays OFF)
  --interlock-open      interlock open (the laser stays OFF)
  --error DDXXXX        device error: code DI, TE, NL, HS or RT and a hexadecimal mask (repeatable)
  --warning             a warning is present
  --log FILE            log the traffic to FILE ("-" for standard error)
  --no-stdin            do not read commands from standard input
  --help                show this help and exit
  --version             show the version and exit

Commands on standard input (one per line) while running:
  status                 show mode, level, switches and faults
  key on|off             key switch
  interlock closed|open  interlock
  error DD XXXX          set device DD's error mask (hexadecimal; 0 clears it), e.g. error DI 0003
  warning on|off         warning flag
  clear                  clear all device errors and the warning
  fire N                 timer N (0 to 6) fires now
  silent on|off          answer nothing
  refuse on|off          refuse every command
  refuseremote on|off    refuse remote mode ("/REMOTE+ ERR")
  stopafter N|off        stop answering after N more answered lines
  delay MS               answer MS milliseconds late (0: at once)
  pieces N [MS]|off      split the output into pieces of N bytes
  crlf on|off            end lines with carriage return and line feed
  noise MS|off           a garbage line every MS milliseconds
  checksum on|off        the laser's checksum mode
  chksupport on|off      checksum support
  firmware VERSION       firmware version
  hardware CODE          hardware code
  restart                power cycle (checksum and remote mode off, start-up timer applied)
  help                   this list
  quit                   end the program

End of standard input ends the program when standard input is a terminal; otherwise (input from a
file or /dev/null) the laser keeps running until SIGINT or SIGTERM. Both signals end it cleanly.
)";

// Writes the traffic as lines, one per direction and laser line, with control bytes escaped.
class CTrafficLog
{
public:
    explicit CTrafficLog(std::FILE* output) : file(output) {}

    void Add(bool fromLaser, const std::string& bytes)
    {
        std::string& partial = fromLaser ? fromLaserLine : toLaserLine;
        for (char byte : bytes) {
            partial += byte;
            if (byte == '\r' || partial.size() >= MaxLoggedLine) {
                Write(fromLaser, partial);
                partial.clear();
            }
        }
    }

private:
    void Write(bool fromLaser, const std::string& line)
    {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const long millis = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        std::string text;
        for (unsigned char byte : line) {
            if (byte == '\r') {
                text += "\\r";
            } else if (byte == '\n') {
                text += "\\n";
            } else if (byte < 32 || byte >= 127 || byte == '\\') {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                text += escaped;
            } else {
                text += static_cast<char>(byte);
            }
        }
        std::fprintf(file, "%02d:%02d:%02d.%03ld %s %s\n", local.tm_hour, local.tm_min, local.tm_sec, millis,
                     fromLaser ? "laser>" : "pc>   ", text.c_str());
        std::fflush(file);
    }

    std::FILE* file;
    std::string toLaserLine;
    std::string fromLaserLine;
};

struct ProgramOptions
{
    std::string link;
    std::string logFile;
    bool readStdin = true;
};

bool ParseArguments(int argc, char** argv, CSimulatedLaserPort& port, ProgramOptions& program)
{
    enum
    {
        Link = 1000,
        Firmware,
        Hardware,
        Revision,
        ChecksumOn,
        NoChecksum,
        Silent,
        Refuse,
        StopAfter,
        Delay,
        Pieces,
        Crlf,
        Noise,
        Adjust,
        KeyOff,
        InterlockOpen,
        Error,
        Warning,
        Log,
        NoStdin,
        Help,
        Version
    };
    static const option longOptions[] = {
        {"link", required_argument, nullptr, Link},
        {"firmware", required_argument, nullptr, Firmware},
        {"hardware", required_argument, nullptr, Hardware},
        {"revision", required_argument, nullptr, Revision},
        {"checksum-on", no_argument, nullptr, ChecksumOn},
        {"no-checksum", no_argument, nullptr, NoChecksum},
        {"silent", no_argument, nullptr, Silent},
        {"refuse", no_argument, nullptr, Refuse},
        {"stop-after", required_argument, nullptr, StopAfter},
        {"delay", required_argument, nullptr, Delay},
        {"pieces", required_argument, nullptr, Pieces},
        {"crlf", no_argument, nullptr, Crlf},
        {"noise", required_argument, nullptr, Noise},
        {"adjust", required_argument, nullptr, Adjust},
        {"key-off", no_argument, nullptr, KeyOff},
        {"interlock-open", no_argument, nullptr, InterlockOpen},
        {"error", required_argument, nullptr, Error},
        {"warning", no_argument, nullptr, Warning},
        {"log", required_argument, nullptr, Log},
        {"no-stdin", no_argument, nullptr, NoStdin},
        {"help", no_argument, nullptr, Help},
        {"version", no_argument, nullptr, Version},
        {nullptr, 0, nullptr, 0},
    };
    bool ok = true;
    int choice = 0;
    while (ok && (choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        const std::string value = optarg != nullptr ? optarg : "";
        long number = 0;
        port.Control([&](CLaserSimulator& laser) {
            SimulatorOptions& options = laser.options;
            switch (choice) {
            case Link:
                program.link = value;
                break;
            case Firmware:
                ok = !value.empty() && value.size() <= 16;
                options.firmwareVersion = value;
                break;
            case Hardware:
                ok = ParseSimulatorInt(value, 0, 999, number);
                if (ok) {
                    char code[8];
                    std::snprintf(code, sizeof code, "%03ld", number);
                    options.hardwareCode = code;
                }
                break;
            case Revision:
                ok = !value.empty() && value.size() <= 8;
                options.hardwareRevision = value;
                break;
            case ChecksumOn:
                laser.checksumMode = true;
                break;
            case NoChecksum:
                options.checksumSupported = false;
                break;
            case Silent:
                options.silent = true;
                break;
            case Refuse:
                options.refuseAll = true;
                break;
            case StopAfter:
                ok = ParseSimulatorInt(value, 0, 1000000, number);
                options.answerLimit = static_cast<int>(number);
                break;
            case Delay:
                ok = ParseSimulatorInt(value, 0, 60000, number);
                options.answerDelayMs = static_cast<int>(number);
                break;
            case Pieces: {
                const size_t colon = value.find(':');
                long gap = 20;
                ok =
                    ParseSimulatorInt(value.substr(0, colon), 1, 4096, number) &&
                    (colon == std::string::npos || ParseSimulatorInt(value.substr(colon + 1), 0, 10000, gap));
                options.pieceSize = static_cast<int>(number);
                options.pieceGapMs = static_cast<int>(gap);
                break;
            }
            case Crlf:
                options.crlf = true;
                break;
            case Noise:
                ok = ParseSimulatorInt(value, 1, 3600000, number);
                options.noiseIntervalMs = static_cast<int>(number);
                break;
            case Adjust:
                ok = ParseSimulatorInt(value, 0, 600000, number);
                options.adjustMs = static_cast<int>(number);
                break;
            case KeyOff:
                laser.keyOn = false;
                break;
            case InterlockOpen:
                laser.interlockClosed = false;
                break;
            case Error:
                ok = value.size() == 6 && SetSimulatorDeviceError(laser, value.substr(0, 2), value.substr(2));
                break;
            case Warning:
                laser.warning = true;
                break;
            case Log:
                program.logFile = value;
                break;
            case NoStdin:
                program.readStdin = false;
                break;
            case Help:
                std::fputs(UsageText, stdout);
                std::exit(0);
            case Version:
                std::printf("varno-lasersim %s\n", ProgramVersion);
                std::exit(0);
            default:
                ok = false;
                break;
            }
        });
        if (!ok && choice != '?')
            std::fprintf(stderr, "varno-lasersim: bad value for an option: %s\n", value.c_str());
    }
    if (ok && optind < argc) {
        std::fprintf(stderr, "varno-lasersim: unexpected argument: %s\n", argv[optind]);
        ok = false;
    }
    return ok;
}

bool MakeLink(const std::string& link, const std::string& target)
{
    struct stat info
    {
    };
    if (::lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "varno-lasersim: %s exists and is not a symbolic link\n", link.c_str());
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "varno-lasersim: cannot create %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link, const std::string& target)
{
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length > 0 && std::string(buffer, static_cast<size_t>(length)) == target)
        ::unlink(link.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    CSimulatedLaserPort port;
    ProgramOptions program;
    if (!ParseArguments(argc, argv, port, program)) {
        std::fputs("Try varno-lasersim --help\n", stderr);
        return 2;
    }

    std::FILE* logFile = nullptr;
    if (program.logFile == "-") {
        logFile = stderr;
    } else if (!program.logFile.empty()) {
        logFile = std::fopen(program.logFile.c_str(), "a");
        if (logFile == nullptr) {
            std::fprintf(stderr, "varno-lasersim: cannot open %s: %s\n", program.logFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    CTrafficLog log(logFile);
    if (logFile != nullptr)
        port.traffic = [&log](bool fromLaser, const std::string& bytes) { log.Add(fromLaser, bytes); };

    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!port.Start()) {
        std::fprintf(stderr, "varno-lasersim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string device = port.SlavePath();
    if (!program.link.empty() && !MakeLink(program.link, device)) {
        port.Stop();
        return 1;
    }
    std::printf("%s\n", device.c_str());
    if (!program.link.empty())
        std::printf("link %s -> %s\n", program.link.c_str(), device.c_str());
    std::fflush(stdout);

    const bool stdinIsTerminal = ::isatty(STDIN_FILENO) != 0;
    bool readStdin = program.readStdin;
    const char* commands = std::strstr(UsageText, "Commands on standard input");
    CSimulatorConsole console(port, commands != nullptr ? commands : UsageText);
    console.write = [](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    };
    while (stopSignal == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, readStdin ? 1 : 0, 200);
        if (ready <= 0 || !readStdin)
            continue;
        char buffer[512];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0) {
            // A terminal's end of input means the operator is done; a file or /dev/null just ran out.
            if (stdinIsTerminal)
                break;
            readStdin = false;
            continue;
        }
        if (!console.Feed(buffer, static_cast<size_t>(count)))
            break;
    }

    port.Stop();
    if (!program.link.empty())
        RemoveLink(program.link, device);
    if (logFile != nullptr && logFile != stderr)
        std::fclose(logFile);
    return 0;
}
