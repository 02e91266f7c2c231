// The laser's status readings on their way into the trend: measured-value texts read as numbers, the
// day's history (a small ring here, so it wraps), the plot's decimation and the rows of a recording.
// Each line of the input is a reply as the status page reads it; a line that begins with "<" steps
// the computer's clock back, as a clock set back does.
#include "FuzzSupport.h"

#include "laser/DeviceErrorTable.h"
#include "laser/StatusPageReply.h"
#include "link/ProtocolText.h"
#include "recording/ReadingCsv.h"
#include "recording/ReadingHistory.h"
#include "recording/TrendReading.h"

#include <cmath>
#include <string>

namespace {

using namespace varno;

constexpr std::size_t kRingSize = 16;
constexpr int kColumns = 7;

void CheckReading(const TrendReading& reading)
{
    for (const float value : reading.values)
        FUZZ_CHECK(std::isnan(value) || std::isfinite(value));
    FUZZ_CHECK(reading.keyOn >= -1 && reading.keyOn <= 1);
    FUZZ_CHECK(reading.interlockOn >= -1 && reading.interlockOn <= 1);
}

// Twelve fields, one line; the laser's texts only ever reach the file as numbers.
void CheckCsvRow(const std::string& row)
{
    FUZZ_CHECK(!row.empty() && row.back() == '\n');
    int fields = 1;
    bool quoted = false;
    std::string field;
    std::vector<std::string> values;
    for (size_t i = 0; i + 1 < row.size(); ++i) {
        const char c = row[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            ++fields;
            values.push_back(field);
            field.clear();
            continue;
        } else {
            FUZZ_CHECK(quoted || (c != '\n' && c != '\r'));
        }
        field += c;
    }
    values.push_back(field);
    FUZZ_CHECK(!quoted && fields == 12);
    // The laser pads its error texts; the file holds them without the padding, quoted or not.
    std::string_view errorsField = values[10];
    if (errorsField.size() >= 2 && errorsField.back() == '"')
        errorsField.remove_suffix(1);
    FUZZ_CHECK(errorsField.empty() || (errorsField.back() != ' ' && errorsField.back() != '\t'));
    // The measured values: empty, or a number in fixed notation.
    for (int column = 3; column <= 7; ++column) {
        const std::string& value = values[static_cast<size_t>(column)];
        FUZZ_CHECK(value.size() < 64);
        for (const char c : value)
            FUZZ_CHECK((c >= '0' && c <= '9') || c == '.' || c == '-');
    }
}

void CheckHistory(const CReadingHistory& history)
{
    FUZZ_CHECK(history.Size() <= history.Capacity());
    for (size_t i = 1; i < history.Size(); ++i) {
        const TrendReading& before = history.At(i - 1);
        const TrendReading& after = history.At(i);
        // No line runs backwards in time, and gaps never come twice in a row.
        if (!before.gap && !after.gap)
            FUZZ_CHECK(after.timeMs >= before.timeMs);
        FUZZ_CHECK(!(before.gap && after.gap));
    }
}

void CheckPlot(const CReadingHistory& history, std::int64_t fromMs, std::int64_t toMs)
{
    for (int series = 0; series < kTrendSeriesCount; ++series) {
        size_t points = 0;
        for (const TrendSegment& segment :
             DecimateSeries(history, static_cast<TrendSeries>(series), fromMs, toMs, kColumns)) {
            FUZZ_CHECK(!segment.empty());
            for (const TrendPoint& point : segment) {
                FUZZ_CHECK(point.timeMs >= fromMs && point.timeMs <= toMs);
                FUZZ_CHECK(!std::isnan(point.value));
            }
            points += segment.size();
        }
        // Two points a column at most: the plot's cost does not grow with the history.
        FUZZ_CHECK(points <= 2 * kColumns);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CReadingHistory history(kRingSize);
    DeviceErrorTable errors;
    std::optional<int> level; // none until the laser reports one
    std::int64_t clockMs = 1700000000000;
    for (const std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
        clockMs += BeginsWith(line, "<") ? -3600000 : 1000;
        if (Contains(line, "?ERROR"))
            errors.Update(line, false);
        const StatusPageReply reply = ReadStatusPageReply(line);
        if (reply.level.hasLevel)
            level = reply.level.level;
        for (const std::string& value : reply.status.values) {
            if (const std::optional<double> number = ReadMeasuredValue(value))
                FUZZ_CHECK(std::isfinite(*number));
        }
        if (reply.status.hasMode) {
            StatusSnapshot snapshot;
            snapshot.timeMs = clockMs;
            snapshot.status = reply.status;
            snapshot.modeText = OperatingModeText(reply.status.mode, level.value_or(0));
            snapshot.level = level;
            snapshot.errorSummary = errors.summary;
            const TrendReading reading = MakeTrendReading(snapshot);
            CheckReading(reading);
            history.Append(reading);
            CheckCsvRow(ReadingCsvRow(snapshot));
        } else if (Contains(line, "Connection-Error")) {
            history.MarkGap(clockMs);
        }
        CheckHistory(history);
    }
    CheckPlot(history, clockMs - 20000, clockMs);
    return 0;
}
