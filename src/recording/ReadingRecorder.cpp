#include "recording/ReadingRecorder.h"

#include "recording/ReadingCsv.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::CreateNew ? O_EXCL : O_TRUNC);
    fd = ::open(newPath.c_str(), flags, 0644);
    if (fd < 0) {
        lastErrorExists = errno == EEXIST;
        lastError = lastErrorExists ? "The file '" + newPath + "' exists already"
                                    : "Cannot write '" + newPath + "': " + std::strerror(errno);
        return false;
    }
    path = newPath;
    wholeLength = 0;
    linkChecked = false;
    return WriteWhole(ReadingCsvHeader());
}

bool CReadingRecorder::Write(const std::string& row, std::int64_t timeMs)
{
    if (fd < 0)
        return false;
    // A file whose folder was removed takes every row and is gone when the recording ends: its link
    // count says so. The wall clock may be set back; that counts as time passed.
    if (!linkChecked || timeMs - linkCheckMs >= LinkCheckPeriodMs || timeMs < linkCheckMs) {
        linkChecked = true;
        linkCheckMs = timeMs;
        struct stat status;
        if (::fstat(fd, &status) == 0 && status.st_nlink == 0)
            return Fail("the file was deleted");
    }
    return WriteWhole(row);
}

bool CReadingRecorder::WriteWhole(const std::string& row)
{
    std::size_t written = 0;
    int error = 0;
    while (written < row.size() && error == 0) {
        const ssize_t n = ::write(fd, row.data() + written, row.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            error = n < 0 ? errno : EIO;
    }
    // One row a second: a data sync per row is cheap and keeps the file whole after a power cut. A
    // file that cannot be synced at all (a device) is not an error; a sync that fails is.
    if (error == 0 && ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (error != 0) {
        // A full disk takes part of a row: cut it off, so the file ends with its last whole row and
        // whatever reads it next is not handed half a reading.
        if (written > 0 && ::ftruncate(fd, wholeLength) != 0)
            return Fail(std::string(std::strerror(error)) + ", and its last row is cut short");
        return Fail(std::strerror(error));
    }
    wholeLength += static_cast<off_t>(written);
    return true;
}

bool CReadingRecorder::Fail(const std::string& reason)
{
    lastError = "Cannot write '" + path + "': " + reason;
    Close();
    return false;
}

void CReadingRecorder::Close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace varno
