#pragma once

#include "trend/TrendReading.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace varno {

// The rows of a recording, one line each, ended by a line feed. Every field is formed by this program
// (numbers, fixed words and texts from its own tables), never copied from the laser's line, so a
// spreadsheet cannot be handed a formula.
std::string ReadingCsvHeader();
std::string ReadingCsvRow(const StatusSnapshot& snapshot);
// An outage: the time and the link state in the mode column, the rest empty.
std::string OutageCsvRow(std::int64_t timeMs, std::string_view linkState);

// ISO 8601 local time with its offset to UTC, to the second: "2026-12-15T10:45:07+01:00".
std::string FormatLocalIsoTime(std::int64_t timeMs);

} // namespace varno
