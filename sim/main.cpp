// varno-lasersim: a simulated laser on a pseudo-terminal, for the control program or any serial terminal.

#include "LaserSimulator.h"
#include "SimulatedLaserPort.h"
#include "SimulatorConsole.h"
#include "options/CommandLine.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// The only data the signal handler shares with the main loop. The type makes the write
// indivisible, and volatile makes the loop read it afresh on each pass.
volatile std::sig_atomic_t stopSignal = 0;

// Sets a flag and nothing more: joining the thread, closing files and writing output are not
// allowed in a signal handler, so main does them once its loop has ended.
void OnSignal(int)
{
    stopSignal = 1;
}

// Serves both as the --help text and, from "Commands on standard input" onwards, as the console's
// help. main finds that heading by its exact words, so rewording it makes the console print the
// whole text. A closing parenthesis directly followed by a double quote would end the raw string
// early.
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
  ambient C              the room's temperature in degrees Celsius (default 22): the heat sink's
                         base, and where every part settles while the laser is off
  temperature diode|heatsink|nlo C
                         the part is at C degrees now; its controller draws it back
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
    // The file is borrowed; main opens and closes it. It is null when no log was asked for, and
    // main then does not connect the log to the port, so nothing is written through it.
    explicit CTrafficLog(std::FILE* output) : file(output) {}

    // Runs on the port's thread, which is its only caller, so the partial lines need no lock. The
    // port hands over at most eight bytes at a time, hence the collecting.
    void Add(bool fromLaser, const std::string& bytes)
    {
        // Each direction has its own partial line; with a shared one, a command and an answer that
        // overlap in time would be mixed together.
        std::string& partial = fromLaser ? fromLaserLine : toLaserLine;
        for (char byte : bytes) {
            partial += byte;
            // A carriage return ends the line and stays in it, to be shown as \r. When lines end
            // with CR and LF, the LF therefore opens the next logged line of that direction.
            if (byte == '\r' || partial.size() >= MaxLoggedLine) {
                Write(fromLaser, partial);
                partial.clear();
            }
        }
    }

