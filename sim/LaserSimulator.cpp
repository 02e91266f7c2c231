/*
 * Plays the laser at the far end of a serial line: it takes received bytes, answers complete lines
 * and holds the output back until simulated time releases it. Feed gathers lines, HandleLine
 * checks them and looks the first word up in Commands, and the handler replies through Answer or
 * Refuse, which both end in Send. Advance moves time in steps that update mode, measured values,
 * hour counters, timers and unasked reports, which share the one output queue. Output falls due by
 * nowMs, so a caller alternates Feed, Advance and TakeOutput.
 */
#include "LaserSimulator.h"

#include "link/LaserLink.h"
#include "link/ProtocolText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

constexpr long long MsPerDay = 86400000LL;
// A refused unknown word is echoed only this far; enough to recognise it in a log.
constexpr size_t MaxEchoedWord = 32;

// vsnprintf returns the length the whole text would have, which can exceed the buffer, so the copy
// is capped at 511 characters and longer text is cut. An error or an empty result gives an empty
// string.
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length <= 0)
        return {};
    return std::string(buffer, std::min(static_cast<size_t>(length), sizeof buffer - 1));
}

// C++ division cuts toward zero, which does not suit a clock before 1970: -1 / 1000 gives 0 there
// and -1 here. With a positive divisor, the remainder taken from this quotient is therefore never
// negative.
long long FloorDiv(long long value, long long divisor)
{
    long long quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long year, int month, int day)
{
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year. 1970-01-01 becomes year 1969, that is era 4, year 369 and day
    // 306 of it; the sum 584388 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    const long long era = FloorDiv(year, 400);
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Inverse of DaysFromCivil, with the same years that begin in March. Day 0 becomes 719468: era 4,
// day 135080 of it, year 369, day 306 and month index 10, which is 1 January, so the year goes up
// by one to 1970.
void CivilFromDays(long long days, int& year, int& month, int& day)
{
    days += 719468;
    const long long era = FloorDiv(days, 146097);
    const long long dayOfEra = days - era * 146097;
    // The quotients take out the leap days before the division by 365. Day 1460 of an era is a 29
    // February: (1460 - 1) / 365 gives year 3, where 1460 / 365 would already give 4.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Range checks on the single numbers would let 31 April or 29 February 2023 through. 1900 has no
// leap day, 2000 has one.
bool IsValidDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= length;
}

// The blank-separated words of a parameter text; runs of blanks count as one separator.
std::vector<std::string_view> SplitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && text[position] == ' ')
            ++position;
        const size_t start = position;
        while (position < text.size() && text[position] != ' ')
            ++position;
        if (position > start)
            words.push_back(text.substr(start, position - start));
    }
    return words;
}

// A whole word that is a decimal number within [low, high]; malformed or out of range gives false.
// Stricter than the program's lenient reading on purpose: the laser refuses what it cannot use.
bool ParseNumber(std::string_view word, int low, int high, int& value)
{
    size_t position = 0;
    bool negative = false;
    if (position < word.size() && (word[position] == '+' || word[position] == '-')) {
        negative = word[position] == '-';
        ++position;
    }
    // At most six digits may follow the sign, leading zeros included, so the sum below cannot
    // overflow; a lone sign is refused. The caller's value is written only on success.
    if (position >= word.size() || word.size() - position > 6)
        return false;
    long number = 0;
    for (; position < word.size(); ++position) {
        if (word[position] < '0' || word[position] > '9')
            return false;
        number = number * 10 + (word[position] - '0');
    }
    if (negative)
        number = -number;
    if (number < low || number > high)
        return false;
    value = static_cast<int>(number);
    return true;
}

// The parameters as exactly one number within [low, high].
bool ParseSingle(std::string_view parameters, int low, int high, int& value)
{
    const auto words = SplitWords(parameters);
    return words.size() == 1 && ParseNumber(words[0], low, high, value);
}

// What the laser echoes of a line: printable characters only, so an answer never carries a control
// byte or a carriage return of its own.
std::string Printable(std::string_view text, size_t limit)
{
    std::string result;
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        result += (byte >= 32 && byte < 127) ? static_cast<char>(byte) : '?';
    }
    return result;
}

// Moves value toward target by the share an exponential settling covers in this time: with a
// constant of 400 ms, 250 ms close about 46 % of the gap. For a fixed target several short steps
// end where one long step would, so the step size does not bend the curve.
double Approach(double value, double target, int milliseconds, double timeConstantMs)
{
    return value + (target - value) * (1.0 - std::exp(-milliseconds / timeConstantMs));
}

} // namespace

// A code's position is its device's index in deviceErrors, and error lines list the devices in
// this order.
const std::array<const char*, CLaserSimulator::DeviceCount> CLaserSimulator::DeviceCodes = {"DI", "TE", "NL",
                                                                                            "HS", "RT"};

