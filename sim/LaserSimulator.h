#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// Firmware variants and faults of the simulated laser. The owner may change any of them at any time;
// they take effect with the next line received or the next Advance.
struct SimulatorOptions
{
    std::string firmwareVersion = "4.2"; // the "LV" token; above 4.1 knows "!LEV", above 3.7 dated timers
    std::string hardwareCode = "100";    // three digits; 200 or more is a device the program refuses
    std::string hardwareRevision = "0503";
    std::string remoteVersion = "1.0"; // the "MRV" token
    bool checksumSupported = true;     // false: "?CHK" and "!CHK+" are refused
    bool silent = false;               // reads nothing, answers nothing, reports nothing
    bool refuseAll = false;            // every command is answered with its echo and "ERR"
    bool refuseRemote = false;         // "/REMOTE+" is answered "/REMOTE+ ERR" and remote mode stays off
    int answerLimit = -1;              // hangs once this many lines were answered; negative: never
    int answerDelayMs = 0;             // every answer leaves this much later
    int pieceSize = 0;                 // output leaves in pieces of this many bytes; 0: whole lines
    int pieceGapMs = 0;                // time between two pieces
    bool crlf = false;                 // lines end with carriage return and line feed
    int noiseIntervalMs = 0;           // a line of garbage bytes every interval; 0: none
    int adjustMs = 3000;               // time spent ADJUSTING when the laser leaves OFF
    int reportIntervalMs = 5000;       // repetition of the unasked error lines while errors last
    double maxPower = 5.0;             // output power in watts at level 100
    double ambientTemperature = 22.0;  // degrees Celsius: the heat sink's base, and every part's when off
};

// The laser on the serial line, as a deterministic protocol machine: the owner feeds the bytes the
// program writes, takes back the bytes the laser sends, and moves time with Advance. No threads, no
// clock reads: the laser's clock is the field clockMs, which only Advance and the commands move.
class CLaserSimulator
{
public:
    enum class Mode
    {
        Off,       // "OF"
        Standby,   // "SL", the program's READY
        Test,      // "SB", the program's TEST 10%
        Run,       // "RN"
        Adjusting, // "TC", settling temperatures after leaving OFF
        Error      // "ER", while device errors are present
    };

    // One entry of the timer programme; entry 0 is the start-up entry, used by Restart.
    struct Timer
    {
        bool active = false;
        std::string state = "OF"; // "OF", "SL" or "RN" with the level
        char beam = 'M';
        int hour = 0;
        int minute = 0;
        int second = 0;
        bool dated = false; // false: daily
        int day = 1;
        int month = 1;
        int year = 2000;
    };

    // A window in laser values, 0 to 255 (255 is the left and the lower border of the area).
    struct Window
    {
        int left = 255;
        int right = 0;
        int lower = 255;
        int upper = 0;
    };

    static constexpr int DeviceCount = 5;
    static constexpr int TimerCount = 7;
    // A longer line is read to its end and refused: the laser's receive buffer is small.
    static constexpr size_t MaxLineLength = 256;
    // Output beyond this is dropped, as by a laser whose send buffer is full.
    static constexpr size_t MaxPendingOutput = 65536;
    // "DI", "TE", "NL", "HS", "RT": the devices of the error masks, in this order.
    static const std::array<const char*, DeviceCount> DeviceCodes;

    CLaserSimulator() = default;
    explicit CLaserSimulator(const SimulatorOptions& variant) : options(variant) {}

    // Bytes from the program; every carriage return ends a line, which is answered at once (the
    // answer leaves through TakeOutput, late when answerDelayMs says so).
    void Feed(const char* bytes, int length);
    // The bytes whose time has come; the rest stays for a later call.
    std::string TakeOutput();
    size_t PendingOutputSize() const { return pendingBytes; }
    // Moves the laser's time: mode changes, measured values, hour counters, clock, timers, unasked lines.
    void Advance(int milliseconds);
    // The line was unplugged: the half-received line and everything not yet sent are lost.
    void DropLine();
    // A power cycle: checksum and remote mode off, saved windows and gains back, the start-up entry's
    // state and beam applied.
    void Restart();
    // Timer n acts now as if its time had come (also when it is switched off).
    void FireTimer(int index);