private:
    void Write(bool fromLaser, const std::string& line)
    {
        // The time is taken when the line is complete, so it marks the last byte and not the
        // first.
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const long millis = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        std::string text;
        // The byte must be unsigned: where char is signed, 0xE9 would be negative, fall under
        // "below 32" and print as FFFFFFE9 instead of E9.
        for (unsigned char byte : line) {
            if (byte == '\r') {
                text += "\\r";
            } else if (byte == '\n') {
                // The backslash itself is escaped as \x5C, so a real backslash in the traffic
                // cannot be mistaken for the start of an escape.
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
        // Flushed line by line, so the log can be followed while the laser runs.
        std::fflush(file);
    }

    std::FILE* file;
    std::string toLaserLine;
    std::string fromLaserLine;
};

// What the options say about the program itself; settings of the laser go straight into the
// simulator.
struct ProgramOptions
{
    std::string link;
    std::string logFile;
    bool readStdin = true;
    bool help = false;
    bool version = false;
};

// The flag says whether the option takes a value. ApplyOption needs a branch for each name here:
// one without a branch would be accepted and do nothing.
constexpr varno::OptionSpec OptionTable[] = {
    {"--link", true},         {"--firmware", true},     {"--hardware", true}, {"--revision", true},
    {"--checksum-on", false}, {"--no-checksum", false}, {"--silent", false},  {"--refuse", false},
    {"--stop-after", true},   {"--delay", true},        {"--pieces", true},   {"--crlf", false},
    {"--noise", true},        {"--adjust", true},       {"--key-off", false}, {"--interlock-open", false},
    {"--error", true},        {"--warning", false},     {"--log", true},      {"--no-stdin", false},
    {"--help", false},        {"--version", false},
};

// One option onto the simulated laser or the program; false with the reason.
bool ApplyOption(const varno::GivenOption& given, CLaserSimulator& laser, ProgramOptions& program,
                 std::string& error)
{
    SimulatorOptions& options = laser.options;
    const std::string_view name = given.Name();
    const std::string& value = given.value;
    int number = 0;
    if (name == "--link") {
        program.link = value;
    } else if (name == "--firmware" || name == "--revision") {
        const size_t longest = name == "--firmware" ? 16 : 8;
        if (value.empty() || value.size() > longest) {
            error = std::string(name) + " takes 1 to " + std::to_string(longest) + " characters, not '" +
                    value + "'";
            return false;
        }
        (name == "--firmware" ? options.firmwareVersion : options.hardwareRevision) = value;
    } else if (name == "--hardware") {
        if (!varno::ReadOptionNumber(given, 0, 999, number, error, "a code"))
            return false;
        char code[8];
        // The code is kept as text with leading zeros, so 7 becomes "007". The range check above
        // keeps it at three digits, well within the buffer.
        std::snprintf(code, sizeof code, "%03d", number);
        options.hardwareCode = code;
    } else if (name == "--checksum-on") {
        laser.checksumMode = true;
    } else if (name == "--no-checksum") {
        options.checksumSupported = false;
    } else if (name == "--silent") {
        options.silent = true;
    } else if (name == "--refuse") {
        options.refuseAll = true;
    } else if (name == "--stop-after") {
        // Stored as it is given, as a total of answered lines; the console's "stopafter" instead
        // adds to the lines already answered.
        return varno::ReadOptionNumber(given, 0, 1000000, options.answerLimit, error, "a number of lines");
    } else if (name == "--delay") {
        return varno::ReadOptionNumber(given, 0, 60000, options.answerDelayMs, error, "milliseconds");
    } else if (name == "--pieces") {
        // Without a colon, find gives npos and substr(0, npos) is the whole value: "16" means
        // pieces of 16 bytes and the default gap of 20 ms, "16:5" means a gap of 5 ms.
        const size_t colon = value.find(':');
        long long size = 0;
        long long gap = 20;
        // The gap is parsed only when there is a colon. Both numbers are range-checked as long
        // long, so the casts to int below cannot lose anything.
        if (!varno::ReadWholeNumber(value.substr(0, colon), size) || size < 1 || size > 4096 ||
            (colon != std::string::npos &&
             (!varno::ReadWholeNumber(value.substr(colon + 1), gap) || gap < 0 || gap > 10000))) {
            error =
                "--pieces takes N[:MS], N from 1 to 4096 bytes and MS from 0 to 10000, not '" + value + "'";
            return false;
        }
        options.pieceSize = static_cast<int>(size);
        options.pieceGapMs = static_cast<int>(gap);
    } else if (name == "--crlf") {
        options.crlf = true;
    } else if (name == "--noise") {
        return varno::ReadOptionNumber(given, 1, 3600000, options.noiseIntervalMs, error, "milliseconds");
    } else if (name == "--adjust") {
        return varno::ReadOptionNumber(given, 0, 600000, options.adjustMs, error, "milliseconds");
    } else if (name == "--key-off") {
        laser.keyOn = false;
    } else if (name == "--interlock-open") {
        laser.interlockClosed = false;
    } else if (name == "--error") {
        // The length is tested first, so both substr calls are within the text. Repeating the
        // option for another device adds an error; for the same device the last mask wins.
        if (value.size() != 6 || !SetSimulatorDeviceError(laser, value.substr(0, 2), value.substr(2))) {
            error =
                "--error takes a device code (DI, TE, NL, HS or RT) and a hexadecimal mask, such as DI0003, "
                "not '" +
                value + "'";
            return false;
        }
    } else if (name == "--warning") {
        laser.warning = true;
    } else if (name == "--log") {
        program.logFile = value;
    } else if (name == "--no-stdin") {
        program.readStdin = false;
    } else if (name == "--help") {
        // Only noted here. main acts on it after all arguments have been read, so a bad option
        // next to --help still ends in an error.
        program.help = true;
    } else if (name == "--version") {
        program.version = true;
    }
    return true;
}

// Runs before the port starts, so the laser has its settings when the thread takes its first step.
// Control works without a thread: it locks, makes the change, and has no pipe to wake yet.
bool ParseArguments(int argc, char** argv, CSimulatedLaserPort& port, ProgramOptions& program)
{
    varno::CommandLine line;
    std::string error;
    bool ok =
        varno::ReadCommandLine(OptionTable, std::vector<std::string>(argv + 1, argv + argc), line, error);
    if (ok && !line.words.empty()) {
        error = "unexpected argument: " + line.words.front();
        ok = false;
    }
    port.Control([&](CLaserSimulator& laser) {
        // Stops at the first option that fails, so the error text is that option's. Options before
        // it stay applied, which does not matter because main then exits.
        for (size_t i = 0; ok && i < line.options.size(); ++i)
            ok = ApplyOption(line.options[i], laser, program, error);
    });
    if (!ok)
        std::fprintf(stderr, "varno-lasersim: %s\n", error.c_str());
    return ok;
}

// Replaces an existing symbolic link but leaves a regular file or directory alone, so a mistyped
// path cannot delete data.
bool MakeLink(const std::string& link, const std::string& target)
{
    struct stat info
    {
    };
    // lstat looks at the link itself. stat would follow it, and would fail on a link left over
    // from an earlier run whose device is gone, although the name is still taken.
    if (::lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "varno-lasersim: %s exists and is not a symbolic link\n", link.c_str());
            return false;
        }
        ::unlink(link.c_str());
    }
    // symlink does not overwrite, which is why the old link is removed first. If lstat failed for
    // another reason, such as a missing directory, this call fails too and reports it.
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "varno-lasersim: cannot create %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Removes the link only while it still points to this program's device; if another instance has
// replaced it in the meantime, it stays.
void RemoveLink(const std::string& link, const std::string& target)
{
    char buffer[4096];
    // readlink adds no terminator, so the returned length marks the end of the text. It gives -1
    // when the path is missing or is not a link, and nothing is removed.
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
        // Exit status 2 means wrong arguments; failures while setting up give 1.
        std::fputs("Try varno-lasersim --help\n", stderr);
        return 2;
    }
    if (program.help) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (program.version) {
        std::printf("varno-lasersim %s\n", ProgramVersion);
        return 0;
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
    // The log has to outlive the port's thread, which calls it through a captured reference. The
    // callback is set before Start because the thread reads it without a lock.
    CTrafficLog log(logFile);
    if (logFile != nullptr)
        port.traffic = [&log](bool fromLaser, const std::string& bytes) { log.Add(fromLaser, bytes); };

    struct sigaction action
    {
    };
    // No SA_RESTART is set, so a signal also interrupts a blocked read with EINTR and the loop
    // gets to see the flag.
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // When the reader of standard output goes away, writing then fails with an error instead of
    // killing the program before it has removed its link.
    std::signal(SIGPIPE, SIG_IGN);

    if (!port.Start()) {
        std::fprintf(stderr, "varno-lasersim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // A copy, because Stop clears the port's own path and RemoveLink needs it afterwards.
    const std::string device = port.SlavePath();
    if (!program.link.empty() && !MakeLink(program.link, device)) {
        port.Stop();
        return 1;
    }
    std::printf("%s\n", device.c_str());
    if (!program.link.empty())
        std::printf("link %s -> %s\n", program.link.c_str(), device.c_str());
    // Output to a pipe is buffered in full, so without this a script waiting for the device path
    // would wait on. The link already exists by now and can be used as soon as the path is read.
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
        // With no descriptors to watch, poll is just a 200 ms sleep. The timeout also bounds how
        // long a stop takes when the signal lands on the port's thread and does not interrupt this
        // call.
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
            // Input at its end counts as readable, so polling it further would return at once each
            // time and spin the loop.
            readStdin = false;
            continue;
        }
        if (!console.Feed(buffer, static_cast<size_t>(count)))
            break;
    }

    // The thread must be joined before the log file is closed, since it may still be writing
    // traffic to it.
    port.Stop();
    if (!program.link.empty())
        RemoveLink(program.link, device);
    // Standard error was not opened here, so it is left open.
    if (logFile != nullptr && logFile != stderr)
        std::fclose(logFile);
    return 0;
}