// HandleLine compares the whole first word, so the order of rows does not matter while the words
// differ. The last column means whatever its handler makes of it: for OnWindowEdge, 0 to 3 are
// edges of beamStop and 4 to 7 those of scanFail. Note that !SLEEP asks for Standby and !STBY for
// Test.
const CLaserSimulator::CommandRow CLaserSimulator::Commands[] = {
    {"?CHK", &CLaserSimulator::OnCheckQuery, 0},
    {"!CHK+", &CLaserSimulator::OnCheckSet, 1},
    {"!CHK-", &CLaserSimulator::OnCheckSet, 0},
    {"/REMOTE+", &CLaserSimulator::OnRemote, 1},
    {"/REMOTE-", &CLaserSimulator::OnRemote, 0},
    {"?VER", &CLaserSimulator::OnVersion, 0},
    {"?STAT", &CLaserSimulator::OnStatus, 0},
    {"?WORK", &CLaserSimulator::OnWork, 0},
    {"?LEV", &CLaserSimulator::OnLevelQuery, 0},
    {"!OFF", &CLaserSimulator::OnMode, static_cast<int>(Mode::Off)},
    {"!SLEEP", &CLaserSimulator::OnMode, static_cast<int>(Mode::Standby)},
    {"!STBY", &CLaserSimulator::OnMode, static_cast<int>(Mode::Test)},
    {"!RUN", &CLaserSimulator::OnRun, 0},
    {"!LEV", &CLaserSimulator::OnLevel, 0},
    {"!MODUL", &CLaserSimulator::OnBeam, 0},
    {"!FIXED", &CLaserSimulator::OnBeam, 1},
    {"?BL", &CLaserSimulator::OnWindowQuery, 0},
    {"!BLL", &CLaserSimulator::OnWindowEdge, 0},
    {"!BLR", &CLaserSimulator::OnWindowEdge, 1},
    {"!BLO", &CLaserSimulator::OnWindowEdge, 2},
    {"!BLU", &CLaserSimulator::OnWindowEdge, 3},
    {"!BLS", &CLaserSimulator::OnWindowSave, 0},
    {"?WD", &CLaserSimulator::OnWindowQuery, 1},
    {"!WDL", &CLaserSimulator::OnWindowEdge, 4},
    {"!WDR", &CLaserSimulator::OnWindowEdge, 5},
    {"!WDO", &CLaserSimulator::OnWindowEdge, 6},
    {"!WDU", &CLaserSimulator::OnWindowEdge, 7},
    {"!WDS", &CLaserSimulator::OnWindowSave, 1},
    {"?GAIN", &CLaserSimulator::OnGainQuery, 0},
    {"!GAINX", &CLaserSimulator::OnGain, 0},
    {"!GAINY", &CLaserSimulator::OnGain, 1},
    {"!GAINS", &CLaserSimulator::OnGainSave, 0},
    {"DATE", &CLaserSimulator::OnDateQuery, 0},
    {"TIME", &CLaserSimulator::OnTimeQuery, 0},
    {"/DATE", &CLaserSimulator::OnDateSet, 0},
    {"/TIME", &CLaserSimulator::OnTimeSet, 0},
    {"?TIMR", &CLaserSimulator::OnTimerQuery, 0},
    {"/TIMR", &CLaserSimulator::OnTimerSet, 0},
    {"?ERROR", &CLaserSimulator::OnErrorQuery, 0},
    {"/EO", &CLaserSimulator::OnErrorOutput, 0},
};

// ---- line handling ----

void CLaserSimulator::Feed(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return;
    for (int i = 0; i < length; ++i) {
        const char byte = bytes[i];
        if (options.silent)
            continue;
        // An empty line is neither answered nor counted. An overlong one gets a single ERR here,
        // at its end.
        if (byte == '\r') {
            if (discardingLine) {
                discardingLine = false;
                ++linesReceived;
                if (!IsMute())
                    Answer("ERR");
            } else if (!rxLine.empty()) {
                std::string line;
                line.swap(rxLine);
                ++linesReceived;
                HandleLine(line);
            }
            continue;
        }
        // A line feed right after a carriage return is the rest of a terminal's line end. Inside a
        // line it stays: it may be a checksum byte.
        if (byte == '\n' && rxLine.empty() && !discardingLine)
            continue;
        if (discardingLine)
            continue;
        // A line of exactly MaxLineLength bytes is still accepted. One byte more gives up the
        // whole line, and the rest up to the carriage return is skipped, so its tail is not taken
        // for a command.
        if (rxLine.size() >= MaxLineLength) {
            discardingLine = true;
            rxLine.clear();
            continue;
        }
        rxLine += byte;
    }
}

// A negative answerLimit means no limit. With a limit of 3 the third answer still goes out,
// because Answer counts after sending; from then on lines are neither handled nor sent, while Step
// keeps time, values and timers going.
bool CLaserSimulator::IsMute() const
{
    return options.silent || (options.answerLimit >= 0 && linesAnswered >= options.answerLimit);
}

