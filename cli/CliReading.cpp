/*
 * Turns one CliReading into the forms the shell tool prints: a JSON object, a CSV row, a block of
 * labelled lines and a single line of text. ReadingJson is the base, and the other forms build its
 * object first and take values from it. A value that is not known is null there and becomes an
 * empty CSV field or, in most places of the text forms, a "-". The CSV header and rows walk the
 * same object, so the order in which ReadingJson sets its keys is the order of the columns.
 */
#include "CliReading.h"

#include "link/ProtocolText.h"
#include "recording/ReadingCsv.h"

#include <cstdio>
#include <optional>

namespace varno {

namespace {

// Ties a JSON key to the place of its number in the status reply and to the unit shown to a
// person.
struct MeasuredField
{
    const char* name;
    StatusValuePlace place;
    const char* unit;
};

// In the order of the JSON fields; the unit ends every name.
constexpr MeasuredField kMeasured[] = {
    {"output_power_W", PowerValue, "W"},
    {"diode_current_A", DiodeCurrentValue, "A"},
    {"diode_temperature_C", DiodeTemperatureValue, "\u00b0C"},
    {"heat_sink_temperature_C", HeatSinkTemperatureValue, "\u00b0C"},
    {"nlo_temperature_C", NloTemperatureValue, "\u00b0C"},
};

// A reply may hold fewer values than there are places, so the place is checked against valueCount
// before values is read. A short reply gives no value instead of a stale or foreign one.
std::optional<double> Measured(const StatusReply& status, StatusValuePlace place)
{
    return place < status.valueCount ? ReadMeasuredValue(status.values[place]) : std::nullopt;
}

// An empty text stands for not known throughout, so it becomes null and not "".
nlohmann::ordered_json OrNull(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// Strings are taken out directly because JsonText would put them in quotes.
std::string Shown(const nlohmann::ordered_json& value)
{
    if (value.is_null())
        return "-";
    if (value.is_string())
        return value.get<std::string>();
    return JsonText(value);
}

// Gives "device: text" pairs split by "; ", and an empty string for no errors, which
// ReadingStatusText turns into "none".
std::string ErrorsText(const std::vector<CliError>& errors)
{
    std::string text;
    for (const CliError& error : errors)
        text += (text.empty() ? "" : "; ") + error.device + ": " + error.text;
    return text;
}

// RFC 4180 quoting; a text that a spreadsheet would take for a formula starts with an apostrophe, and
// control bytes show as \xNN.
std::string CsvText(const std::string& raw)
{
    // The order counts: control bytes are made visible first, then the first character is judged,
    // and quoting comes last so that it encloses the apostrophe. "=1+1" becomes '=1+1 before
    // quoting.
    std::string text = VisibleText(raw, false);
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos)
        text.insert(0, 1, '\'');
    return CsvQuoted(text);
}

// The alarms' list stays out of the CSV columns: an alarm's change is a row of its own there.
constexpr const char* AlarmsKey = "alarms";

// Only strings pass through CsvText, so a number such as -3.5 goes out without an apostrophe
// before its minus sign.
std::string CsvField(const nlohmann::ordered_json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return CsvText(value.get<std::string>());
    // Entries are read as errors, with the keys device and text. The alarms' entries lack these
    // keys, so callers must leave that list out before they come here.
    if (value.is_array()) {
        std::string text;
        for (const auto& error : value)
            text += (text.empty() ? "" : "; ") + error["device"].get<std::string>() + ": " +
                    error["text"].get<std::string>();
        return CsvText(text);
    }
    return JsonText(value);
}

// A truth value in words for a person; "-" when the laser did not say.
std::string OnOff(const nlohmann::ordered_json& value, const char* yes, const char* no)
{
    return value.is_boolean() ? std::string(value.get<bool>() ? yes : no) : std::string("-");
}

// Numbers as read, never the laser's own bytes: a terminal is not handed control characters.
std::string WithUnit(const nlohmann::ordered_json& value, const char* unit)
{
    return value.is_null() ? std::string("-") : JsonText(value) + " " + unit;
}

// "NloTemperatureHighAlarm active (45.2 \u00b0C, level 40 \u00b0C)".
std::string AlarmLine(const Alarm& alarm)
{
    // No blank is added before Unit(), which may bring its own. Without a value the brackets hold
    // just the level.
    return alarm.name + " " + AlarmStateName(alarm.state) + " (" +
           (alarm.value ? AlarmValueText(*alarm.value) + alarm.Unit() + ", " : std::string()) + "level " +
           AlarmValueText(alarm.level) + alarm.Unit() + ")";
}

} // namespace

// Ready is called STANDBY, the word that set mode takes. Unknown gives an empty text, which
// ReadingJson turns into null.
std::string ModeName(OperatingMode mode)
{
    switch (mode) {
    case OperatingMode::Off:
        return "OFF";
    case OperatingMode::Ready:
        return "STANDBY";
    case OperatingMode::Test:
        return "TEST";
    case OperatingMode::Run:
        return "RUN";
    case OperatingMode::Adjusting:
        return "ADJUSTING";
    case OperatingMode::Error:
        return "ERROR";
    case OperatingMode::Unknown:
        break;
    }
    return {};
}

// Starts as an array, so no errors gives [] and not null.
nlohmann::ordered_json ErrorsJson(const std::vector<CliError>& errors)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // The library reads a braced list of pairs that begin with a string as an object, so each
    // entry gets the keys device and text.
    for (const CliError& error : errors)
        list.push_back({{"device", error.device}, {"text", error.text}});
    return list;
}

