/*
 * Appends rows to a file through a raw descriptor, where an fd of -1 means closed. Open sends the
 * header through Write, so a failed header also sets lastError and closes the file.
 */
#include "trend/ReadingRecorder.h"

#include "trend/ReadingCsv.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace varno {

CReadingRecorder::~CReadingRecorder()
{
    Close();
}

bool CReadingRecorder::Open(const std::string& newPath, OpenMode mode)
{
    Close();
    lastError.clear();
    lastErrorExists = false;
    // With O_EXCL the system checks and creates in one step, so no file can slip in between.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::CreateNew ? O_EXCL : O_TRUNC);
    fd = ::open(newPath.c_str(), flags, 0644);
    if (fd < 0) {
        lastErrorExists = errno == EEXIST;
        lastError = lastErrorExists ? "The file '" + newPath + "' exists already"
                                    : "Cannot write '" + newPath + "': " + std::strerror(errno);
        return false;
    }
    path = newPath;
    return Write(ReadingCsvHeader());
}

bool CReadingRecorder::Write(const std::string& row)
{
    if (fd < 0)
        return false;
    // One call may take only part of a row: 40 of 100 bytes leaves 60 for the next.
    std::size_t written = 0;
    while (written < row.size()) {
        const ssize_t n = ::write(fd, row.data() + written, row.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of zero sets no errno, so EIO stands in.
            lastError = "Cannot write '" + path + "': " + std::strerror(n < 0 ? errno : EIO);
            Close();
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // One row a second: a data sync per row is cheap and keeps the file whole after a power cut.
    ::fdatasync(fd);
    return true;
}

void CReadingRecorder::Close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace varno
