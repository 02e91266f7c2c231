// The simulated laser's command input: whatever a program (or a person at varno-lasersim) writes to
// it, between steps of its time. The input is a script (FuzzSupport.h): 'A' advances the laser's time
// by 50 ms per body byte, 'K' switches firmware variants, the key, the interlock and device errors
// from the body's first byte, 'R' is a power cycle, 'D' unplugs the line, 'X' fires a timer; anything
// else is bytes on the line. The laser must answer in printable lines, keep its state within the
// ranges its commands accept, and hold its output within its buffer.
#include "FuzzSupport.h"

#include "LaserSimulator.h"

#include <cmath>
#include <string>

namespace {

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

void CheckWindow(const CLaserSimulator::Window& window)
{
    for (const int edge : {window.left, window.right, window.lower, window.upper})
        FUZZ_CHECK(InRange(edge, 0, 255));
}

void CheckState(const CLaserSimulator& laser)
{
    FUZZ_CHECK(laser.PendingOutputSize() <= CLaserSimulator::MaxPendingOutput);
    FUZZ_CHECK(InRange(laser.level, 0, 100));
    for (const int gain : {laser.gainX, laser.gainY, laser.savedGainX, laser.savedGainY})
        FUZZ_CHECK(InRange(gain, -255, 255));
    for (const auto* window : {&laser.beamStop, &laser.scanFail, &laser.savedBeamStop, &laser.savedScanFail})
        CheckWindow(*window);
    for (const CLaserSimulator::Timer& timer : laser.timers) {
        FUZZ_CHECK(InRange(timer.hour, 0, 24) && InRange(timer.minute, 0, 59) &&
                   InRange(timer.second, 0, 59));
        FUZZ_CHECK(InRange(timer.day, 1, 31) && InRange(timer.month, 1, 12) && InRange(timer.year, 1, 9999));
        FUZZ_CHECK(timer.beam == 'M' || timer.beam == 'F');
        FUZZ_CHECK(timer.state == "OF" || timer.state == "SL" || timer.state.rfind("RN", 0) == 0);
    }
    for (const int mask : laser.deviceErrors)
        FUZZ_CHECK(InRange(mask, 0, 0xFFFF));
    for (const double value : {laser.power, laser.diodeCurrent, laser.diodeTemperature,
                               laser.heatsinkTemperature, laser.nloTemperature})
        FUZZ_CHECK(std::isfinite(value) && value >= 0.0 && value < 1000.0);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    laser.GetClock(year, month, day, hour, minute, second);
    // The clock is set within the years 1 to 9999 and may run on past the last of them.
    FUZZ_CHECK(year >= 1 && InRange(month, 1, 12) && InRange(day, 1, 31));
}

// Every answer and report is printable text ended by a carriage return (and a line feed if asked).
void CheckOutput(const std::string& output, bool crlf)
{
    size_t lineLength = 0;
    for (const char byte : output) {
        const unsigned char value = static_cast<unsigned char>(byte);
        if (byte == '\r' || (crlf && byte == '\n')) {
            lineLength = 0;
            continue;
        }
        FUZZ_CHECK(value >= 32 && value < 127);
        // The longest answer echoes a whole received line.
        FUZZ_CHECK(++lineLength <= CLaserSimulator::MaxLineLength + 16);
    }
}

void SwitchVariant(CLaserSimulator& laser, unsigned char bits)
{
    static const char* const versions[] = {"4.2", "4.1", "3.7", "5.0"};
    laser.options.firmwareVersion = versions[bits & 3];
    laser.options.checksumSupported = (bits & 4) == 0;
    laser.options.refuseAll = (bits & 8) != 0;
    laser.options.crlf = (bits & 16) != 0;
    laser.keyOn = (bits & 32) == 0;
    laser.interlockClosed = (bits & 64) == 0;
    laser.deviceErrors[bits % CLaserSimulator::DeviceCount] = (bits & 128) != 0 ? 0x0203 : 0;
    laser.warning = (bits & 1) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CLaserSimulator laser;
    varno::fuzz::CRecordReader records(varno::fuzz::AsText(data, size), CLaserSimulator::MaxLineLength + 16);
    char operation = 0;
    std::string_view body;
    while (records.Next(operation, body)) {
        switch (operation) {
        case 'A':
            laser.Advance(static_cast<int>(body.size()) * 50);
            break;
        case 'K':
            SwitchVariant(laser, body.empty() ? 0 : static_cast<unsigned char>(body[0]));
            break;
        case 'R':
            laser.Restart();
            break;
        case 'D':
            laser.DropLine();
            break;
        case 'X':
            laser.FireTimer(body.empty() ? 0
                                         : static_cast<unsigned char>(body[0]) % CLaserSimulator::TimerCount);
            break;
        default:
            laser.Feed(body.data() - 1, static_cast<int>(body.size() + 1));
            break;
        }
        CheckOutput(laser.TakeOutput(), laser.options.crlf);
        CheckState(laser);
    }
    return 0;
}