// Runs one line, given without its carriage return. In checksum mode the suffix is verified and
// cut off first, so handlers see the same text in either mode. The parameters point into the local
// text and are valid only during the handler's call.
void CLaserSimulator::HandleLine(const std::string& raw)
{
    if (IsMute())
        return;
    std::string text = raw;
    if (checksumMode) {
        // The suffix is a blank and one byte; recomputing the frame also accepts 14 standing for 13.
        const size_t size = raw.size();
        if (size < 3 || raw[size - 2] != ' ' || CLaserLink::AddChecksum(raw.substr(0, size - 2)) != raw) {
            Answer("ERR");
            return;
        }
        text = raw.substr(0, size - 2);
    }
    const size_t blank = text.find(' ');
    const std::string word = text.substr(0, blank);
    const std::string_view parameters =
        blank == std::string::npos ? std::string_view() : std::string_view(text).substr(blank + 1);
    for (const CommandRow& row : Commands) {
        if (word != row.word)
            continue;
        if (options.refuseAll) {
            // The status refusal is the form the status page resets its values on.
            if (word == "?STAT")
                Answer("?STAT ERROR");
            else
                Refuse(text);
            return;
        }
        // The key, the interlock or an error may have changed since the last Step, so the mode is
        // brought up to date before a handler reads or changes it.
        UpdateMode();
        (this->*row.handler)(text, parameters, row.arg);
        return;
    }
    Refuse(Printable(word, MaxEchoedWord));
}

// The count also rises when Send drops the line for a full queue, so answerLimit is about lines
// answered, not lines delivered.
void CLaserSimulator::Answer(const std::string& line)
{
    Send(line, true);
    ++linesAnswered;
}

void CLaserSimulator::Refuse(const std::string& text)
{
    Answer(Printable(text, MaxLineLength) + " ERR");
}

// Queues a line with its line end, cut into pieces that each have a release time. With
// answerDelayMs 50, pieceSize 4 and pieceGapMs 10, "!OFF ACK" and its carriage return, 9 bytes
// sent at 1000 ms, fall due as 4, 4 and 1 bytes at 1050, 1060 and 1070 ms. Unasked lines have no
// delay of their own.
void CLaserSimulator::Send(const std::string& line, bool isAnswer)
{
    if (IsMute())
        return;
    std::string bytes = line + (options.crlf ? "\r\n" : "\r");
    // A line that does not fit is dropped whole: the queue stays bounded when nobody takes the
    // output, and no half line is sent.
    if (pendingBytes + bytes.size() > MaxPendingOutput)
        return;
    ++linesSent;
    long long release = nowMs + (isAnswer ? std::max(0, options.answerDelayMs) : 0);
    // Nothing may fall due before what is already queued. An unasked line sent during a delayed
    // answer waits for it instead of landing in its middle, and TakeOutput can stop at the first
    // piece that is not yet due.
    release = std::max(release, lastReleaseMs);
    const size_t piece = options.pieceSize > 0 ? static_cast<size_t>(options.pieceSize) : bytes.size();
    for (size_t start = 0; start < bytes.size(); start += piece) {
        if (start > 0)
            release += std::max(0, options.pieceGapMs);
        pending.push_back({release, bytes.substr(start, piece)});
    }
    pendingBytes += bytes.size();
    lastReleaseMs = release;
}

std::string CLaserSimulator::TakeOutput()
{
    std::string result;
    while (!pending.empty() && pending.front().releaseMs <= nowMs) {
        result += pending.front().bytes;
        pendingBytes -= pending.front().bytes.size();
        pending.pop_front();
    }
    return result;
}

// Forgets the half-received line and all unsent output. checksumMode and remoteMode stay as they
// are; Restart clears those. Without the reset of lastReleaseMs the delays of the discarded output
// would still hold back the next line.
void CLaserSimulator::DropLine()
{
    rxLine.clear();
    discardingLine = false;
    pending.clear();
    pendingBytes = 0;
    lastReleaseMs = nowMs;
}

// ---- time ----

void CLaserSimulator::Advance(int milliseconds)
{
    // Small steps keep the measured values smooth and let at most one second pass per step.
    constexpr int MaxStepMs = 250;
    // The loop runs at least once, so Advance(0) still updates the mode and can send a due report.
    // 600 ms become steps of 250, 250 and 100.
    int left = std::max(0, milliseconds);
    do {
        const int step = std::min(left, MaxStepMs);
        Step(step);
        left -= step;
    } while (left > 0);
}

// nowMs only runs forward and times output, reports and noise; clockMs is the laser's date and
// time, which commands can set. Since fromClock is read at the start of the step, after any such
// change, setting the clock from 11:59 to 12:01 does not fire a timer for 12:00.
void CLaserSimulator::Step(int milliseconds)
{
    const long long fromClock = clockMs;
    nowMs += milliseconds;
    clockMs += milliseconds;
    if (mode == Mode::Adjusting) {
        adjustLeftMs -= milliseconds;
        if (adjustLeftMs <= 0)
            mode = adjustTarget;
    }
    // This comes after the end of an adjustment, so that an error, the key or the interlock still
    // overrides adjustTarget, and before the values and counters, which depend on the mode.
    UpdateMode();
    MoveValues(milliseconds);
    CountHours(milliseconds);
    CheckTimers(fromClock, clockMs);
    if (IsMute())
        return;
    if (remoteMode)
        ReportErrors();
    if (options.noiseIntervalMs > 0 && nowMs >= nextNoiseMs) {
        SendNoise();
        nextNoiseMs = nowMs + options.noiseIntervalMs;
    }
}

// Device errors come first and force Error. Once they are gone the laser is Off and does not
// return to its earlier mode; it takes a new command or timer to start it. The same holds for the
// key and the interlock: closing the circuit again switches nothing on.
void CLaserSimulator::UpdateMode()
{
    if (HasDeviceErrors()) {
        mode = Mode::Error;
        return;
    }
    if (mode == Mode::Error)
        mode = Mode::Off;
    if ((!keyOn || !interlockClosed) && mode != Mode::Off)
        mode = Mode::Off;
}

