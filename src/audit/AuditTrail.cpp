/*
 * Appends records to the audit file so that each line carries the next seq and the hash of the
 * line before it. Open has to come first: it makes the folders, opens the file and lets FollowTail
 * learn the last seq and hash. Append then runs Ready, takes the file lock, reads the tail again
 * if the size has moved, writes one line and syncs it. lastSeq, lastHash and knownEnd describe the
 * file's end as last seen, and lastAppendFailed makes Ready read that end again before more is
 * taken.
 */
#include "audit/AuditTrail.h"

#include "audit/AuditFile.h"
#include "audit/Sha256.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace varno {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Refuse puts this in front of a reason, and Open cuts it off again by its length, so lastFailure
// holds the bare reason and Ready can refuse with it without doubling the prefix.
constexpr const char* kNotWritable = "audit trail not writable: ";

bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned int point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            point = c & 0x1fu;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            point = c & 0x0fu;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            point = c & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto follow = static_cast<unsigned char>(text[i + k]);
            if ((follow & 0xc0u) != 0x80u)
                return false;
            point = (point << 6) | (follow & 0x3fu);
        }
        // Overlong forms, surrogates and points past the Unicode range fail although their bytes
        // have the right pattern: e0 80 80 gives point 0, below 0x800, while e2 82 ac gives 0x20ac
        // and passes.
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10ffff)) ||
            (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

// JSON holds Unicode text only. The laser's lines and the terminal's are Latin-1, so a text that is not
// UTF-8 is read as Latin-1: every byte stays recorded as the character it stands for.
std::string JsonText(const std::string& text)
{
    if (IsUtf8(text))
        return text;
    std::string utf8;
    for (const unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // Latin-1 codes equal Unicode points, so two bytes are enough: 0xb0 becomes 0xc2 0xb0.
            utf8 += static_cast<char>(0xc0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return utf8;
}

OrderedJson Nullable(const std::optional<std::string>& text)
{
    return text ? OrderedJson(JsonText(*text)) : OrderedJson(nullptr);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p with 0700 for what it creates: the trail's folder is the operator's own.
bool MakeFolders(const std::string& folder, std::string& error)
{
    // Each prefix that ends before a slash is made, then the whole: "/a/b" makes "/a" and "/a/b".
    // Starting at 1 keeps a leading slash from giving an empty name.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST above also comes from a plain file of that name, so the full path is checked for
    // being a folder.
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

// Holds the trail's exclusive lock for one append or one reading of the tail, so that two programs
// appending to one file keep one chain.
class CFileLock
{
public:
    explicit CFileLock(int fd) : fd(fd)
    {
        // The call waits until other holders let go. An interruption by a signal is tried again;
        // another error leaves the object unlocked, so callers have to ask IsLocked before they go
        // on.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = errno;
                return;
            }
        }
        locked = true;
    }
    ~CFileLock()
    {
        if (locked)
            ::flock(fd, LOCK_UN);
    }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;
    bool IsLocked() const { return locked; }
    int Error() const { return error; }

private:
    int fd;
    bool locked = false;
    int error = 0;
};

} // namespace

CAuditTrail::~CAuditTrail()
{
    Close();
}

void CAuditTrail::Close()
{
    if (fd >= 0)
        ::close(fd);
    // path and lastFailure stay as they are, so Ready can still name the file when it refuses.
    fd = -1;
    lastAppendFailed = false;
}

bool CAuditTrail::Refuse(std::string& why, const std::string& text)
{
    why = kNotWritable + text;
    return false;
}

bool CAuditTrail::Open(const std::string& filePath, std::string& why)
{
    Close();
    path = filePath;
    lastSeq = 0;
    lastHash = kAuditFirstPrev;
    knownEnd = -1;
    std::string error;
    if (path.empty() || !MakeFolders(FolderOf(path), error)) {
        lastFailure = path.empty() ? "no file named" : error;
        return Refuse(why, lastFailure);
    }
    const int opened = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (opened < 0) {
        lastFailure = "cannot open " + path + ": " + std::strerror(errno);
        return Refuse(why, lastFailure);
    }
    struct stat info = {};
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(opened);
        lastFailure = path + " is not a regular file";
        return Refuse(why, lastFailure);
    }
    fd = opened;
    // Device and inode identify the opened file itself; CheckPlace later compares them with what
    // stands at the path.
    device = info.st_dev;
    inode = info.st_ino;
    // The tail is read under the lock, or a line another program is still writing could be taken
    // for one cut short.
    const CFileLock lock(fd);
    if (!lock.IsLocked() || !FollowTail(why)) {
        if (!lock.IsLocked())
            Refuse(why, "cannot lock " + path + ": " + std::strerror(lock.Error()));
        lastFailure = why.substr(std::strlen(kNotWritable));
        ::close(fd);
        fd = -1;
        return false;
    }
    return true;
}

// Learns the last seq and hash from the last line alone; earlier lines are not checked. The caller
// holds the lock. lastSeq, lastHash and knownEnd change only on success, so a refusal leaves them
// as they were.
bool CAuditTrail::FollowTail(std::string& why)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return Refuse(why, "cannot read " + path + ": " + std::strerror(errno));
    const off_t end = info.st_size;
    if (end == 0) {
        lastSeq = 0;
        lastHash = kAuditFirstPrev;
        knownEnd = 0;
        return true;
    }
    // Back from the end to the line feed before the last line.
    std::string tail;
    off_t start = end;
    size_t lineStart = std::string::npos;
    while (start > 0) {
        const off_t chunk = std::min<off_t>(start, 4096);
        start -= chunk;
        std::string piece(static_cast<size_t>(chunk), '\0');
        if (::pread(fd, piece.data(), piece.size(), start) != chunk)
            return Refuse(why, "cannot read " + path + ": " + std::strerror(errno));
        tail.insert(0, piece);
        if (tail.back() != '\n')
            return Refuse(why, "the last line of " + path +
                                   " is cut short, so the chain is broken there; no record is "
                                   "appended after it (varno-cli audit verify shows where)");
        // The search starts one before the end to skip the last line's own feed: in "A\nB\n" it
        // finds the feed at 1, so the last line starts at 2 and is "B".
        const size_t feed = tail.size() >= 2 ? tail.rfind('\n', tail.size() - 2) : std::string::npos;
        if (feed != std::string::npos) {
            lineStart = feed + 1;
            break;
        }
    }
    if (lineStart == std::string::npos)
        lineStart = 0;
    const std::string line = tail.substr(lineStart, tail.size() - 1 - lineStart);
    AuditEntry entry;
    if (!ReadAuditLine(line, entry))
        return Refuse(why, "the last line of " + path +
                               " is no record, so the chain is broken there; no record is appended "
                               "after it (varno-cli audit verify shows where)");
    lastSeq = entry.seq;
    lastHash = Sha256Hex(line);
    knownEnd = end;
    return true;
}

