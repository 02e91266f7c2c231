#include "recording/ReadingRecorder.h"

#include "recording/ReadingCsv.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno {

namespace {

// The local date a row's time is recorded under, as its time column writes it.
std::string DayOf(std::int64_t timeMs)
{
    return FormatLocalIsoTime(timeMs).substr(0, 10);
}

// Where the last whole row of a file ends: a power cut can leave a row without its line end, and the
// next row must not be glued to it. At least `least`, the length of the header.
off_t EndOfLastWholeRow(int fd, off_t size, off_t least)
{
    char buffer[4096];
    off_t end = size;
    while (end > least) {
        const off_t start =
            end - static_cast<off_t>(sizeof buffer) > least ? end - static_cast<off_t>(sizeof buffer) : least;
        const ssize_t n = ::pread(fd, buffer, static_cast<std::size_t>(end - start), start);
        if (n != end - start)
            return least;
        for (ssize_t i = n; i > 0; --i)
            if (buffer[i - 1] == '\n')
                return start + i;
        end = start;
    }
    return least;
}

// A day's files beyond the first, for recordings whose columns changed during the day.
constexpr int MaxFilesADay = 100;

} // namespace

CReadingRecorder::~CReadingRecorder()
{
    Close();
}

bool CReadingRecorder::Open(const std::string& newPath, OpenMode mode)
{
    Close();
    folder.clear();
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

bool CReadingRecorder::OpenDaily(const std::string& newFolder, std::int64_t nowMs)
{
    Close();
    lastError.clear();
    lastErrorExists = false;
    folder = newFolder.empty() ? std::string(".") : newFolder;
    return OpenDay(DayOf(nowMs));
}

bool CReadingRecorder::OpenDay(const std::string& newDay)
{
    Close();
    const std::string header = ReadingCsvHeader();
    for (int n = 1; n <= MaxFilesADay; ++n) {
        const std::string name =
            folder + "/" + newDay + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".csv";
        // Not through a link someone put in the folder.
        const int file = ::open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (file < 0) {
            lastError = "Cannot write '" + name + "': " + std::strerror(errno);
            return false;
        }
        struct stat status;
        if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(file);
            lastError = "Cannot write '" + name + "': not a regular file";
            return false;
        }
        std::string first(header.size(), '\0');
        const bool ours = status.st_size == 0 || (::pread(file, first.data(), first.size(), 0) ==
                                                      static_cast<ssize_t>(first.size()) &&
                                                  first == header);
        if (!ours) {
            // Another program's file, or one with the columns of another version: left as it is.
            ::close(file);
            continue;
        }
        fd = file;
        path = name;
        day = newDay;
        linkChecked = false;
        if (status.st_size == 0) {
            wholeLength = 0;
            return WriteWhole(header);
        }
        wholeLength = EndOfLastWholeRow(fd, status.st_size, static_cast<off_t>(header.size()));
        if (wholeLength < status.st_size && ::ftruncate(fd, wholeLength) != 0)
            return Fail(std::string("cannot cut off its last row, which was cut short: ") +
                        std::strerror(errno));
        return true;
    }
    lastError = "Cannot write into '" + folder + "': " + std::to_string(MaxFilesADay) + " files of " +
                newDay + " hold other columns";
    return false;
}

bool CReadingRecorder::Write(const std::string& row, std::int64_t timeMs)
{
    if (!folder.empty() && fd >= 0 && DayOf(timeMs) != day && !OpenDay(DayOf(timeMs)))
        return false;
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