// Asks for a mode; in Error, or when key or interlock forbid it, the request is dropped and the
// caller is not told. From Off the laser first passes through Adjusting for adjustMs. A request
// during that time replaces the target but not the time left: !RUN sent halfway after !STBY
// reaches Run when Test was due.
void CLaserSimulator::RequestMode(Mode target)
{
    UpdateMode();
    if (mode == Mode::Error || target == Mode::Error)
        return;
    if (target == Mode::Off) {
        mode = Mode::Off;
        return;
    }
    // Without the key or with the interlock open the laser stays off, whatever it is told.
    if (!keyOn || !interlockClosed)
        return;
    // Changes among Standby, Test and Run skip this and take effect at once, as does a start from
    // Off when adjustMs is 0.
    if (target != Mode::Adjusting && (mode == Mode::Off || mode == Mode::Adjusting) && options.adjustMs > 0) {
        if (mode == Mode::Off)
            adjustLeftMs = options.adjustMs;
        mode = Mode::Adjusting;
        adjustTarget = target;
        return;
    }
    if (target == Mode::Adjusting) {
        adjustTarget = mode == Mode::Off ? Mode::Standby : mode;
        adjustLeftMs = std::max(1, options.adjustMs);
    }
    mode = target;
}

void CLaserSimulator::MoveValues(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // Each measured value gets a target from the mode and settles toward it. Run at level 50 with
    // a maxPower of 2 aims at power 1.0, current 0.8 + 1.6 * 0.5 = 1.6, diode temperature 25 + 3.2
    // = 28.2 and a heatsink 5.8 above ambient.
    double targetPower = 0.0;
    double targetCurrent = 0.0;
    if (mode == Mode::Run)
        targetPower = options.maxPower * level / 100.0;
    else if (mode == Mode::Test)
        targetPower = options.maxPower * 0.1;
    if (mode == Mode::Run || mode == Mode::Test)
        targetCurrent = 0.8 + 1.6 * (options.maxPower > 0 ? targetPower / options.maxPower : 0.0);
    else if (mode == Mode::Adjusting)
        targetCurrent = 0.3;
    // The temperature controllers hold diode and crystal whenever the laser is not off.
    const bool controlled = mode != Mode::Off && mode != Mode::Error;
    const double ambient = options.ambientTemperature;
    const double targetDiode = controlled ? 25.0 + 2.0 * targetCurrent : ambient;
    const double targetNlo = controlled ? 45.0 : ambient;
    const double targetHeatsink = ambient + 3.0 * targetCurrent + targetPower;
    // The last argument is the time constant in ms: the current settles fastest and the heatsink
    // slowest, so temperatures go on drifting long after the power is steady.
    power = std::max(0.0, Approach(power, targetPower, milliseconds, 400.0));
    diodeCurrent = std::max(0.0, Approach(diodeCurrent, targetCurrent, milliseconds, 200.0));
    diodeTemperature = Approach(diodeTemperature, targetDiode, milliseconds, 2000.0);
    nloTemperature = Approach(nloTemperature, targetNlo, milliseconds, 8000.0);
    heatsinkTemperature = Approach(heatsinkTemperature, targetHeatsink, milliseconds, 20000.0);
}

// Counts whole seconds and carries the rest over, so four steps of 250 ms make one second and no
// time is lost. A second goes entirely to the mode in force when it completes. Run above level 0
// counts in both laserSeconds and powerSeconds.
void CLaserSimulator::CountHours(int milliseconds)
{
    hourRemainderMs += milliseconds;
    while (hourRemainderMs >= 1000) {
        hourRemainderMs -= 1000;
        ++generalSeconds;
        if (mode == Mode::Standby)
            ++standbySeconds;
        if (mode == Mode::Test || mode == Mode::Run || mode == Mode::Adjusting)
            ++laserSeconds;
        if (mode == Mode::Run && level > 0)
            ++powerSeconds;
    }
}

// Looks at each whole second after fromMs up to and including toMs, so consecutive steps test a
// second once: 900 to 1100 covers second 1, 1100 to 1350 covers none. Entries due in the same
// second fire in index order, and a later one can override an earlier.
void CLaserSimulator::CheckTimers(long long fromMs, long long toMs)
{
    for (long long second = FloorDiv(fromMs, 1000) + 1; second <= FloorDiv(toMs, 1000); ++second) {
        const long long days = FloorDiv(second, 86400);
        const long long secondOfDay = second - days * 86400;
        int year = 0, month = 0, day = 0;
        CivilFromDays(days, year, month, day);
        // Entry 0 is left out because it is the start state, which Restart applies.
        for (int index = 1; index < TimerCount; ++index) {
            const Timer& timer = timers[static_cast<size_t>(index)];
            if (!timer.active)
                continue;
            // Hour 24 is midnight, the end of the day.
            const long long fireAt = (timer.hour * 3600LL + timer.minute * 60LL + timer.second) % 86400;
            if (fireAt != secondOfDay)
                continue;
            if (timer.dated && (timer.year != year || timer.month != month || timer.day != day))
                continue;
            FireTimer(index);
        }
    }
}

