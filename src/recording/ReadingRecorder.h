#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace varno {

// Writes a recording: the header when the file is opened, then each row as it comes, flushed to the
// disk at once so a crash or a power cut loses at most the row being written. Plain POSIX files, no
// window needed: a command-line tool records the same file.
class CReadingRecorder
{
public:
    enum class OpenMode
    {
        CreateNew, // fails when the file exists: nothing is overwritten without the operator's word
        Replace,
    };

    // How often a recording checks that its file still has a name in a folder.
    static constexpr std::int64_t LinkCheckPeriodMs = 1000;

    CReadingRecorder() = default;
    ~CReadingRecorder();
    CReadingRecorder(const CReadingRecorder&) = delete;
    CReadingRecorder& operator=(const CReadingRecorder&) = delete;

    // path is the file name's bytes as given, whatever their encoding. False with lastError set when
    // the file cannot be created or the header not written.
    bool Open(const std::string& path, OpenMode mode);
    // Records into folder, one file a day named by the rows' local date ("2026-12-15.csv"), opened for
    // nowMs's day at once and for each row's day as it comes. A day's file is appended to across
    // restarts and gets a header only when it is new; one that holds other columns is left alone and
    // the day goes on in "2026-12-15-2.csv". False with lastError set when no file can be opened.
    bool OpenDaily(const std::string& folder, std::int64_t nowMs);
    // False with lastError set when the row could not be written whole, or the file was deleted (its
    // folder removed): the recording is then closed, ending with its last whole row. timeMs is the
    // row's time; it paces the check for a deleted file.
    bool Write(const std::string& row, std::int64_t timeMs);
    void Close();

    bool IsOpen() const { return fd >= 0; }
    const std::string& Path() const { return path; }

    // Why the last Open or Write failed, for the operator: "Cannot write '/x/y.csv': Permission denied".
    std::string lastError;
    // True when the last Open failed because the file exists (CreateNew).
    bool lastErrorExists = false;

private:
    bool OpenDay(const std::string& newDay);
    bool WriteWhole(const std::string& row);
    bool Fail(const std::string& reason);

    int fd = -1;
    std::string path;
    // A daily recording's folder and the day of the file open now; empty for one file.
    std::string folder;
    std::string day;
    // The length of the header and the rows written whole: a failed write is cut back to it.
    off_t wholeLength = 0;
    bool linkChecked = false;
    std::int64_t linkCheckMs = 0;
};

} // namespace varno