// Sets every key whatever is known, with null for the gaps. ReadingCsvHeaderLine relies on this: a
// key set only under a condition would make rows and header differ.
nlohmann::ordered_json ReadingJson(const CliReading& reading)
{
    const StatusReply& status = reading.snapshot.status;
    auto flag = [](bool known, bool value) {
        return known ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
    };
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["time"] = FormatLocalIsoTime(reading.snapshot.timeMs);
    object["port"] = reading.port;
    object["connected"] = reading.connected;
    // A reason left in the reading is dropped while connected, as it tells why there is no
    // connection.
    object["reason"] = reading.connected ? nlohmann::ordered_json() : OrNull(reading.reason);
    object["version"] = OrNull(reading.version);
    object["mode"] = OrNull(status.hasMode ? ModeName(status.mode) : std::string());
    // hasLevel must be true only when snapshot.level holds a value, since it is dereferenced on
    // that word alone.
    object["level_percent"] =
        reading.hasLevel ? nlohmann::ordered_json(*reading.snapshot.level) : nlohmann::ordered_json();
    object["beam_mode"] = OrNull(BeamModeText(reading.beamMode));
    for (const MeasuredField& field : kMeasured) {
        const std::optional<double> value = Measured(status, field.place);
        object[field.name] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    }
    object["key_on"] = flag(status.hasKey, status.keyOn);
    object["interlock_closed"] = flag(status.hasInterlock, status.interlockOn);
    object["errors"] = ErrorsJson(reading.errors);
    object["warning"] = flag(reading.hasWarning, reading.warning);
    object[AlarmsKey] = AlarmsJson(reading.alarms);
    return object;
}

// An empty reading is enough, because just the keys are used.
std::string ReadingCsvHeaderLine()
{
    std::string header;
    const nlohmann::ordered_json object = ReadingJson(CliReading());
    for (const auto& field : object.items()) {
        if (field.key() != AlarmsKey)
            header += (header.empty() ? "" : ",") + field.key();
    }
    return header + "\n";
}

std::string ReadingCsvLine(const CliReading& reading)
{
    std::string row;
    // A flag is needed since row can still be empty after a null first field: null and 5 must give
    // ",5", and a test for an empty row would give "5".
    bool first = true;
    const nlohmann::ordered_json object = ReadingJson(reading);
    for (const auto& field : object.items()) {
        if (field.key() == AlarmsKey)
            continue;
        row += (first ? "" : ",") + CsvField(field.value());
        first = false;
    }
    return row + "\n";
}