void CLaserSimulator::FireTimer(int index)
{
    if (index < 0 || index >= TimerCount)
        return;
    const Timer& timer = timers[static_cast<size_t>(index)];
    ApplyState(timer.state, timer.beam);
    if (remoteMode) {
        // The event names the entry and repeats its programme; without "ACK" it answers nothing.
        const std::string tokens = TimerTokens(index);
        // Cutting at the first blank removes the "T1" of the tokens, so entry 1 might be told as
        // "!TIMR 1 AY XRN50 BM H08 M00 S00".
        Send(Format("!TIMR %d", index) + tokens.substr(tokens.find(' ')), false);
    }
}

// Applies a stored programme: RN50 sets level 50 and asks for Run, SL asks for Standby, anything
// else switches off. Beam and level are taken over even when RequestMode then drops the mode.
void CLaserSimulator::ApplyState(const std::string& state, char beam)
{
    beamFixed = beam == 'F';
    if (varno::BeginsWith(state, "RN")) {
        level = static_cast<int>(std::clamp(varno::ReadInt(varno::Mid(state, 2)), 0L, 100L));
        RequestMode(Mode::Run);
    } else if (varno::BeginsWith(state, "SL")) {
        RequestMode(Mode::Standby);
    } else {
        RequestMode(Mode::Off);
    }
}

// Works like a power cycle: session modes, unsent output and unsaved window and gain values are
// lost, while clock, hour counters, timers and temperatures carry on. The mode must be Off before
// ApplyState, so that the start state goes through the adjustment. The active flag and time of
// entry 0 are not looked at.
void CLaserSimulator::Restart()
{
    DropLine();
    checksumMode = false;
    remoteMode = false;
    errorOutputEnabled = true;
    beamStop = savedBeamStop;
    scanFail = savedScanFail;
    gainX = savedGainX;
    gainY = savedGainY;
    mode = Mode::Off;
    power = 0.0;
    diodeCurrent = 0.0;
    ApplyState(timers[0].state, timers[0].beam);
}

// ---- unasked lines ----

std::string CLaserSimulator::ErrorTokens() const
{
    // One error without a warning gives for example "WN TE0001", a warning alone "WY NE". Only the
    // low 16 bits of a mask count, as in HasDeviceErrors.
    std::string tokens = warning ? "WY" : "WN";
    if (!HasDeviceErrors())
        return tokens + " NE";
    for (int device = 0; device < DeviceCount; ++device) {
        const int mask = deviceErrors[static_cast<size_t>(device)] & 0xFFFF;
        if (mask != 0)
            tokens += Format(" %s%04X", DeviceCodes[static_cast<size_t>(device)], mask);
    }
    return tokens;
}

// Reports when something has changed, and again after each interval while an error or a warning
// lasts. The return to no errors is a change too, so it is sent once, and then the line stays
// quiet.
void CLaserSimulator::ReportErrors()
{
    const bool changed = deviceErrors != reportedErrors || warning != reportedWarning;
    const bool present = HasDeviceErrors() || warning;
    if (!changed && !(present && nowMs >= nextReportMs))
        return;
    if (changed) {
        // An error that was not there before is worth telling again after "/EO D".
        for (int device = 0; device < DeviceCount; ++device) {
            const size_t i = static_cast<size_t>(device);
            // Only newly set bits count: 0001 growing to 0003 turns the output on again, 0003
            // shrinking to 0001 does not.
            if ((deviceErrors[i] & ~reportedErrors[i] & 0xFFFF) != 0)
                errorOutputEnabled = true;
        }
        reportedErrors = deviceErrors;
        reportedWarning = warning;
    }
    Send("?ERROR " + ErrorTokens(), false);
    if (HasDeviceErrors() && errorOutputEnabled) {
        int count = 0;
        std::string devices;
        for (int device = 0; device < DeviceCount; ++device) {
            const unsigned mask = static_cast<unsigned>(deviceErrors[static_cast<size_t>(device)]) & 0xFFFFu;
            // The number after EO counts error bits, not devices: TE0001 and NL0003 give "EO3
            // TE0001 NL0003".
            count += std::popcount(mask);
            if (mask != 0)
                devices += Format(" %s%04X", DeviceCodes[static_cast<size_t>(device)], mask);
        }
        Send(Format("EO%d", count) + devices, false);
    }
    nextReportMs = nowMs + std::max(1, options.reportIntervalMs);
}

void CLaserSimulator::SendNoise()
{
    // Garbage as a wrong baud rate produces it: high bytes only, so it never spells a word the
    // program looks for, closed by a carriage return so it does not spoil the next answer.
    noiseSeed = noiseSeed * 1103515245u + 12345u;
    // The length is 1 to 8 bytes. Bits from 16 up are used because the low bits of such a
    // generator repeat after a short period. The same starting seed gives the same noise, so a run
    // can be repeated.
    const int length = 1 + static_cast<int>((noiseSeed >> 16) % 8);
    std::string noise;
    for (int i = 0; i < length; ++i) {
        noiseSeed = noiseSeed * 1103515245u + 12345u;
        noise += static_cast<char>(0x80 | ((noiseSeed >> 16) & 0x7F));
    }
    Send(noise, false);
}

// ---- helpers ----

