#pragma once

#include "alarms/AlarmBoard.h"
#include "laser/LevelReply.h"
#include "recording/TrendReading.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace varno {

// An active device error: the device as the laser's error list names it ("Diode") and the text.
struct CliError
{
    std::string device;
    std::string text;
};

// One reading as the shell tool and the bridge put it out: the status snapshot the recording uses,
// and what the laser told about itself beside it.
struct CliReading
{
    StatusSnapshot snapshot; // time, "?STAT" reply, mode text, level, error summary
    std::string port;
    bool connected = false;
    std::string reason;  // why not connected: "Laser not responding!", the port's failure
    std::string version; // empty until the laser reported one
    bool hasLevel = false;
    BeamMode beamMode = BeamMode::Unchanged;
    std::vector<CliError> errors;
    bool hasWarning = false; // the laser's error answer said whether a warning is present
    bool warning = false;
    // The alarms not back to normal: active, or cleared and not acknowledged.
    std::vector<Alarm> alarms;
};

// The word `set mode` takes for a reported mode ("OFF", "STANDBY", "TEST", "RUN"), or "ADJUSTING",
// "ERROR"; empty when the laser reported none that is known.
std::string ModeName(OperatingMode mode);

// The object of `status --json`, a `monitor` line and the bridge's state: a value the laser did not
// send is null, never 0.
nlohmann::ordered_json ReadingJson(const CliReading& reading);
// The errors as `status --json`, `errors --json` and the bridge give them: [{"device": ..., "text": ...}].
nlohmann::ordered_json ErrorsJson(const std::vector<CliError>& errors);
// One alarm as `status --json`, `monitor` and the bridge's `alarms` topic put it: name, state
// ("active", "acknowledged", "cleared"), severity ("alarm", "warning"), value and level in unit, and its
// times (null for never).
nlohmann::ordered_json AlarmJson(const Alarm& alarm);
nlohmann::ordered_json AlarmsJson(const std::vector<Alarm>& alarms);
// Compact JSON on one line, with invalid UTF-8 from a noisy line replaced instead of thrown at.
std::string JsonText(const nlohmann::ordered_json& value);

// `monitor --format csv`: the names and values of ReadingJson, a column each, and an event column
// (why not connected). Errors are one field, "Diode: too hot; ...".
std::string ReadingCsvHeaderLine();
std::string ReadingCsvLine(const CliReading& reading);

// `status` for a person: one "name: value" line each, "-" for what the laser did not send.
std::string ReadingStatusText(const CliReading& reading);
// `monitor` for a person: one line a reading.
std::string ReadingTextLine(const CliReading& reading);

} // namespace varno