bool CAuditTrail::CheckPlace(std::string& why)
{
    // Records written to a file no longer at its name would be out of every reader's sight.
    struct stat named = {};
    if (::stat(path.c_str(), &named) != 0) {
        struct stat folder = {};
        if (::stat(FolderOf(path).c_str(), &folder) != 0)
            return Refuse(why, "the folder " + FolderOf(path) + " is gone");
        return Refuse(why, path + " was removed");
    }
    if (named.st_dev != device || named.st_ino != inode)
        return Refuse(why, path + " was replaced by another file");
    return true;
}

bool CAuditTrail::CheckRoom(std::string& why)
{
    struct statvfs disk = {};
    if (::fstatvfs(fd, &disk) != 0)
        return Refuse(why, "cannot ask how much room the disk of " + path + " has: " + std::strerror(errno));
    // f_bavail counts the blocks open to ordinary users, without those kept for root: 1000 blocks
    // of 4096 bytes give 4096000. Both are widened before the product is formed.
    const unsigned long long room =
        static_cast<unsigned long long>(disk.f_bavail) * static_cast<unsigned long long>(disk.f_frsize);
    if (room < minimumFreeBytes)
        return Refuse(why, "no room on the disk of " + path + " (" + std::to_string(room) + " bytes free, " +
                               std::to_string(minimumFreeBytes) + " needed)");
    return true;
}