const char* CLaserSimulator::ModeCode(Mode value)
{
    // Standby is told as SL and Test as SB, in line with the words !SLEEP and !STBY. Timer
    // programmes use OF, SL and RN in the same sense.
    switch (value) {
    case Mode::Off:
        return "OF";
    case Mode::Standby:
        return "SL";
    case Mode::Test:
        return "SB";
    case Mode::Run:
        return "RN";
    case Mode::Adjusting:
        return "TC";
    case Mode::Error:
        return "ER";
    }
    return "OF";
}

// The match is exact and case-sensitive. An unknown code gives -1, which must be checked before it
// is used as an index.
int CLaserSimulator::DeviceIndex(std::string_view code)
{
    for (int device = 0; device < DeviceCount; ++device) {
        if (code == DeviceCodes[static_cast<size_t>(device)])
            return device;
    }
    return -1;
}

// The warning flag is not looked at, so a warning alone does not force the mode to Error.
bool CLaserSimulator::HasDeviceErrors() const
{
    return std::any_of(deviceErrors.begin(), deviceErrors.end(),
                       [](int mask) { return (mask & 0xFFFF) != 0; });
}

// The parts are not checked, so the date must exist. The new time starts at 0 ms of its second.
void CLaserSimulator::SetClock(int year, int month, int day, int hour, int minute, int second)
{
    clockMs = (DaysFromCivil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL + second) * 1000LL;
}

void CLaserSimulator::GetClock(int& year, int& month, int& day, int& hour, int& minute, int& second) const
{
    const long long seconds = FloorDiv(clockMs, 1000);
    const long long days = FloorDiv(seconds, 86400);
    const long long secondOfDay = seconds - days * 86400;
    CivilFromDays(days, year, month, day);
    hour = static_cast<int>(secondOfDay / 3600);
    minute = static_cast<int>(secondOfDay / 60 % 60);
    second = static_cast<int>(secondOfDay % 60);
}

// Writes an entry in the form "/TIMR" reads, for query, confirmation and event alike. The index
// must lie within the table; each caller checks it beforehand.
std::string CLaserSimulator::TimerTokens(int index) const
{
    const Timer& timer = timers[static_cast<size_t>(index)];
    std::string tokens = Format("T%d A%c X%s B%c H%02d M%02d S%02d", index, timer.active ? 'Y' : 'N',
                                timer.state.c_str(), timer.beam, timer.hour, timer.minute, timer.second);
    if (timer.dated)
        tokens += Format(" D%02d N%02d Y%04d", timer.day, timer.month, timer.year);
    return tokens;
}

// ---- commands ----

void CLaserSimulator::OnCheckQuery(const std::string&, std::string_view, int)
{
    if (!options.checksumSupported)
        Answer("?CHK ERR");
    else
        Answer(checksumMode ? "?CHK+ ACK" : "?CHK- ACK");
}

void CLaserSimulator::OnCheckSet(const std::string& text, std::string_view, int on)
{
    // Switching off what a laser without checksums never had is harmless, so "!CHK-" always succeeds:
    // the program closes the line only after that answer.
    if (on != 0 && !options.checksumSupported) {
        Refuse(text);
        return;
    }
    Answer(on != 0 ? "!CHK+ ACK" : "!CHK- ACK");
    checksumMode = on != 0;
}

void CLaserSimulator::OnRemote(const std::string&, std::string_view, int on)
{
    if (on != 0 && options.refuseRemote) {
        Answer("/REMOTE+ ERR");
        return;
    }
    Answer(on != 0 ? "/REMOTE+ ACK" : "/REMOTE- ACK");
    remoteMode = on != 0;
    if (remoteMode) {
        // A new session hears about present errors at once.
        errorOutputEnabled = true;
        // With the remembered state cleared, a present error looks like a change to ReportErrors,
        // so the next Step sends it without waiting for the interval.
        reportedErrors = {};
        reportedWarning = false;
    }
}

void CLaserSimulator::OnVersion(const std::string&, std::string_view, int)
{
    // The query's own parameters are not repeated: "MLV" would be found by a search for "LV".
    Answer("?VER LV" + Printable(options.firmwareVersion, 16) + " LHW" + Printable(options.hardwareCode, 8) +
           Printable(options.hardwareRevision, 8) + " MRV" + Printable(options.remoteVersion, 16) + " ACK");
}

void CLaserSimulator::OnStatus(const std::string&, std::string_view, int)
{
    // HandleLine has just updated the mode, while the measured values are those of the last Step.
    Answer(Format("?STAT MD%s KY%s IL%s PW%.1f NT%.1f DT%.1f DC%.2f HT%.1f ACK", ModeCode(mode),
                  keyOn ? "ON" : "OF", interlockClosed ? "ON" : "OF", power, nloTemperature, diodeTemperature,
                  diodeCurrent, heatsinkTemperature));
}

void CLaserSimulator::OnWork(const std::string&, std::string_view, int)
{
    Answer(Format("?WORK B%lld T%lld L%lld P%lld ACK", generalSeconds, standbySeconds, laserSeconds,
                  powerSeconds));
}

void CLaserSimulator::OnLevelQuery(const std::string&, std::string_view, int)
{
    Answer(Format("?LEV L%03d %c ACK", level, beamFixed ? 'F' : 'M'));
}

