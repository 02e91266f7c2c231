#pragma once

#include "recording/TrendReading.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace varno {

// The rows of a recording, one line each, ended by a line feed. Every field is formed by this program
// (numbers, fixed words and texts from its own tables), never copied from the laser's line, so a
// spreadsheet cannot be handed a formula.
std::string ReadingCsvHeader();
// A reading; event is empty, or says what came before it ("Readings resumed" after an outage).
std::string ReadingCsvRow(const StatusSnapshot& snapshot, std::string_view event = {});
// An outage: the time and the link state in the event column, the rest empty.
std::string OutageCsvRow(std::int64_t timeMs, std::string_view linkState);
// Something that happened between readings (an alarm raised, acknowledged, cleared): the time and the
// event column, the rest empty, like an outage's row.
std::string EventCsvRow(std::int64_t timeMs, std::string_view event);

// A field as RFC 4180 has it: in double quotes, its quotes doubled, when it holds a comma, a quote or a
// line end; as it is otherwise.
std::string CsvQuoted(std::string_view text);

// ISO 8601 local time with its offset to UTC, to the millisecond: "2026-12-15T10:45:07.123+01:00".
// Replies come when the laser answers, so two readings may share a second.
std::string FormatLocalIsoTime(std::int64_t timeMs);

} // namespace varno
