/*
 * Turns typed text into changes on a simulated laser. Bytes collect into a line, the line splits
 * into words at white space, and the first word picks the branch that parses the rest and sets a
 * field or calls a method on the laser. That happens inside the port's Control, so the laser's
 * thread cannot step in the middle of a command, and the answer goes out after the lock is
 * released. The parsers share one convention: text that does not fit gives false and leaves the
 * target as it was, so a refused command changes nothing.
 */
#include "SimulatorConsole.h"

#include "LaserSimulator.h"
#include "SimulatedLaserPort.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// Degrees Celsius within what a laser's sensors can tell.
bool ParseTemperature(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(text.c_str(), &end);
    // The range is tested as "not inside" because strtod also accepts "nan", which fails both
    // comparisons and would slip through a plain "below or above" test. In "22C" the parse stops
    // at the "C", so *end is not the terminator and the text is refused.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(number >= -50.0 && number <= 150.0))
        return false;
    value = number;
    return true;
}

} // namespace

// Base ten only, so "010" is ten. The value is written after all checks have passed, so a caller
// may preset a default, as "pieces" does with its gap.
bool ParseSimulatorInt(const std::string& text, long low, long high, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    // For a number too large strtol returns LONG_MAX, which could also be a real input; errno,
    // cleared just before, tells the two apart. With bounds 0 and 6, "6" passes while "7" and "6x"
    // do not.
    if (errno != 0 || end == text.c_str() || *end != '\0' || number < low || number > high)
        return false;
    value = number;
    return true;
}

namespace {

bool ParseSimulatorMask(const std::string& text, int& mask)
{
    // Four characters at most keep the mask within 16 bits and rule out overflow in strtol, so
    // errno is not needed here: "FFFF" gives 65535, "10000" is refused by its length.
    if (text.empty() || text.size() > 4)
        return false;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 16);
    // "-1" is short enough to get this far, so the sign needs its own test.
    if (*end != '\0' || number < 0)
        return false;
    mask = static_cast<int>(number);
    return true;
}

} // namespace

// "DI0003" or "DI" and "0003": a device error switch.
bool SetSimulatorDeviceError(CLaserSimulator& laser, const std::string& code, const std::string& maskText)
{
    const int device = CLaserSimulator::DeviceIndex(code);
    int mask = 0;
    if (device < 0 || !ParseSimulatorMask(maskText, mask))
        return false;
    // The new mask replaces the old one instead of adding to it: DI 0001 followed by DI 0002
    // leaves 2, and a mask of 0 clears the device.
    laser.deviceErrors[static_cast<size_t>(device)] = mask;
    return true;
}

// The match is exact and case-sensitive. The first word stands for true whatever it says, so the
// interlock passes "closed" before "open". Callers can hand in a laser field directly, since an
// unknown word does not touch it.
bool ParseSimulatorSwitch(const std::string& word, const char* on, const char* off, bool& value)
{
    if (word == on) {
        value = true;
        return true;
    }
    if (word == off) {
        value = false;
        return true;
    }
    return false;
}

namespace {

// Call it with the port's lock held, as RunCommand does: it reads many fields that the laser's
// thread may change. The line state is passed in because the port keeps it, not the laser.
std::string Describe(const CLaserSimulator& laser, bool lineOpen)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    laser.GetClock(year, month, day, hour, minute, second);
    char text[1024];
    // The arguments must stay in the order of the format. Masking with 0xFFFF holds each error at
    // four hexadecimal digits, and snprintf cuts the text at the buffer's end rather than overrun
    // it.
    std::snprintf(
        text, sizeof text,
        "mode %s, level %d%%, beam %s, key %s, interlock %s, power %.1f W\n"
        "checksum %s%s, remote %s, line %s, clock %04d/%02d/%02d %02d:%02d:%02d\n"
        "errors DI%04X TE%04X NL%04X HS%04X RT%04X, warning %s, error output %s\n"
        "firmware %s, hardware %s%s, silent %s, refuse %s, answered %lld (limit %d), delay %d ms,\n"
        "pieces %d/%d ms, crlf %s, noise %d ms",
        CLaserSimulator::ModeCode(laser.mode), laser.level, laser.beamFixed ? "FIXED" : "MODULATED",
        laser.keyOn ? "on" : "off", laser.interlockClosed ? "closed" : "open", laser.power,
        laser.checksumMode ? "on" : "off", laser.options.checksumSupported ? "" : " (unsupported)",
        laser.remoteMode ? "on" : "off", lineOpen ? "open" : "closed", year, month, day, hour, minute, second,
        laser.deviceErrors[0] & 0xFFFF, laser.deviceErrors[1] & 0xFFFF, laser.deviceErrors[2] & 0xFFFF,
        laser.deviceErrors[3] & 0xFFFF, laser.deviceErrors[4] & 0xFFFF, laser.warning ? "yes" : "no",
        laser.errorOutputEnabled ? "on" : "off", laser.options.firmwareVersion.c_str(),
        laser.options.hardwareCode.c_str(), laser.options.hardwareRevision.c_str(),
        laser.options.silent ? "yes" : "no", laser.options.refuseAll ? "yes" : "no", laser.linesAnswered,
        laser.options.answerLimit, laser.options.answerDelayMs, laser.options.pieceSize,
        laser.options.pieceGapMs, laser.options.crlf ? "yes" : "no", laser.options.noiseIntervalMs);
    return text;
}

} // namespace

CSimulatorConsole::CSimulatorConsole(CSimulatedLaserPort& port, std::string helpText)
    : port(port), helpText(std::move(helpText))
{}