// ACK only says that the word was understood: RequestMode may have dropped the request or begun an
// adjustment, which "?STAT" shows. The parameters are not examined and may hold any byte, so the
// echo goes through Printable.
void CLaserSimulator::OnMode(const std::string& text, std::string_view, int target)
{
    RequestMode(static_cast<Mode>(target));
    Answer(Printable(text, MaxLineLength) + " ACK");
}

void CLaserSimulator::OnRun(const std::string& text, std::string_view parameters, int)
{
    // A bare "!RUN" keeps the present level.
    int value = level;
    if (!SplitWords(parameters).empty() && !ParseSingle(parameters, 0, 100, value)) {
        Refuse(text);
        return;
    }
    // The level is kept even when the mode request is dropped, so a later "!RUN" without a number
    // uses it.
    level = value;
    RequestMode(Mode::Run);
    // Parameters that passed the parser hold only digits, signs and blanks, so the text is echoed
    // as it came. The other handlers that parse before they echo rely on this too.
    Answer(text + " ACK");
}

void CLaserSimulator::OnLevel(const std::string& text, std::string_view parameters, int)
{
    // Older firmware knows the level only as part of "!RUN".
    int value = 0;
    if (!varno::VersionAbove(options.firmwareVersion, 4.1) || !ParseSingle(parameters, 0, 100, value)) {
        Refuse(text);
        return;
    }
    // The mode is left alone; in Run the power then settles toward the new level.
    level = value;
    Answer(text + " ACK");
}

void CLaserSimulator::OnBeam(const std::string&, std::string_view, int fixed)
{
    beamFixed = fixed != 0;
    Answer(fixed != 0 ? "!FIXED ACK" : "!MODUL ACK");
}

void CLaserSimulator::OnWindowQuery(const std::string&, std::string_view, int which)
{
    const Window& window = which == 0 ? beamStop : scanFail;
    // U carries the lower edge and O the upper, the same letters as in "!BLU" and "!BLO".
    Answer(Format("%s L%d R%d U%d O%d ACK", which == 0 ? "?BL" : "?WD", window.left, window.right,
                  window.lower, window.upper));
}

void CLaserSimulator::OnWindowEdge(const std::string& text, std::string_view parameters, int whichEdge)
{
    int value = 0;
    if (!ParseSingle(parameters, 0, 255, value)) {
        Refuse(text);
        return;
    }
    // "!WDO" arrives as 6: not below 4, so scanFail, and 6 % 4 = 2 picks upper. The array must
    // keep the order of the arguments in Commands. A new edge applies at once but is lost at
    // Restart unless it was saved.
    Window& window = whichEdge < 4 ? beamStop : scanFail;
    int* edges[] = {&window.left, &window.right, &window.upper, &window.lower};
    *edges[whichEdge % 4] = value;
    Answer(text + " ACK");
}

// Saves all four edges of one window together; Restart loads this copy.
void CLaserSimulator::OnWindowSave(const std::string& text, std::string_view, int which)
{
    if (which == 0)
        savedBeamStop = beamStop;
    else
        savedScanFail = scanFail;
    Answer(Printable(text, MaxLineLength) + " ACK");
}

void CLaserSimulator::OnGainQuery(const std::string&, std::string_view, int)
{
    Answer(Format("?GAIN X%d Y%d ACK", gainX, gainY));
}

void CLaserSimulator::OnGain(const std::string& text, std::string_view parameters, int axisY)
{
    int value = 0;
    if (!ParseSingle(parameters, -255, 255, value)) {
        Refuse(text);
        return;
    }
    (axisY != 0 ? gainY : gainX) = value;
    Answer(text + " ACK");
}

// Both axes are saved as a pair, whichever of them was changed.
void CLaserSimulator::OnGainSave(const std::string& text, std::string_view, int)
{
    savedGainX = gainX;
    savedGainY = gainY;
    Answer(Printable(text, MaxLineLength) + " ACK");
}

void CLaserSimulator::OnDateQuery(const std::string&, std::string_view, int)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    GetClock(year, month, day, hour, minute, second);
    Answer(Format("DATE D%02d M%02d Y%04d ACK", day, month, year));
}

void CLaserSimulator::OnTimeQuery(const std::string&, std::string_view, int)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    GetClock(year, month, day, hour, minute, second);
    Answer(Format("TIME H%02d M%02d S%02d ACK", hour, minute, second));
}

void CLaserSimulator::OnDateSet(const std::string& text, std::string_view parameters, int)
{
    const auto words = SplitWords(parameters);
    int day = 0, month = 0, year = 0;
    if (words.size() != 3 || !ParseNumber(words[0], 1, 31, day) || !ParseNumber(words[1], 1, 12, month) ||
        !ParseNumber(words[2], 1, 9999, year) || !IsValidDate(year, month, day)) {
        Refuse(text);
        return;
    }
    // The time of day is kept to the millisecond, and FloorDiv keeps it positive for dates before
    // 1970 too.
    const long long timeOfDay = clockMs - FloorDiv(clockMs, MsPerDay) * MsPerDay;
    clockMs = DaysFromCivil(year, month, day) * MsPerDay + timeOfDay;
    Answer(text + " ACK");
}