// Tells whether a record could be appended now, without writing one. Append calls it before taking
// its own lock: the lock made in here is on the same descriptor, so releasing it would drop
// Append's too.
bool CAuditTrail::Ready(std::string& why)
{
    if (fd < 0)
        return Refuse(why, path.empty() ? std::string("no file opened")
                                        : (lastFailure.empty() ? path + " is not open" : lastFailure));
    if (!CheckPlace(why))
        return false;
    if (lastAppendFailed) {
        // What the failed write left is read again; the trail takes records once its last line is whole.
        const CFileLock lock(fd);
        std::string tailWhy;
        if (!lock.IsLocked() || !FollowTail(tailWhy))
            return Refuse(why, lastFailure);
        lastAppendFailed = false;
    }
    return CheckRoom(why);
}

bool CAuditTrail::Append(const AuditRecord& record, std::string& why)
{
    if (!Ready(why))
        return false;
    const CFileLock lock(fd);
    if (!lock.IsLocked())
        return Refuse(why, "cannot lock " + path + ": " + std::strerror(lock.Error()));
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return Refuse(why, "cannot read " + path + ": " + std::strerror(errno));
    // Another program appended since: continue its chain.
    if (info.st_size != knownEnd && !FollowTail(why))
        return false;
    const off_t before = info.st_size;
    // Seq and prev are settled under the lock, so another program that takes the lock cannot use
    // the same ones.
    const std::string text = FormLine(record, lastSeq + 1, wallClock(), lastHash);
    const std::string line = text + '\n';
    ssize_t written = -1;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(line.size())) {
        const int error = errno;
        lastAppendFailed = true;
        lastFailure = written < 0 ? "cannot write " + path + ": " + std::strerror(error)
                                  : "the disk took only " + std::to_string(written) + " of " +
                                        std::to_string(line.size()) + " bytes for " + path;
        // A piece of a line would break the chain for every later record: it is taken off again.
        if (written > 0 && ::ftruncate(fd, before) != 0)
            lastFailure += "; the piece written could not be taken off: " + std::string(std::strerror(errno));
        // No file has size -1, so the known end cannot match by chance and the tail has to be read
        // again.
        knownEnd = -1;
        return Refuse(why, lastFailure);
    }
    knownEnd = before + static_cast<off_t>(line.size());
    lastSeq += 1;
    // Hashed without the line feed, as FollowTail and VerifyAuditText do; with it, the next line's
    // prev would not match.
    lastHash = Sha256Hex(text);
    // The line is in the file even if this fails, so seq and hash have moved on already. The
    // caller still hears of a failure, because the line may not survive a power loss.
    if (::fdatasync(fd) != 0) {
        lastAppendFailed = true;
        lastFailure = "cannot bring " + path + " to the disk: " + std::strerror(errno);
        return Refuse(why, lastFailure);
    }
    return true;
}

std::string CAuditTrail::TimeText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // floor rounds down before 1970 too, so the milliseconds stay within 0 to 999: one millisecond
    // before 1970 gives second -1 and 999, written as 1969-12-31T23:59:59.999Z.
    const auto ms = floor<milliseconds>(time);
    const auto secs = floor<seconds>(ms);
    const std::time_t whole = system_clock::to_time_t(secs);
    std::tm parts = {};
    ::gmtime_r(&whole, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>((ms - secs).count()));
    return text;
}

// The result is one line without its feed: dump adds no breaks at indent -1 and escapes those
// inside texts, so readers can split the file at line feeds.
std::string CAuditTrail::FormLine(const AuditRecord& record, long long seq,
                                  std::chrono::system_clock::time_point time, const std::string& prev)
{
    // Keys stay in the order they are added. ReadAuditLine looks them up by these names, so a key
    // renamed here alone would be lost or make the line no record.
    OrderedJson object;
    object["seq"] = seq;
    object["time"] = TimeText(time);
    object["source"] = JsonText(record.source);
    object["who"] = JsonText(record.who);
    OrderedJson laser;
    laser["port"] = JsonText(record.port);
    laser["version"] = Nullable(record.version);
    object["laser"] = laser;
    object["action"] = JsonText(record.action);
    object["line"] = JsonText(record.line);
    object["before"] = Nullable(record.before);
    object["after"] = Nullable(record.after);
    object["result"] = JsonText(record.result);
    object["answer"] = Nullable(record.answer);
    object["reason"] = Nullable(record.reason);
    object["prev"] = prev;
    // Every text is UTF-8 by now; replacing instead of throwing keeps the interface free of exceptions.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace varno
