#pragma once

#include "audit/AuditRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace varno {

// One line of the audit file as read back.
struct AuditEntry
{
    long long seq = 0;
    std::string time;
    std::string prev;
    AuditRecord record;
    std::string text; // the line's bytes as written, without its line feed
};

// Reads one line of the audit file (without its line feed); false when it is no record (not a JSON
// object with a seq from 1, a time and a prev of 64 lower-case hex digits).
bool ReadAuditLine(std::string_view line, AuditEntry& entry);

// What checking the chain found. A file that cannot be read is not whole and names no line.
struct AuditVerdict
{
    bool whole = false;
    long long lines = 0;
    long long lastSeq = 0;
    std::string lastHash; // of the last line: it vouches for every line before it
    long long brokenLine = 0;
    std::string why;
};

// Checks every line's seq and prev from the first line on and stops at the first broken one.
AuditVerdict VerifyAuditText(std::string_view text);
AuditVerdict VerifyAuditTrail(const std::string& path);
// The verdict in the words the shell tool and the window share: "PATH: the chain is whole: N lines, last
// seq S" with "last hash H" on a line of its own, or "PATH: the chain is broken at line N: why", or why a
// file that could not be read was not.
std::string AuditVerdictText(const std::string& path, const AuditVerdict& verdict);

// The file's records in order; a line that is no record is skipped and counted in skipped.
bool ReadAuditEntries(const std::string& path, std::vector<AuditEntry>& entries, long long& skipped,
                      std::string& why);
bool ReadWholeFile(const std::string& path, std::string& text, std::string& why);

// $XDG_STATE_HOME/varno-control/audit.jsonl, or ~/.local/state/varno-control/audit.jsonl.
std::string DefaultAuditPath();
// The user the program runs as, by name (its number when it has none), for the records' "who".
std::string OperatingSystemUser();

// Milliseconds since 1970 of a time as the trail writes it (2027-01-04T21:56:31.123Z); false otherwise.
bool ReadAuditTime(std::string_view text, long long& msSinceEpoch);

} // namespace varno
