/*
 * Reads the audit file back and checks its chain, in which each line carries the hash of the line
 * before it. ReadAuditLine turns one line into an entry, and both readers rest on it:
 * VerifyAuditText parses and hashes all lines, then walks them with the seq and hash that are due,
 * while ReadAuditEntries gathers what parses and checks no chain. VerifyAuditTrail runs the check
 * on a file, and AuditVerdictText words the result. The other functions find the default path and
 * user and convert a written time.
 */
#include "audit/AuditFile.h"

#include "audit/Sha256.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace varno {

namespace {

using Json = nlohmann::json;

bool IsLowerHex64(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A text field: a string, or null (and absent) as an empty optional.
bool ReadText(const Json& object, const char* name, std::optional<std::string>& value)
{
    const auto it = object.find(name);
    // Absent and null give the same result, so a record lacking a field is still read; a value of
    // another type makes the whole line no record.
    if (it == object.end() || it->is_null()) {
        value.reset();
        return true;
    }
    if (!it->is_string())
        return false;
    value = it->get<std::string>();
    return true;
}

bool ReadText(const Json& object, const char* name, std::string& value)
{
    std::optional<std::string> text;
    if (!ReadText(object, name, text))
        return false;
    value = text.value_or(std::string());
    return true;
}

std::string LineName(long long number)
{
    return "line " + std::to_string(number);
}

AuditVerdict Broken(long long number, std::string why)
{
    AuditVerdict verdict;
    verdict.brokenLine = number;
    verdict.why = std::move(why);
    return verdict;
}

// Parse result and hash are kept for each line so that the check can look ahead. The text is a
// view into the caller's buffer, which has to outlive it.
struct ReadLine
{
    std::string_view text;
    bool isRecord = false;
    AuditEntry entry;
    std::string hash;
};

} // namespace

bool ReadAuditLine(std::string_view line, AuditEntry& entry)
{
    entry = AuditEntry();
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is no
    // object either.
    const Json object = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!object.is_object())
        return false;
    const auto seq = object.find("seq");
    const auto prev = object.find("prev");
    const auto time = object.find("time");
    if (seq == object.end() || !seq->is_number_unsigned() || prev == object.end() || !prev->is_string() ||
        time == object.end() || !time->is_string())
        return false;
    const unsigned long long number = seq->get<unsigned long long>();
    // The upper bound of 2 to the 62nd keeps the cast exact and leaves room to add 1 for the next
    // record's seq.
    if (number < 1 || number > static_cast<unsigned long long>(1) << 62)
        return false;
    entry.seq = static_cast<long long>(number);
    entry.prev = prev->get<std::string>();
    entry.time = time->get<std::string>();
    if (!IsLowerHex64(entry.prev))
        return false;
    AuditRecord& record = entry.record;
    if (const auto laser = object.find("laser"); laser != object.end() && laser->is_object()) {
        if (!ReadText(*laser, "port", record.port) || !ReadText(*laser, "version", record.version))
            return false;
    }
    if (!ReadText(object, "source", record.source) || !ReadText(object, "who", record.who) ||
        !ReadText(object, "action", record.action) || !ReadText(object, "line", record.line) ||
        !ReadText(object, "before", record.before) || !ReadText(object, "after", record.after) ||
        !ReadText(object, "result", record.result) || !ReadText(object, "answer", record.answer) ||
        !ReadText(object, "reason", record.reason))
        return false;
    // The bytes are kept as they came, because the hash is over bytes: the same object written
    // with other spacing would hash differently.
    entry.text = std::string(line);
    return true;
}

