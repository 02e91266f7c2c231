#pragma once

#include "audit/AuditRecord.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace varno {

// The audit file: one JSON object a line, each naming the SHA-256 of the line before it, so a changed,
// removed, inserted or reordered line breaks the chain. Lines are appended whole under an exclusive
// lock and reach the disk before Append returns; several programs may append to the same file.
// Every reason text starts "audit trail not writable: ".
class CAuditTrail
{
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    CAuditTrail() = default;
    ~CAuditTrail();
    CAuditTrail(const CAuditTrail&) = delete;
    CAuditTrail& operator=(const CAuditTrail&) = delete;

    // Creates the folders (0700) and the file (0600) where missing, and continues the chain from the
    // file's last line; false when the file cannot be opened or its last line is cut short or no record.
    bool Open(const std::string& path, std::string& why);
    void Close();
    bool IsOpen() const { return fd >= 0; }
    const std::string& Path() const { return path; }

    // Whether a record can be appended now: open, the last append went through, the file still where it
    // was opened, and room on the disk. The session asks before it sends a command.
    bool Ready(std::string& why);
    // Writes the record as the next line and syncs it to the disk.
    bool Append(const AuditRecord& record, std::string& why);

    // The number and hash of the last line written or found (0 and 64 zeros for an empty file).
    long long LastSeq() const { return lastSeq; }
    const std::string& LastHash() const { return lastHash; }

    // Below this much free space on the file's disk, no record is taken (a record is well under 4 KiB).
    void SetMinimumFreeBytes(unsigned long long bytes) { minimumFreeBytes = bytes; }
    void SetWallClock(WallClock clock) { wallClock = std::move(clock); }

    // The line a record becomes, without its line feed.
    static std::string FormLine(const AuditRecord& record, long long seq,
                                std::chrono::system_clock::time_point time, const std::string& prev);
    // UTC with milliseconds and Z: 2027-01-04T21:56:31.123Z.
    static std::string TimeText(std::chrono::system_clock::time_point time);

private:
    bool Refuse(std::string& why, const std::string& text);
    bool CheckPlace(std::string& why);
    bool CheckRoom(std::string& why);
    // Reads the file's last line into lastSeq and lastHash; the file's end is known afterwards.
    bool FollowTail(std::string& why);

    int fd = -1;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t knownEnd = 0;
    long long lastSeq = 0;
    std::string lastHash;
    bool lastAppendFailed = false;
    std::string lastFailure;
    unsigned long long minimumFreeBytes = 64 * 1024;
    WallClock wallClock = [] { return std::chrono::system_clock::now(); };
};

} // namespace varno