bool CSimulatorConsole::Feed(const char* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const char byte = bytes[i];
        // The line end is tested before the length, so a line of exactly MaxCommandLine bytes
        // followed by a newline still runs.
        if (byte == '\n') {
            const bool run = !discarding;
            discarding = false;
            const std::string line = std::move(pendingLine);
            // A moved-from string has no guaranteed content; clearing it makes sure the next line
            // starts empty.
            pendingLine.clear();
            if (run && !RunCommand(line))
                return false;
        } else if (pendingLine.size() >= MaxCommandLine) {
            // From here bytes are skipped up to the next newline. Without the flag the tail of an
            // overlong line would run as a command of its own.
            discarding = true;
            pendingLine.clear();
        } else if (!discarding && byte != '\r') {
            pendingLine += byte;
        }
    }
    return true;
}

bool CSimulatorConsole::RunCommand(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    if (words.empty())
        return true;
    const std::string& command = words[0];
    // Missing words become empty strings, which the parsers refuse, so "delay" alone gets the "?"
    // answer without a count of words.
    const std::string argument = words.size() > 1 ? words[1] : std::string();
    const std::string third = words.size() > 2 ? words[2] : std::string();
    if (command == "quit" || command == "exit")
        return false;
    if (command == "help") {
        write(helpText);
        return true;
    }

    bool ok = true;
    std::string reply;
    // The lambda finishes before Control returns, which is why it may capture locals by reference.
    // It must not call Control again, as the mutex is not recursive; IsLineOpen only reads an
    // atomic.
    port.Control([&](CLaserSimulator& laser) {
        SimulatorOptions& options = laser.options;
        long number = 0;
        if (command == "status") {
            reply = Describe(laser, port.IsLineOpen());
        } else if (command == "key") {
            ok = ParseSimulatorSwitch(argument, "on", "off", laser.keyOn);
        } else if (command == "interlock") {
            ok = ParseSimulatorSwitch(argument, "closed", "open", laser.interlockClosed);
        } else if (command == "error") {
            // Six characters with no third word are the joined spelling: "DI0003" splits into "DI"
            // and "0003".
            ok = argument.size() == 6 && third.empty()
                     ? SetSimulatorDeviceError(laser, argument.substr(0, 2), argument.substr(2))
                     : SetSimulatorDeviceError(laser, argument, third);
        } else if (command == "warning") {
            ok = ParseSimulatorSwitch(argument, "on", "off", laser.warning);
        } else if (command == "clear") {
            laser.deviceErrors = {};
            laser.warning = false;
        } else if (command == "fire") {
            ok = ParseSimulatorInt(argument, 0, CLaserSimulator::TimerCount - 1, number);
            if (ok)
                laser.FireTimer(static_cast<int>(number));
        } else if (command == "silent") {
            ok = ParseSimulatorSwitch(argument, "on", "off", options.silent);
        } else if (command == "refuse") {
            ok = ParseSimulatorSwitch(argument, "on", "off", options.refuseAll);
        } else if (command == "refuseremote") {
            ok = ParseSimulatorSwitch(argument, "on", "off", options.refuseRemote);
        } else if (command == "stopafter") {
            // The limit is a total, so the count so far is added: with 5 lines answered,
            // "stopafter 3" stores 8.
            if (argument == "off")
                options.answerLimit = -1;
            else if ((ok = ParseSimulatorInt(argument, 0, 1000000, number)))
                options.answerLimit = static_cast<int>(laser.linesAnswered + number);
        } else if (command == "delay") {
            ok = ParseSimulatorInt(argument, 0, 60000, number);
            if (ok)
                options.answerDelayMs = static_cast<int>(number);
        } else if (command == "pieces") {
            if (argument == "off") {
                options.pieceSize = 0;
            } else {
                long gap = 20;
                ok = ParseSimulatorInt(argument, 1, 4096, number) &&
                     (third.empty() || ParseSimulatorInt(third, 0, 10000, gap));
                if (ok) {
                    options.pieceSize = static_cast<int>(number);
                    options.pieceGapMs = static_cast<int>(gap);
                }
            }
        } else if (command == "crlf") {
            ok = ParseSimulatorSwitch(argument, "on", "off", options.crlf);
        } else if (command == "noise") {
            if (argument == "off")
                options.noiseIntervalMs = 0;
            else if ((ok = ParseSimulatorInt(argument, 1, 3600000, number)))
                options.noiseIntervalMs = static_cast<int>(number);
        } else if (command == "checksum") {
            ok = ParseSimulatorSwitch(argument, "on", "off", laser.checksumMode);
        } else if (command == "chksupport") {
            ok = ParseSimulatorSwitch(argument, "on", "off", options.checksumSupported);
        } else if (command == "firmware") {
            ok = !argument.empty() && argument.size() <= 16;
            if (ok)
                options.firmwareVersion = argument;
        } else if (command == "hardware") {
            ok = ParseSimulatorInt(argument, 0, 999, number);
            if (ok) {
                char code[8];
                std::snprintf(code, sizeof code, "%03ld", number);
                options.hardwareCode = code;
            }
        } else if (command == "ambient") {
            ok = ParseTemperature(argument, options.ambientTemperature);
        } else if (command == "temperature") {
            // The word picks which field to write; an unknown part gives null, and the test below
            // stops before it is dereferenced.
            double* part = argument == "diode"      ? &laser.diodeTemperature
                           : argument == "heatsink" ? &laser.heatsinkTemperature
                           : argument == "nlo"      ? &laser.nloTemperature
                                                    : nullptr;
            ok = part != nullptr && ParseTemperature(third, *part);
        } else if (command == "restart") {
            laser.Restart();
        } else {
            ok = false;
        }
    });
    if (!ok)
        reply = "? " + line + " (type help for the commands)";
    else if (reply.empty())
        reply = "ok";
    write(reply + "\n");
    return true;
}