    void SetClock(int year, int month, int day, int hour, int minute, int second);
    void GetClock(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
    static const char* ModeCode(Mode mode);
    // The index of a device code such as "DI"; -1 for an unknown code.
    static int DeviceIndex(std::string_view code);
    bool HasDeviceErrors() const;
    // Switches like the operator's lamps do: ACK'd commands end here; the key, the interlock and device
    // errors may hold the laser in OFF or ERROR.
    void RequestMode(Mode target);

    SimulatorOptions options;

    Mode mode = Mode::Off;
    Mode adjustTarget = Mode::Off;
    int adjustLeftMs = 0;
    int level = 0; // percent
    bool beamFixed = false;
    bool keyOn = true;
    bool interlockClosed = true;
    double power = 0.0;             // W
    double diodeCurrent = 0.0;      // A
    double diodeTemperature = 22.0; // degrees Celsius
    double heatsinkTemperature = 22.0;
    double nloTemperature = 22.0;
    long long generalSeconds = 0; // "B": powered
    long long standbySeconds = 0; // "T": in standby
    long long laserSeconds = 0;   // "L": diode on (test, run, adjusting)
    long long powerSeconds = 0;   // "P": emitting in run
    // The laser's calendar clock: milliseconds since 1970-01-01 00:00:00 of its own local time.
    long long clockMs = 1704067200000LL; // 2024-01-01 00:00:00
    std::array<Timer, TimerCount> timers{};
    Window beamStop;
    Window scanFail;
    Window savedBeamStop;
    Window savedScanFail;
    int gainX = 255; // -255 to 255
    int gainY = 255;
    int savedGainX = 255;
    int savedGainY = 255;
    bool checksumMode = false;
    bool remoteMode = false;
    std::array<int, DeviceCount> deviceErrors{}; // bit masks, 16 bits each
    bool warning = false;
    bool errorOutputEnabled = true; // "EO" lines while errors last, until "/EO D"

    long long nowMs = 0; // time since construction
    long long linesReceived = 0;
    long long linesAnswered = 0;
    long long linesSent = 0; // answers and unasked lines put on the line

private:
    struct Piece
    {
        long long releaseMs;
        std::string bytes;
    };
    struct CommandRow
    {
        const char* word;
        void (CLaserSimulator::*handler)(const std::string& text, std::string_view parameters, int arg);
        int arg;
    };
    static const CommandRow Commands[];

    bool IsMute() const;
    void HandleLine(const std::string& raw);
    void Answer(const std::string& line);
    void Refuse(const std::string& text);
    void Send(const std::string& line, bool isAnswer);
    void Step(int milliseconds);
    void UpdateMode();
    void MoveValues(int milliseconds);
    void CountHours(int milliseconds);
    void CheckTimers(long long fromMs, long long toMs);
    void ReportErrors();
    void SendNoise();
    std::string ErrorTokens() const;
    std::string TimerTokens(int index) const;
    void ApplyState(const std::string& state, char beam);

    void OnCheckQuery(const std::string& text, std::string_view parameters, int arg);
    void OnCheckSet(const std::string& text, std::string_view parameters, int on);
    void OnRemote(const std::string& text, std::string_view parameters, int on);
    void OnVersion(const std::string& text, std::string_view parameters, int arg);
    void OnStatus(const std::string& text, std::string_view parameters, int arg);
    void OnWork(const std::string& text, std::string_view parameters, int arg);
    void OnLevelQuery(const std::string& text, std::string_view parameters, int arg);
    void OnMode(const std::string& text, std::string_view parameters, int mode);
    void OnRun(const std::string& text, std::string_view parameters, int arg);
    void OnLevel(const std::string& text, std::string_view parameters, int arg);
    void OnBeam(const std::string& text, std::string_view parameters, int fixed);
    void OnWindowQuery(const std::string& text, std::string_view parameters, int which);
    void OnWindowEdge(const std::string& text, std::string_view parameters, int whichEdge);
    void OnWindowSave(const std::string& text, std::string_view parameters, int which);
    void OnGainQuery(const std::string& text, std::string_view parameters, int arg);
    void OnGain(const std::string& text, std::string_view parameters, int axisY);
    void OnGainSave(const std::string& text, std::string_view parameters, int arg);
    void OnDateQuery(const std::string& text, std::string_view parameters, int arg);
    void OnTimeQuery(const std::string& text, std::string_view parameters, int arg);
    void OnDateSet(const std::string& text, std::string_view parameters, int arg);
    void OnTimeSet(const std::string& text, std::string_view parameters, int arg);
    void OnTimerQuery(const std::string& text, std::string_view parameters, int arg);
    void OnTimerSet(const std::string& text, std::string_view parameters, int arg);
    void OnErrorQuery(const std::string& text, std::string_view parameters, int arg);
    void OnErrorOutput(const std::string& text, std::string_view parameters, int arg);

    std::string rxLine;
    bool discardingLine = false;
    std::deque<Piece> pending;
    size_t pendingBytes = 0;
    long long lastReleaseMs = 0;
    long long hourRemainderMs = 0;
    long long nextReportMs = 0;
    long long nextNoiseMs = 0;
    std::array<int, DeviceCount> reportedErrors{};
    bool reportedWarning = false;
    std::uint32_t noiseSeed = 12345;
};