void CLaserSimulator::OnTimeSet(const std::string& text, std::string_view parameters, int)
{
    const auto words = SplitWords(parameters);
    int hour = 0, minute = 0, second = 0;
    if (words.size() != 3 || !ParseNumber(words[0], 0, 23, hour) || !ParseNumber(words[1], 0, 59, minute) ||
        !ParseNumber(words[2], 0, 59, second)) {
        Refuse(text);
        return;
    }
    // Keeps the day and starts the given second at 0 ms.
    clockMs = FloorDiv(clockMs, MsPerDay) * MsPerDay + (hour * 3600LL + minute * 60LL + second) * 1000LL;
    Answer(text + " ACK");
}

void CLaserSimulator::OnTimerQuery(const std::string& text, std::string_view parameters, int)
{
    const auto words = SplitWords(parameters);
    int index = 0;
    // The upper bound given to ParseNumber is what keeps TimerTokens inside the table.
    if (words.size() != 1 || words[0].size() < 2 || words[0][0] != 'T' ||
        !ParseNumber(words[0].substr(1), 0, TimerCount - 1, index)) {
        Refuse(text);
        return;
    }
    Answer("?TIMR " + TimerTokens(index) + " ACK");
}

void CLaserSimulator::OnTimerSet(const std::string& text, std::string_view parameters, int)
{
    // "/TIMR Tn AY|AN X<state> B<beam> Hhh Mmm Sss [Ddd Nmm Yyyy]"; every piece is a letter and its value.
    const auto words = SplitWords(parameters);
    // One slot per letter, so the pieces may come in any order and a repeated letter keeps its
    // last value. The check for A to Z keeps the index within 0 to 25.
    std::string_view fields[26];
    bool present[26] = {};
    for (std::string_view word : words) {
        if (word.size() < 2 || word[0] < 'A' || word[0] > 'Z') {
            Refuse(text);
            return;
        }
        const int key = word[0] - 'A';
        fields[key] = word.substr(1);
        present[key] = true;
    }
    auto has = [&](char letter) { return present[letter - 'A']; };
    auto field = [&](char letter) { return fields[letter - 'A']; };
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (has(letter) && std::string_view("TAXBHMSDNY").find(letter) == std::string_view::npos) {
            Refuse(text);
            return;
        }
    }
    // The entry is filled aside and stored only when everything is valid, so a refused line leaves
    // the old one untouched.
    Timer timer;
    int index = 0;
    bool valid = has('T') && has('A') && has('X') && has('B') && has('H') && has('M') && has('S') &&
                 ParseNumber(field('T'), 0, TimerCount - 1, index) &&
                 (field('A') == "Y" || field('A') == "N") && (field('B') == "M" || field('B') == "F") &&
                 ParseNumber(field('H'), 0, 24, timer.hour) && ParseNumber(field('M'), 0, 59, timer.minute) &&
                 ParseNumber(field('S'), 0, 59, timer.second);
    int runLevel = 0;
    const std::string_view state = field('X');
    valid =
        valid &&
        (state == "OF" || state == "SL" ||
         (state.size() > 2 && state.substr(0, 2) == "RN" && ParseNumber(state.substr(2), 0, 100, runLevel)));
    const int dateParts = (has('D') ? 1 : 0) + (has('N') ? 1 : 0) + (has('Y') ? 1 : 0);
    // A date is all three parts or none. It is checked even for firmware that then ignores it, so
    // D31 N4 Y2024 is refused either way.
    if (valid && dateParts != 0) {
        valid = dateParts == 3 && ParseNumber(field('D'), 1, 31, timer.day) &&
                ParseNumber(field('N'), 1, 12, timer.month) && ParseNumber(field('Y'), 1, 9999, timer.year) &&
                IsValidDate(timer.year, timer.month, timer.day);
        // Firmware up to 3.7 knows daily timers only and ignores a date.
        timer.dated = valid && varno::VersionAbove(options.firmwareVersion, 3.7);
    }
    if (!valid) {
        Refuse(text);
        return;
    }
    timer.active = field('A') == "Y";
    // Rebuilt from the parsed number, so RN050 is stored and confirmed as RN50.
    timer.state = state.substr(0, 2) == "RN" ? Format("RN%d", runLevel) : std::string(state);
    timer.beam = field('B')[0];
    // An entry without a date, or whose date the firmware ignores, gets a fixed one; CheckTimers
    // reads the date only when dated is set.
    if (!timer.dated) {
        timer.day = 1;
        timer.month = 1;
        timer.year = 2000;
    }
    timers[static_cast<size_t>(index)] = timer;
    Answer("/TIMR " + TimerTokens(index) + " ACK");
}

void CLaserSimulator::OnErrorQuery(const std::string&, std::string_view, int)
{
    // A query is answered without remote mode too, and "/EO D" does not affect it.
    Answer("?ERROR " + ErrorTokens() + " ACK");
}

void CLaserSimulator::OnErrorOutput(const std::string& text, std::string_view parameters, int)
{
    const auto words = SplitWords(parameters);
    if (words.size() != 1 || words[0] != "D") {
        Refuse(text);
        return;
    }
    // Silences only the EO line; the "?ERROR" reports go on. A new error bit, "/REMOTE+" or
    // Restart turns it on again.
    errorOutputEnabled = false;
    Answer("/EO D ACK");
}
