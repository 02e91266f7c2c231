/*
 * Builds the text lines of a recording and returns them as strings; writing them is left to the
 * caller. Reading rows and event rows both end in JoinRow, which gives them the same number of
 * columns, with the time first and the event last. Free texts go through CsvQuoted beforehand,
 * because JoinRow adds nothing but commas and the line feed.
 */
#include "recording/ReadingCsv.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace varno {

namespace {

// Must equal the number of names in ReadingCsvHeader and of fields in ReadingCsvRow, or cells slip
// under the wrong heading.
constexpr int kColumnCount = 12;

// Fixed decimals as the laser reports them: tenths of a watt and a degree, hundredths of an ampere.
std::string NumberField(const std::optional<double>& value, int decimals)
{
    // A missing value becomes an empty cell, which stays distinct from a measured 0.
    if (!value)
        return {};
    // to_chars ignores the locale, so the decimal sign is a point and cannot split the cell. A
    // number too long for the buffer gives an error and thus an empty cell.
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// The laser pads its error texts with blanks; a cell of its own ends at the last character shown.
std::string_view WithoutTrailingBlanks(std::string_view text)
{
    const auto end = text.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string JoinRow(const std::string (&fields)[kColumnCount])
{
    std::string row;
    for (int i = 0; i < kColumnCount; ++i) {
        if (i > 0)
            row += ',';
        row += fields[i];
    }
    return row + '\n';
}

} // namespace

std::string ReadingCsvHeader()
{
    // The measured values under the names the shell tool's readings give them.
    return "time,mode,level_percent,output_power_W,diode_current_A,diode_temperature_C,heat_sink_temperature_"
           "C,"
           "nlo_temperature_C,key,interlock,errors,event\n";
}

std::string ReadingCsvRow(const StatusSnapshot& snapshot, std::string_view event)
{
    const StatusReply& status = snapshot.status;
    auto value = [&](StatusValuePlace place) {
        const int decimals = place == DiodeCurrentValue ? 2 : 1;
        // Places beyond the values the reply held are not read; they give an empty cell.
        return NumberField(place < status.valueCount ? ReadMeasuredValue(status.values[place]) : std::nullopt,
                           decimals);
    };
    const std::string fields[kColumnCount] = {
        FormatLocalIsoTime(snapshot.timeMs),
        CsvQuoted(snapshot.modeText),
        snapshot.level ? std::to_string(*snapshot.level) : std::string(),
        value(PowerValue),
        value(DiodeCurrentValue),
        value(DiodeTemperatureValue),
        value(HeatSinkTemperatureValue),
        value(NloTemperatureValue),
        status.hasKey ? (status.keyOn ? "on" : "off") : "",
        status.hasInterlock ? (status.interlockOn ? "closed" : "open") : "",
        CsvQuoted(WithoutTrailingBlanks(snapshot.errorSummary)),
        CsvQuoted(event),
    };
    return JoinRow(fields);
}

std::string OutageCsvRow(std::int64_t timeMs, std::string_view linkState)
{
    return EventCsvRow(timeMs, linkState);
}

std::string EventCsvRow(std::int64_t timeMs, std::string_view event)
{
    // The ten fields between time and event stay empty, so the row still has its eleven commas.
    std::string fields[kColumnCount];
    fields[0] = FormatLocalIsoTime(timeMs);
    fields[kColumnCount - 1] = CsvQuoted(event);
    return JoinRow(fields);
}

std::string CsvQuoted(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    // For example, a,"b" becomes "a,""b""".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string FormatLocalIsoTime(std::int64_t timeMs)
{
    // Division rounds toward zero, so times before 1970 need a step back: -1 ms gives second -1
    // and 999 ms, not second 0 and -1 ms.
    const bool beforeTheSecond = timeMs % 1000 < 0;
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000 - (beforeTheSecond ? 1 : 0));
    const int milliseconds = static_cast<int>(timeMs % 1000 + (beforeTheSecond ? 1000 : 0));
    std::tm local{};
    // A time that cannot be converted gives an empty text.
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    const long offsetMinutes = local.tm_gmtoff / 60;
    // The sign is taken off before splitting: -210 minutes prints as -03:30.
    const int offset = static_cast<int>((offsetMinutes < 0 ? -offsetMinutes : offsetMinutes) % (24L * 60));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, milliseconds, offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buffer;
}

} // namespace varno