nlohmann::ordered_json AlarmJson(const Alarm& alarm)
{
    // 0 means that it has not happened, so it becomes null and not a date in 1970.
    const auto time = [](std::int64_t ms) {
        return ms == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(FormatLocalIsoTime(ms));
    };
    std::string unit = alarm.Unit();
    // A leading blank serves the text forms, where the unit follows the number directly; in JSON
    // the unit stands alone.
    if (!unit.empty() && unit.front() == ' ')
        unit.erase(0, 1);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["name"] = alarm.name;
    object["state"] = AlarmStateName(alarm.state);
    object["severity"] = alarm.IsWarning() ? "warning" : "alarm";
    object["value"] = alarm.value ? nlohmann::ordered_json(*alarm.value) : nlohmann::ordered_json();
    object["level"] = alarm.level;
    object["unit"] = unit;
    object["raised"] = time(alarm.raisedMs);
    object["acknowledged"] = time(alarm.acknowledgedMs);
    object["acknowledged_by"] = OrNull(alarm.acknowledgedBy);
    object["cleared"] = time(alarm.clearedMs);
    return object;
}

nlohmann::ordered_json AlarmsJson(const std::vector<Alarm>& alarms)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Alarm& alarm : alarms)
        list.push_back(AlarmJson(alarm));
    return list;
}

// An indent of -1 keeps the output on one line. Bytes that are not valid UTF-8 are replaced, where
// the library's default would throw.
std::string JsonText(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ReadingStatusText(const CliReading& reading)
{
    // The object is const, so operator[] adds nothing: each key used below must be one that
    // ReadingJson sets.
    const nlohmann::ordered_json object = ReadingJson(reading);
    std::string text;
    auto line = [&](const char* label, const std::string& value) {
        text += std::string(label) + value + "\n";
    };
    line("time:          ", Shown(object["time"]));
    line("port:          ", reading.port);
    line("connected:     ", reading.connected
                                ? std::string("yes")
                                : "no" + (reading.reason.empty() ? "" : " (" + reading.reason + ")"));
    line("version:       ", Shown(object["version"]));
    line("mode:          ", Shown(object["mode"]));
    line("level:         ", reading.hasLevel ? std::to_string(*reading.snapshot.level) + " %" : "-");
    line("beam mode:     ", Shown(object["beam_mode"]));
    // Matched to kMeasured by position, so a field added or moved there needs the same change
    // here; row would otherwise run past the end or label the wrong value.
    const char* labels[] = {
        "power:         ", "diode current: ", "diode temp.:   ", "heat sink:     ", "NLO:           "};
    int row = 0;
    for (const MeasuredField& field : kMeasured)
        line(labels[row++], WithUnit(object[field.name], field.unit));
    line("key:           ", OnOff(object["key_on"], "on", "off"));
    line("interlock:     ", OnOff(object["interlock_closed"], "closed", "open"));
    const std::string errors = ErrorsText(reading.errors);
    line("errors:        ", errors.empty() ? "none" : errors);
    line("warning:       ", OnOff(object["warning"], "yes", "no"));
    std::string alarms;
    for (const Alarm& alarm : reading.alarms)
        alarms += (alarms.empty() ? "" : "; ") + AlarmLine(alarm);
    line("alarms:        ", alarms.empty() ? "none" : alarms);
    return text;
}

// Without a connection the line ends after the time and the reason, and errors and alarms are left
// out.
std::string ReadingTextLine(const CliReading& reading)
{
    const nlohmann::ordered_json object = ReadingJson(reading);
    std::string text = object["time"].get<std::string>();
    if (!reading.connected)
        return text + "  not connected" + (reading.reason.empty() ? "" : ": " + reading.reason) + "\n";
    text += "  " + Shown(object["mode"]);
    text +=
        "  level " + (reading.hasLevel ? std::to_string(*reading.snapshot.level) + "%" : std::string("-"));
    for (const MeasuredField& field : kMeasured)
        text += "  " + WithUnit(object[field.name], field.unit);
    text += "  key " + OnOff(object["key_on"], "on", "off") + "  interlock " +
            OnOff(object["interlock_closed"], "closed", "open");
    for (const CliError& error : reading.errors)
        text += "  [" + error.device + ": " + error.text + "]";
    // A warning that is off and one the laser did not report both print nothing here, while
    // ReadingStatusText shows "no" and "-".
    if (reading.hasWarning && reading.warning)
        text += "  [warning]";
    for (const Alarm& alarm : reading.alarms)
        text += "  ALARM " + AlarmLine(alarm);
    return text + "\n";
}

} // namespace varno
