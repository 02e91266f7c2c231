#pragma once

#include <string>

namespace varno {

// Writes a recording: the header when the file is opened, then each row as it comes, flushed to the
// disk at once so a crash or a power cut loses at most the row being written.
class CReadingRecorder
{
public:
    enum class OpenMode
    {
        CreateNew, // fails when the file exists: nothing is overwritten without the operator's word
        Replace,
    };

    CReadingRecorder() = default;
    ~CReadingRecorder();
    CReadingRecorder(const CReadingRecorder&) = delete;
    CReadingRecorder& operator=(const CReadingRecorder&) = delete;

    // False with lastError set when the file cannot be created or the header not written.
    bool Open(const std::string& path, OpenMode mode);
    // False with lastError set when the row could not be written; the recording is then closed.
    bool Write(const std::string& row);
    void Close();

    bool IsOpen() const { return fd >= 0; }
    const std::string& Path() const { return path; }

    // Why the last Open or Write failed, for the operator: "Cannot write '/x/y.csv': Permission denied".
    std::string lastError;
    // True when the last Open failed because the file exists (CreateNew).
    bool lastErrorExists = false;

private:
    int fd = -1;
    std::string path;
};

} // namespace varno
