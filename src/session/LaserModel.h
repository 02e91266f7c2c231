#pragma once

#include "laser/DeviceErrorTable.h"
#include "laser/ErrorLines.h"
#include "laser/GeometryReply.h"
#include "laser/LevelReply.h"
#include "laser/StatusReply.h"
#include "laser/TimerEntry.h"
#include "laser/TimerSettingForms.h"
#include "laser/WorkReply.h"
#include "recording/TrendReading.h"
#include "time/DateTime.h"

#include <array>
#include <string>

// What the laser last told this program, read from its answers by the session. A value the laser
// has not reported since the model was cleared (start, another port) stays at its "unknown" form:
// a false has-flag, an empty text or an invalid date. Plain fields; window thread only.
struct CLaserModel
{
    // The parts of the model, as bits: which ones an answer changed.
    enum Part : unsigned
    {
        Status = 1u << 0,   // mode, key, interlock, measured values
        Level = 1u << 1,    // level and beam mode
        Work = 1u << 2,     // operating hours
        Errors = 1u << 3,   // error status reply and error output
        Version = 1u << 4,  // versions and hardware
        Clock = 1u << 5,    // the laser's date and time
        Timers = 1u << 6,   // the seven timer entries
        BeamStop = 1u << 7, // the beam stop window
        Scanfail = 1u << 8, // the scan-fail window
        Gains = 1u << 9,    // the projection gains
        Geometry = BeamStop | Scanfail | Gains,
        All = (1u << 10) - 1,
        // Beside a part's bit: what kind of answer changed it, for views that react to the kind.
        MeasuringLost = 1u << 10,     // Status: "?STAT ERROR", the laser cannot measure; values unknown
        LevelRead = 1u << 11,         // Level: a level answer carried the level
        BeamModeRead = 1u << 12,      // Level: a level answer named the beam mode
        BeamModeTaken = 1u << 13,     // Level: the laser took "!MODUL" or "!FIXED"
        DateRead = 1u << 14,          // Clock: the laser told its date
        TimeRead = 1u << 15,          // Clock: the laser told its time of day
        TimerRead = 1u << 16,         // Timers: an answer or acknowledgement named entry lastTimer
        TimersReset = 1u << 17,       // the timer answers start anew: no entry is confirmed until its own
        CurrentValuesRead = 1u << 18, // timerCurrent followed a level or status answer
        TimersCleared = 1u << 19,     // Timers: a new connection, the programme is unknown again
        LevelTaken = 1u << 20,        // Level: the laser acknowledged a level command ("!LEV 30 ACK")
    };

    // Everything back to unknown: a connection to another laser starts from nothing.
    void Clear();
    // The reading as every front end records, plots and publishes it: the last status, the mode's text,
    // the level the laser runs at (none before it told one) and its errors, at timeMs (wall clock).
    varno::StatusSnapshot Snapshot(std::int64_t timeMs) const;
    // The timer programme and what goes with it back to unknown: the laser behind a port may have
    // changed since the last connection.
    void ClearTimers();
    // The entries as they stand before the laser told any: each knows its index.
    static std::array<varno::TimerEntry, varno::TimerEntry::Count> NumberedTimers();

    // The last status reading with a mode ("?STAT ... MD.."): mode, key, interlock, measured values.
    bool hasStatus = false;
    varno::StatusReply status;
    // "OFF", "TEST 10%", "READY", "RUN 45%" ("RUN" until the level is known), "ADJUSTING", "Error";
    // empty until the first reading.
    std::string modeText;

    // The level the laser runs at: read ("?LEV") or acknowledged last ("!LEV n", "!RUN n").
    bool hasLevel = false;
    int level = 0;
    varno::BeamMode beamMode = varno::BeamMode::Unchanged; // Unchanged: not reported yet

    bool hasWork = false;
    varno::WorkReply work;

    // The last "?ERROR ..." answer and what it says; the device error tokens in errors.
    std::string errorReply;
    varno::ErrorStatusReply errorSummary;
    DeviceErrorTable errors{false};
    // The last error output line ("EO...") the laser sent of its own accord.
    std::string errorOutput;

    bool hasVersion = false;
    std::string laserVersion;
    std::string hardwareCode;
    std::string hardwareRevision;
    std::string remoteVersion;

    CDateTime clock = CDateTime::Invalid();

    std::array<varno::TimerEntry, varno::TimerEntry::Count> timers = NumberedTimers();
    std::array<bool, varno::TimerEntry::Count> timerRead{};
    // The entry the last timer answer named; -1 before the first.
    int lastTimer = -1;
    // The laser's firmware keeps dated timers ("/TIMR" commands carry the date).
    bool datedTimers = false;
    // The level, beam mode and operating mode as the timer settings take them as current values.
    varno::TimerCurrentValues timerCurrent;

    varno::WindowReply beamStop;
    varno::WindowReply scanfail;
    varno::GainReply gains;
};
