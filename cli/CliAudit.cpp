// varno-cli audit verify and audit show: the audit trail read back.
#include "CliAudit.h"

#include "CliReading.h"
#include "audit/AuditFile.h"

#include <cstdio>

namespace varno {

namespace {

// A recorded text for a terminal: control bytes as \xNN, so a recorded line cannot steer it.
std::string Printable(const std::string& text)
{
    std::string shown;
    // Read as unsigned char, bytes from 0x80 up compare as large values and pass through
    // unchanged, so UTF-8 text stays readable. With a signed char they would be negative and fall
    // under the 0x20 test.
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            // Four characters and the terminator fit the buffer: an escape byte, 0x1b, becomes
            // \x1B.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// A missing value shows as "-", so the "before -> after" pair keeps both its sides.
std::string Value(const std::optional<std::string>& value)
{
    return value ? Printable(*value) : std::string("-");
}

std::string EntryText(const AuditEntry& entry)
{
    const AuditRecord& r = entry.record;
    std::string text = Printable(entry.time) + "  #" + std::to_string(entry.seq) + "  " +
                       Printable(r.source) + "  " + Printable(r.who) + "  " + Printable(r.action) + "  " +
                       Value(r.before) + " -> " + Value(r.after) + "  " + Printable(r.result) + "  line " +
                       Printable(r.line);
    if (r.answer)
        text += "  answer " + Printable(*r.answer);
    text += "  laser " + Printable(r.port);
    if (r.version)
        text += " " + Printable(*r.version);
    if (r.reason)
        text += "  reason: " + Printable(*r.reason);
    return text;
}

int Verify(const std::string& path, bool json)
{
    const AuditVerdict verdict = VerifyAuditTrail(path);
    // Not whole with brokenLine 0 means that no line can be named as the broken one. That goes to
    // stderr with an exit code of its own, and stdout stays empty even with json set.
    if (!verdict.whole && verdict.brokenLine == 0) {
        std::fprintf(stderr, "varno-cli: %s\n", verdict.why.c_str());
        return ExitPortFailed;
    }
    if (json) {
        nlohmann::ordered_json object;
        object["file"] = path;
        object["whole"] = verdict.whole;
        if (verdict.whole) {
            object["lines"] = verdict.lines;
            object["lastSeq"] = verdict.lastSeq;
            object["lastHash"] = verdict.lastHash;
        } else {
            object["brokenLine"] = verdict.brokenLine;
            object["why"] = verdict.why;
        }
        std::printf("%s\n", JsonText(object).c_str());
    } else {
        std::printf("%s\n", AuditVerdictText(path, verdict).c_str());
    }
    // A broken trail is still a completed check: its verdict goes to stdout, and only the exit
    // code tells a script the difference.
    return verdict.whole ? ExitDone : ExitRefused;
}

int Show(const std::string& path, const CliOptions& options)
{
    std::vector<AuditEntry> entries;
    long long skipped = 0;
    std::string why;
    if (!ReadAuditEntries(path, entries, skipped, why)) {
        std::fprintf(stderr, "varno-cli: %s\n", why.c_str());
        return ExitPortFailed;
    }
    for (const AuditEntry& entry : entries) {
        long long ms = 0;
        // The time is parsed only when a start is given. An entry exactly at sinceMs is kept; one
        // whose time cannot be read is left out, as it cannot be placed.
        if (options.hasSince && (!ReadAuditTime(entry.time, ms) || ms < options.sinceMs))
            continue;
        // The line as written is the JSON: it stays the record whose hash the next line names.
        std::printf("%s\n", options.json ? entry.text.c_str() : EntryText(entry).c_str());
    }
    // Told on stderr, so stdout holds nothing but entries; skipped lines do not change the exit
    // code.
    if (skipped > 0)
        std::fprintf(stderr,
                     "varno-cli: %lld lines of %s are no record (varno-cli audit verify tells more)\n",
                     skipped, path.c_str());
    return ExitDone;
}

} // namespace

int RunAuditCommand(const CliOptions& options)
{
    const std::string path = options.file.empty() ? DefaultAuditPath() : options.file;
    // Every command other than AuditVerify ends in Show, so a new audit command needs its own
    // branch before that.
    if (options.command == CliCommand::AuditVerify)
        return Verify(path, options.json);
    return Show(path, options);
}

} // namespace varno