AuditVerdict VerifyAuditText(std::string_view text)
{
    std::vector<ReadLine> lines;
    bool cutShort = false;
    // All lines are read before one is judged, as telling a changed line from a removed or moved
    // one takes the lines after it. A closing line feed adds no empty line: "a\nb\n" gives two.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ReadLine line;
        if (end == std::string_view::npos) {
            line.text = text.substr(start);
            cutShort = true;
            start = text.size();
        } else {
            line.text = text.substr(start, end - start);
            start = end + 1;
        }
        line.isRecord = ReadAuditLine(line.text, line.entry);
        line.hash = Sha256Hex(line.text);
        lines.push_back(std::move(line));
    }

    // prevHash and due describe the line expected next. They move on only past a sound line, so at
    // the first broken one they still tell what was due there.
    std::string prevHash = kAuditFirstPrev;
    long long due = 1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const long long number = static_cast<long long>(i) + 1;
        const ReadLine& line = lines[i];
        // A last line without its line feed fails even if it parses, but only when the walk gets
        // there: an earlier break is reported instead.
        if (cutShort && i + 1 == lines.size())
            return Broken(number, LineName(number) + " is cut short: it ends without a line feed");
        if (!line.isRecord)
            return Broken(number, LineName(number) + " was changed: it is no record");
        const long long seq = line.entry.seq;
        const bool prevMatches = line.entry.prev == prevHash;
        if (seq == due && prevMatches) {
            prevHash = line.hash;
            ++due;
            continue;
        }
        const std::string seqText =
            " (seq " + std::to_string(seq) + " where " + std::to_string(due) + " was due)";
        if (prevMatches)
            return Broken(number, LineName(number) + " was changed: its seq is wrong" + seqText);
        const ReadLine* next = i + 1 < lines.size() && lines[i + 1].isRecord ? &lines[i + 1] : nullptr;
        if (seq == due) {
            // The line names a predecessor that is not the line before it: either that line was changed,
            // or this line's prev was; the line after tells which, as it still names this line's hash.
            const bool thisLineVouched = next != nullptr && next->entry.prev == line.hash;
            if (number > 1 && (thisLineVouched || next == nullptr))
                return Broken(number - 1, LineName(number - 1) + " was changed: " + LineName(number) +
                                              "'s prev does not match its hash");
            return Broken(number, LineName(number) + " was changed: its prev does not match " +
                                      (number > 1 ? LineName(number - 1) : std::string("a new file")));
        }
        if (seq > due) {
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (lines[j].isRecord && lines[j].entry.seq >= due && lines[j].entry.seq < seq)
                    return Broken(number, "lines were reordered: " + LineName(number) + " holds seq " +
                                              std::to_string(seq) + " where " + std::to_string(due) +
                                              " was due; seq " + std::to_string(lines[j].entry.seq) +
                                              " follows at " + LineName(static_cast<long long>(j) + 1));
            }
            const long long missing = seq - due;
            return Broken(number, std::to_string(missing) + (missing == 1 ? " line was" : " lines were") +
                                      " removed before " + LineName(number) + seqText);
        }
        // Here seq is below due. If the next line has the due seq and names the last sound hash,
        // the chain closes once this line is left out, so it is the extra one.
        if (next != nullptr && next->entry.seq == due && next->entry.prev == prevHash)
            return Broken(number, LineName(number) + " was inserted" + seqText);
        return Broken(number, "lines were inserted or reordered at " + LineName(number) + seqText);
    }
    // An empty text gets here too and is whole, with 0 lines, last seq 0 and kAuditFirstPrev as
    // its last hash.
    AuditVerdict verdict;
    verdict.whole = true;
    verdict.lines = static_cast<long long>(lines.size());
    verdict.lastSeq = due - 1;
    verdict.lastHash = prevHash;
    return verdict;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& why)
{
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // The message is made before close, which may overwrite errno.
            why = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return true;
}

AuditVerdict VerifyAuditTrail(const std::string& path)
{
    std::string text;
    std::string why;
    if (!ReadWholeFile(path, text, why)) {
        // brokenLine stays 0, which is how AuditVerdictText knows to give the reason alone.
        AuditVerdict verdict;
        verdict.why = why;
        return verdict;
    }
    return VerifyAuditText(text);
}

bool ReadAuditEntries(const std::string& path, std::vector<AuditEntry>& entries, long long& skipped,
                      std::string& why)
{
    entries.clear();
    skipped = 0;
    std::string text;
    if (!ReadWholeFile(path, text, why))
        return false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without a line feed is still tried here; start then lands past the end,
        // which stops the loop.
        if (end == std::string::npos)
            end = text.size();
        AuditEntry entry;
        if (ReadAuditLine(std::string_view(text).substr(start, end - start), entry))
            entries.push_back(std::move(entry));
        else
            ++skipped;
        start = end + 1;
    }
    return true;
}

std::string OperatingSystemUser()
{
    const uid_t uid = ::geteuid();
    if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    return std::to_string(uid);
}

std::string DefaultAuditPath()
{
    // A relative XDG_STATE_HOME counts as unset, as the desktop's base directories have it.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* user = ::getpwuid(::getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        base = std::string(home) + "/.local/state";
    }
    return base + "/varno-control/audit.jsonl";
}

bool ReadAuditTime(std::string_view text, long long& msSinceEpoch)
{
    // 2027-01-04T21:56:31.123Z
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return false;
    const auto number = [&](size_t at, size_t length, int& value) {
        value = 0;
        for (size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second) || !number(20, 3, ms))
        return false;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // The date is checked as a whole, so February 30 fails. Second 60 is let through, as in a leap
    // second, and counts as the start of the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return false;
    const auto time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + milliseconds(ms);
    // For example, 1970-01-02T00:00:01.500Z gives 86400000 + 1500 = 86401500.
    msSinceEpoch = duration_cast<milliseconds>(time.time_since_epoch()).count();
    return true;
}

std::string AuditVerdictText(const std::string& path, const AuditVerdict& verdict)
{
    if (verdict.whole)
        return path + ": the chain is whole: " + std::to_string(verdict.lines) +
               (verdict.lines == 1 ? " line" : " lines") + ", last seq " + std::to_string(verdict.lastSeq) +
               "\nlast hash " + verdict.lastHash;
    if (verdict.brokenLine > 0)
        return path + ": the chain is broken at line " + std::to_string(verdict.brokenLine) + ": " +
               verdict.why;
    return verdict.why;
}

} // namespace varno
