/*
 * Follows laser readings from the status reply along two paths: into a bounded history, thinned
 * out to line segments and time marks for a plot, and into the rows of a CSV file. CTrendLog joins
 * both, so that an outage becomes a gap in the one and an event row in the other. The file tests
 * write to the disk and provoke failures through permissions, size limits, a tiny file system and
 * /dev/full. Time zone, size limit and signal handler belong to the whole process, so the tests
 * that change them put them back and must not run beside others in threads.
 */
#include "recording/ReadingCsv.h"
#include "recording/ReadingHistory.h"
#include "recording/ReadingRecorder.h"
#include "recording/TimeTicks.h"
#include "recording/TrendLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace varno;

namespace {

// Times are milliseconds since 1970 in UTC throughout, so this is one second.
constexpr std::int64_t kSecond = 1000;

// Puts the same value into every series, so a test may look at whichever it likes; NAN makes all
// of them missing.
TrendReading Reading(std::int64_t timeMs, float power)
{
    TrendReading reading;
    reading.timeMs = timeMs;
    for (float& value : reading.values)
        value = power;
    return reading;
}

// Local time rendering depends on TZ: pin it for the test and restore it after.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // Copied before setenv below, which may change or free the text that getenv points to.
        if (const char* old = std::getenv("TZ"))
            saved = old;
        setenv("TZ", zone, 1);
        // The C library need not notice a changed TZ by itself; tzset makes it read the variable
        // again.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (saved.empty())
            unsetenv("TZ");
        else
            setenv("TZ", saved.c_str(), 1);
        tzset();
    }

private:
    std::string saved;
};

// Opens the file afresh, so it sees only what has left the recorder's own buffers. A file that
// cannot be opened reads as an empty text.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of its own under the temporary folder, removed with everything in it.
class ScopedFolder
{
public:
    // The process id in the name keeps test programs running at the same time out of each other's
    // folders.
    explicit ScopedFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~ScopedFolder()
    {
        // Some tests remove the folder themselves, and a destructor must not throw, so the outcome
        // is dropped.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    const std::filesystem::path path;
};

// A row of a recording, `length` bytes with its line end.
std::string Row(std::size_t length)
{
    // The length counts the line end and must be at least 1; 0 would wrap around in the
    // subtraction.
    return std::string(length - 1, 'x') + '\n';
}

// Writes rows until the recorder refuses one; the number written, or -1 when it never refused.
int WriteUntilRefused(CReadingRecorder& recorder, const std::string& row)
{
    // Row i is written at i milliseconds. When it is refused, rows 0 to i - 1 went in, so i is the
    // number written. The bound ends the loop should no refusal ever come.
    for (int i = 0; i < 10000; ++i) {
        if (!recorder.Write(row, i))
            return i;
    }
    return -1;
}

} // namespace

TEST(ReadingHistory, KeepsTheNewestReadingsWhenFull)
{
    // Six readings go into four places: those of seconds 0 and 1 drop out, so At(0) is second 2
    // and the latest is second 5.
    CReadingHistory history(4);
    for (int i = 0; i < 6; ++i)
        history.Append(Reading(i * kSecond, static_cast<float>(i)));
    ASSERT_EQ(history.Size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(history.At(i).timeMs, static_cast<std::int64_t>(i + 2) * kSecond);
    ASSERT_NE(history.Latest(), nullptr);
    EXPECT_EQ(history.Latest()->timeMs, 5 * kSecond);

    // Cleared after it wrapped, then filled past its capacity again: the same order from the oldest.
    history.Clear();
    // Seconds 10 to 14 are one too many for four places, so 10 drops out and At(0) is second 11.
    for (int i = 10; i < 15; ++i)
        history.Append(Reading(i * kSecond, static_cast<float>(i)));
    ASSERT_EQ(history.Size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(history.At(i).timeMs, static_cast<std::int64_t>(i + 11) * kSecond);
}

TEST(ReadingHistory, DefaultCapacityHoldsADayOfPolling)
{
    const CReadingHistory history;
    // 86,400 is a day at one reading a second. At up to 40 bytes each, that many take about 3.5
    // MB.
    EXPECT_GE(history.Capacity(), 86400u);
    EXPECT_LE(sizeof(TrendReading), 40u); // the memory budget stated in the header
}

TEST(ReadingHistory, GapsAreRecordedOnceAndEndTheLatestReading)
{
    CReadingHistory history;
    history.MarkGap(0); // nothing to separate yet
    EXPECT_EQ(history.Size(), 0u);
    history.Append(Reading(1 * kSecond, 1));
    history.MarkGap(2 * kSecond);
    // A gap right after a gap adds nothing: the size stays at 2, one reading and one gap.
    history.MarkGap(3 * kSecond);
    EXPECT_EQ(history.Size(), 2u);
    EXPECT_TRUE(history.At(1).gap);
    // During an outage there is no latest reading, although an older one is still stored.
    EXPECT_EQ(history.Latest(), nullptr);

    // The computer's clock set back: a gap keeps the line from running backwards.
    history.Append(Reading(10 * kSecond, 1));
    // 5 s after 10 s runs backwards, so Append puts a gap in by itself. The entries are then 1 s,
    // gap, 10 s, gap, 5 s, which makes the new gap number 3.
    history.Append(Reading(5 * kSecond, 1));
    ASSERT_EQ(history.Size(), 5u);
    EXPECT_TRUE(history.At(3).gap);
}

TEST(TrendReading, ValuesTheReplyDidNotCarryAreMissing)
{
    StatusSnapshot snapshot;
    snapshot.timeMs = 42;
    // "NTab" has no digits, and the reply ends before the diode current and the heat sink. The
    // field after the bad one is still read, so a single bad value does not cost the rest.
    snapshot.status = ReadStatusReply("?STAT MDRN KYOF ILON PW1.5 NTab DT24.8 ACK");
    snapshot.level = 45;
    const TrendReading reading = MakeTrendReading(snapshot);
    EXPECT_FLOAT_EQ(reading.Value(TrendSeries::Power), 1.5f);
    EXPECT_TRUE(std::isnan(reading.Value(TrendSeries::NloTemperature))); // no number at all: not 0
    EXPECT_FLOAT_EQ(reading.Value(TrendSeries::DiodeTemperature), 24.8f);
    EXPECT_TRUE(std::isnan(reading.Value(TrendSeries::DiodeCurrent)));
    EXPECT_EQ(reading.mode, OperatingMode::Run);
    EXPECT_EQ(reading.keyOn, 0);
    EXPECT_EQ(reading.interlockOn, 1);
    EXPECT_EQ(reading.level, 45);
}

TEST(TrendReading, AValueBeyondAFloatIsMissingNotInfinite)
{
    // A status field keeps four characters, so "NT9e99" reaches 9e99; the others show the borders.
    StatusSnapshot snapshot;
    snapshot.status = ReadStatusReply("?STAT MDRN KYON ILON PW9e9 NT9e99 DT24.8 DC1.20 HT30.1 ACK");
    // Guards the assignments below, which index into the values.
    ASSERT_EQ(snapshot.status.valueCount, 5);
    // Set directly because "-9e99" is too long for a field of a reply. The largest float is about
    // 3.4e38, so 1e38 still fits and 1e39 does not; without the check the conversion would give
    // infinity and spoil the plot's scale.
    snapshot.status.values[DiodeTemperatureValue] = "-9e99";
    snapshot.status.values[DiodeCurrentValue] = "1e38";
    snapshot.status.values[HeatSinkTemperatureValue] = "1e39";
    const TrendReading reading = MakeTrendReading(snapshot);
    EXPECT_FLOAT_EQ(reading.Value(TrendSeries::Power), 9e9f);
    EXPECT_TRUE(std::isnan(reading.Value(TrendSeries::NloTemperature)));
    EXPECT_TRUE(std::isnan(reading.Value(TrendSeries::DiodeTemperature)));
    EXPECT_FLOAT_EQ(reading.Value(TrendSeries::DiodeCurrent), 1e38f);
    EXPECT_TRUE(std::isnan(reading.Value(TrendSeries::HeatSinkTemperature)));
}

TEST(DecimateSeries, ADayShrinksToTwoPointsPerColumnKeepingTheExtremes)
{
    const std::int64_t day = 86400 * kSecond;
    // One spike each way, inside column 100 of 800.
    const std::int64_t spikeUp = 100 * day / 800 + 5 * kSecond;
    // A column covers 86,400,000 / 800 = 108,000 ms, and column 100 starts at 10,800,000. The
    // spikes at 10,805,000 and 10,808,000 share it, so both its highest and its lowest value have
    // to survive.
    const std::int64_t spikeDown = spikeUp + 3 * kSecond;
    CReadingHistory history;
    for (std::int64_t t = 0; t <= day; t += kSecond)
        history.Append(Reading(t, t == spikeUp ? 9.0f : t == spikeDown ? -9.0f : 1.0f));

    const auto segments = DecimateSeries(history, TrendSeries::Power, 0, day, 800);
    // No gap and no missing value, so the whole day is a single line.
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_LE(segments[0].size(), 2u * 800u);
    bool sawUp = false, sawDown = false;
    for (std::size_t i = 0; i < segments[0].size(); ++i) {
        const TrendPoint& point = segments[0][i];
        // Time and value must both match exactly: a point that was averaged or moved to the
        // column's edge does not count.
        sawUp |= point.timeMs == spikeUp && point.value == 9.0f;
        sawDown |= point.timeMs == spikeDown && point.value == -9.0f;
        if (i > 0) {
            // Within a column the highest and the lowest value must come out in order of time, not
            // in a fixed order; here the highest comes first.
            EXPECT_LE(segments[0][i - 1].timeMs, point.timeMs);
        }
    }
    EXPECT_TRUE(sawUp);
    EXPECT_TRUE(sawDown);
}

TEST(DecimateSeries, GapsAndMissingValuesSplitTheLine)
{
    CReadingHistory history;
    history.Append(Reading(0, 1));
    history.Append(Reading(1 * kSecond, 2));
    history.MarkGap(2 * kSecond);
    history.Append(Reading(3 * kSecond, 3));
    history.Append(Reading(4 * kSecond, NAN));
    history.Append(Reading(5 * kSecond, 5));
    history.Append(Reading(99 * kSecond, 7)); // outside the span

    // The gap and the NAN each end a line: seconds 0 and 1 form the first, second 3 the next and
    // second 5 the last. Second 99 lies beyond the span and adds none.
    const auto segments = DecimateSeries(history, TrendSeries::Power, 0, 10 * kSecond, 1000);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].size(), 2u);
    EXPECT_EQ(segments[1].size(), 1u);
    EXPECT_EQ(segments[2].size(), 1u);
    EXPECT_EQ(segments[2][0].value, 5);

    // A plot without width and a span without length give no lines, where dividing by either would
    // fail.
    EXPECT_TRUE(DecimateSeries(history, TrendSeries::Power, 0, 10 * kSecond, 0).empty());
    EXPECT_TRUE(DecimateSeries(history, TrendSeries::Power, 10, 10, 100).empty());
}

TEST(ReadingCsv, RowsHoldNumbersAndWordsOfTheirOwn)
{
    // In a TZ text the offset counts as positive towards the west, so the minus sign puts this
    // zone ahead of UTC.
    const ScopedTimeZone zone("XXX-1:30"); // UTC+01:30
    StatusSnapshot snapshot;
    snapshot.timeMs = 1'765'800'000'123; // 2025-12-15 12:00:00.123 UTC
    snapshot.status = ReadStatusReply("?STAT MDRN KYOF ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    snapshot.modeText = "RUN 45%";
    snapshot.level = 45;
    snapshot.errorSummary = "Diode: no current, too hot   \t ";

    EXPECT_EQ(ReadingCsvHeader(),
              "time,mode,level_percent,output_power_W,diode_current_A,diode_temperature_C,"
              "heat_sink_temperature_C,nlo_temperature_C,key,interlock,errors,event\n");
    // The columns have their own order: the diode current comes before the temperatures although
    // the reply sends it after them. Numbers keep the laser's own digits, as in "1.20", and an
    // interlock that is off is written as "open". The error text loses its trailing blanks and is
    // quoted because of its comma.
    EXPECT_EQ(ReadingCsvRow(snapshot),
              "2025-12-15T13:30:00.123+01:30,RUN 45%,45,1.5,1.20,24.8,30.1,25.0,off,open,"
              "\"Diode: no current, too hot\",\n");
    // Only the first and the last of the twelve columns are filled, with eleven commas between
    // them, so that the row still lines up with the header.
    EXPECT_EQ(OutageCsvRow(snapshot.timeMs, "Laser not responding!"),
              "2025-12-15T13:30:00.123+01:30,,,,,,,,,,,Laser not responding!\n");

    // A reply cut short, and a laser whose level is not read yet: what is not known stays empty.
    snapshot.status = ReadStatusReply("?STAT MDOF KYON");
    snapshot.modeText = "OFF";
    snapshot.level.reset();
    // Blanks alone count as no error and leave the column empty instead of quoting spaces.
    snapshot.errorSummary = "   ";
    EXPECT_EQ(ReadingCsvRow(snapshot, "Readings resumed"),
              "2025-12-15T13:30:00.123+01:30,OFF,,,,,,,on,,,Readings resumed\n");
}

TEST(ReadingCsv, NegativeOffsetsAndTimesBeforeTheSecond)
{
    const ScopedTimeZone zone("XXX5"); // UTC-05:00
    EXPECT_EQ(FormatLocalIsoTime(999), "1969-12-31T19:00:00.999-05:00");
    EXPECT_EQ(FormatLocalIsoTime(1000), "1969-12-31T19:00:01.000-05:00");
    // One millisecond before 1970 belongs to the second before it, with 999 ms. Plain division
    // rounds towards zero and would give second 0 with -1 ms.
    EXPECT_EQ(FormatLocalIsoTime(-1), "1969-12-31T18:59:59.999-05:00");
}

TEST(ReadingRecorder, WritesTheHeaderThenEachRowAndNeverOverwritesUnasked)
{
    const auto folder = std::filesystem::temp_directory_path() / ("varno-rec-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "run.csv";

    CReadingRecorder recorder;
    ASSERT_TRUE(recorder.Open(file.string(), CReadingRecorder::OpenMode::CreateNew)) << recorder.lastError;
    ASSERT_TRUE(recorder.Write("a\n", 0));
    EXPECT_EQ(ReadFile(file), ReadingCsvHeader() + "a\n"); // on the disk before Close
    recorder.Close();

    EXPECT_FALSE(recorder.Open(file.string(), CReadingRecorder::OpenMode::CreateNew));
    // Tells a file that is already there from other failures, so that a caller can offer to
    // replace it.
    EXPECT_TRUE(recorder.lastErrorExists);
    EXPECT_EQ(recorder.lastError, "The file '" + file.string() + "' exists already");
    EXPECT_EQ(ReadFile(file), ReadingCsvHeader() + "a\n");
    // Replace empties the file and writes the header again, so the row "a" is gone afterwards.
    ASSERT_TRUE(recorder.Open(file.string(), CReadingRecorder::OpenMode::Replace));
    recorder.Close();
    EXPECT_EQ(ReadFile(file), ReadingCsvHeader());

    EXPECT_FALSE(
        recorder.Open((folder / "missing" / "x.csv").string(), CReadingRecorder::OpenMode::CreateNew));
    // The flag from the earlier refusal does not linger: this failure has another reason.
    EXPECT_FALSE(recorder.lastErrorExists);
    EXPECT_NE(recorder.lastError.find("No such file or directory"), std::string::npos) << recorder.lastError;
    // After an Open that failed there is no file, and Write refuses instead of dropping the row
    // silently.
    EXPECT_FALSE(recorder.Write("b\n", 0));
    std::filesystem::remove_all(folder);
}

TEST(ReadingRecorder, AFolderWithoutWritePermissionIsReported)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    const auto folder = std::filesystem::temp_directory_path() / ("varno-ro-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The folder can still be listed and entered, but no file can be created in it.
    chmod(folder.c_str(), 0555);
    CReadingRecorder recorder;
    EXPECT_FALSE(recorder.Open((folder / "x.csv").string(), CReadingRecorder::OpenMode::CreateNew));
    EXPECT_NE(recorder.lastError.find("Permission denied"), std::string::npos) << recorder.lastError;
    // Given back before the removal, which would need it if a file had been created after all.
    chmod(folder.c_str(), 0755);
    std::filesystem::remove_all(folder);
}

TEST(ReadingRecorder, AFileWhoseFolderIsRemovedIsNoticedWithinASecond)
{
    ScopedFolder folder("varno-gone");
    const std::string file = (folder.path / "run.csv").string();
    CReadingRecorder recorder;
    ASSERT_TRUE(recorder.Open(file, CReadingRecorder::OpenMode::CreateNew)) << recorder.lastError;
    ASSERT_TRUE(recorder.Write("a\n", 10'000));
    // On Linux an open file can still be written after it was deleted, so the write itself reports
    // nothing; the recorder has to look whether the file is still there.
    std::filesystem::remove_all(folder.path);
    EXPECT_TRUE(recorder.Write("b\n", 10'500)) << "checked at most once a second";
    // The first row was written at 10,000 ms, so 10,500 is too soon to look again and 11,000 is
    // due. The refusal also closes the recorder.
    EXPECT_FALSE(recorder.Write("c\n", 11'000));
    EXPECT_EQ(recorder.lastError, "Cannot write '" + file + "': the file was deleted");
    EXPECT_FALSE(recorder.IsOpen());
}

// A service that records into a folder restarts: the day's file is appended to, with one header.
TEST(DailyRecording, OneFileADayAppendedAcrossRestartsWithAHeaderOnlyInANewFile)
{
    const ScopedTimeZone zone("XXX-1"); // UTC+01:00: the day is the local one, as the rows' times say
    ScopedFolder folder("varno-daily");
    constexpr std::int64_t kLastSecondUtc = 1'797'379'199'000;    // 2026-12-15 23:59:59 UTC
    // One second later it is midnight here but only 23:00 in UTC. A recorder that went by the UTC
    // day would put the row "c" into the first file.
    const std::int64_t evening = kLastSecondUtc - 3600 * kSecond; // 2026-12-15 23:59:59 local
    const auto first = folder.path / "2026-12-15.csv", second = folder.path / "2026-12-16.csv";

    {
        // The block's end destroys the recorder without a call to Close, as when the service
        // stops.
        CReadingRecorder recorder;
        ASSERT_TRUE(recorder.OpenDaily(folder.path.string(), evening)) << recorder.lastError;
        EXPECT_EQ(recorder.Path(), first.string());
        ASSERT_TRUE(recorder.Write("a\n", evening));
    }
    CReadingRecorder restarted;
    ASSERT_TRUE(restarted.OpenDaily(folder.path.string(), evening)) << restarted.lastError;
    ASSERT_TRUE(restarted.Write("b\n", evening + 500));
    EXPECT_EQ(ReadFile(first), ReadingCsvHeader() + "a\nb\n");

    // The first row after midnight starts the next day's file; a clock put back goes back to its day.
    ASSERT_TRUE(restarted.Write("c\n", evening + kSecond));
    EXPECT_EQ(restarted.Path(), second.string());
    ASSERT_TRUE(restarted.Write("d\n", evening + 2 * kSecond));
    // The first file is opened again and added to, with no second header, so "e" follows "b"
    // although its time is earlier.
    ASSERT_TRUE(restarted.Write("e\n", evening - kSecond));
    EXPECT_EQ(ReadFile(first), ReadingCsvHeader() + "a\nb\ne\n");
    EXPECT_EQ(ReadFile(second), ReadingCsvHeader() + "c\nd\n");
}

TEST(DailyRecording, ARowCutShortAndAFileOfOtherColumnsAreNeverWrittenAfter)
{
    const ScopedTimeZone zone("UTC0");
    ScopedFolder folder("varno-daily-odd");
    constexpr std::int64_t kNoon = 1'797'336'000'000; // 2026-12-15 12:00 UTC
    const auto today = folder.path / "2026-12-15.csv";

    // A power cut in the middle of a row: the rows go on after the last whole one.
    std::ofstream(today) << ReadingCsvHeader() << "a\nhalf a r";
    {
        // OpenDaily cuts "half a r" off, back to the last line end, before anything is added;
        // otherwise the next row would read "half a rb".
        CReadingRecorder recorder;
        ASSERT_TRUE(recorder.OpenDaily(folder.path.string(), kNoon)) << recorder.lastError;
        ASSERT_TRUE(recorder.Write("b\n", kNoon));
    }
    EXPECT_EQ(ReadFile(today), ReadingCsvHeader() + "a\nb\n");

    // A file of an older version's columns, or not a recording at all, is left as it is.
    std::ofstream(today, std::ios::trunc) << "time,mode\n1,OFF\n";
    CReadingRecorder recorder;
    ASSERT_TRUE(recorder.OpenDaily(folder.path.string(), kNoon)) << recorder.lastError;
    // The day's name is taken by a file with other columns, so a number is added to it instead of
    // mixing two layouts in one file.
    EXPECT_EQ(recorder.Path(), (folder.path / "2026-12-15-2.csv").string());
    ASSERT_TRUE(recorder.Write("c\n", kNoon));
    EXPECT_EQ(ReadFile(today), "time,mode\n1,OFF\n");
    EXPECT_EQ(ReadFile(folder.path / "2026-12-15-2.csv"), ReadingCsvHeader() + "c\n");

    // Nowhere to write: said at the start, not at the first reading.
    EXPECT_FALSE(recorder.OpenDaily((folder.path / "missing").string(), kNoon));
    EXPECT_NE(recorder.lastError.find("No such file or directory"), std::string::npos) << recorder.lastError;
    EXPECT_FALSE(recorder.IsOpen());
}

TEST(ReadingRecorder, AWriteThatFailsShortCutsTheFileBackToItsLastWholeRow)
{
    // A file size limit makes the third row a short write, then EFBIG, as a full disk does.
    ScopedFolder folder("varno-short");
    const auto file = folder.path / "run.csv";
    const std::string row = Row(100);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Room for the header and two and a half rows of 100 bytes: the third row gets 50 bytes in
    // before the limit stops it.
    const rlim_t limit = ReadingCsvHeader().size() + 250;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit)
        GTEST_SKIP() << "the file size limit is lower than the test needs";
    // By default this signal ends the process. Ignored, it lets the write fail with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard one stays, as an ordinary user could not raise it
    // again.
    limited.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CReadingRecorder recorder;
    const bool opened = recorder.Open(file.string(), CReadingRecorder::OpenMode::CreateNew);
    const int written = WriteUntilRefused(recorder, row);
    // Limit and handler are put back before the first check, because a failed ASSERT leaves the
    // test at once and the tests after it would run under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(opened);
    EXPECT_EQ(written, 2);
    // The 50 bytes of the third row are gone again, so the file ends with a whole row.
    EXPECT_EQ(ReadFile(file), ReadingCsvHeader() + row + row);
    EXPECT_EQ(recorder.lastError, "Cannot write '" + file.string() + "': " + std::strerror(EFBIG));
    EXPECT_FALSE(recorder.IsOpen());
}

TEST(ReadingRecorder, AFullFileSystemCutsTheFileBackToItsLastWholeRow)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    // A mount namespace of this test process only: the small file system is seen nowhere else.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    ScopedFolder folder("varno-full");
    if (mount("tmpfs", folder.path.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const auto file = folder.path / "run.csv";
    // A row length that does not divide what is left of the 8 KiB, so the last row is torn.
    std::string row = Row(100);
    // If the rows filled the space exactly, the next one would write nothing and there would be no
    // torn row to cut off. 101 then leaves a rest, as no number below 10,100 is a multiple of both
    // 100 and 101.
    if ((8192 - ReadingCsvHeader().size()) % row.size() == 0)
        row = Row(101);
    CReadingRecorder recorder;
    ASSERT_TRUE(recorder.Open(file.string(), CReadingRecorder::OpenMode::CreateNew)) << recorder.lastError;
    const int written = WriteUntilRefused(recorder, row);
    // Read before the unmounting, which takes the file with it.
    const std::string text = ReadFile(file);
    umount(folder.path.c_str());

    ASSERT_GT(written, 0);
    // The size matches the accepted rows exactly, so nothing of the refused one is left.
    EXPECT_EQ(text.size(), ReadingCsvHeader().size() + static_cast<std::size_t>(written) * row.size());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(recorder.lastError, "Cannot write '" + file.string() + "': " + std::strerror(ENOSPC));
}

TEST(ReadingRecorder, ADeviceThatIsAlwaysFullRefusesTheHeader)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    CReadingRecorder recorder;
    // This device opens normally but fails each write with ENOSPC. Open writes the header itself,
    // so the failure shows here and not at the first row. Replace is needed because the path
    // exists already.
    EXPECT_FALSE(recorder.Open("/dev/full", CReadingRecorder::OpenMode::Replace));
    EXPECT_EQ(recorder.lastError, std::string("Cannot write '/dev/full': ") + std::strerror(ENOSPC));
    EXPECT_FALSE(recorder.IsOpen());
}

TEST(TrendLog, AnOutageIsOneRowAndTheReadingAfterItSaysSo)
{
    const ScopedTimeZone zone("UTC0");
    ScopedFolder folder("varno-log");
    const auto file = folder.path / "run.csv";
    CTrendLog log;
    ASSERT_TRUE(log.recorder.Open(file.string(), CReadingRecorder::OpenMode::CreateNew));
    StatusSnapshot snapshot;
    snapshot.status = ReadStatusReply("?STAT MDRN KYON ILON PW1.5 ACK");
    snapshot.modeText = "RUN 51%";
    snapshot.level = 51;
    // Changes only the time. The snapshot is captured by reference, so what the test sets on it
    // later goes into the next reading.
    const auto read = [&](std::int64_t timeMs) {
        snapshot.timeMs = timeMs;
        return log.AddReading(snapshot);
    };

    EXPECT_TRUE(log.AddOutage(0, "Port changed")) << "nothing to separate before the first reading";
    EXPECT_TRUE(read(1'000));
    // The reason given here also decides the event of the next reading: "Polling resumed" after
    // this one, "Readings resumed" after the others.
    EXPECT_TRUE(log.AddOutage(2'000, CTrendLog::PollingPaused));
    // Still the same outage, so neither a row nor a gap is added and the first reason stands. It
    // returns true because nothing failed.
    EXPECT_TRUE(log.AddOutage(3'000, "Laser not responding!")) << "one row an outage";
    EXPECT_TRUE(read(41'250));
    EXPECT_TRUE(read(42'000));
    EXPECT_TRUE(log.AddOutage(43'000, "Port changed"));
    // Another laser: its level not read yet, nothing of the last one's is kept.
    snapshot.modeText = "OFF";
    snapshot.level.reset();
    snapshot.status = ReadStatusReply("?STAT MDOF KYOF ILON PW0.0 ACK");
    EXPECT_TRUE(read(50'000));

    EXPECT_EQ(ReadFile(file),
              ReadingCsvHeader() +
                  "1970-01-01T00:00:01.000+00:00,RUN 51%,51,1.5,,,,,on,closed,,\n"
                  "1970-01-01T00:00:02.000+00:00,,,,,,,,,,,Polling paused\n"
                  "1970-01-01T00:00:41.250+00:00,RUN 51%,51,1.5,,,,,on,closed,,Polling resumed\n"
                  "1970-01-01T00:00:42.000+00:00,RUN 51%,51,1.5,,,,,on,closed,,\n"
                  "1970-01-01T00:00:43.000+00:00,,,,,,,,,,,Port changed\n"
                  "1970-01-01T00:00:50.000+00:00,OFF,,0.0,,,,,off,closed,,Readings resumed\n");
    // The entries are reading, gap, reading, reading, gap, reading. The outage reported before the
    // first reading left none.
    ASSERT_EQ(log.history.Size(), 6u);
    EXPECT_TRUE(log.history.At(1).gap);
    EXPECT_TRUE(log.history.At(4).gap);
    // A level that is not known is stored as -1, so it cannot be taken for a level of 0.
    EXPECT_EQ(log.history.At(5).level, -1);
}

TEST(TrendLog, AFailedOutageRowClosesTheRecordingAsAFailedReadingRowDoes)
{
    ScopedFolder folder("varno-fail");
    CTrendLog log;
    ASSERT_TRUE(log.recorder.Open((folder.path / "run.csv").string(), CReadingRecorder::OpenMode::CreateNew));
    StatusSnapshot snapshot;
    snapshot.timeMs = 1'000;
    ASSERT_TRUE(log.AddReading(snapshot));
    std::filesystem::remove_all(folder.path);
    // A second after the last row the recorder looks for its file again, so the outage row is the
    // one that finds it deleted.
    EXPECT_FALSE(log.AddOutage(2'000, "Laser not responding!"));
    EXPECT_FALSE(log.recorder.IsOpen());
    EXPECT_NE(log.recorder.lastError.find("the file was deleted"), std::string::npos);
    EXPECT_TRUE(log.history.At(1).gap) << "the trend goes on without the file";
}

TEST(ReadingHistory, TheReadingNearestAMomentUnlessAnOutageIsNearer)
{
    CReadingHistory history;
    for (std::int64_t t = 1; t <= 5; ++t)
        history.Append(Reading(t * kSecond, static_cast<float>(t)));
    history.MarkGap(6 * kSecond);
    history.Append(Reading(20 * kSecond, 20));

    // At 3,400 the reading at 3,000 is 400 ms away and the one at 4,000 is 600, so the earlier
    // wins. At 6,200 the reading at 5,000 is within the 1,500 allowed, but the gap at 6,000 is
    // nearer, so there is none. A tolerance of 0 still finds an exact match.
    const struct
    {
        const char* name;
        std::int64_t timeMs;
        std::int64_t toleranceMs;
        float expected; // NaN: none
    } cases[] = {
        {"between two readings, the nearer", 3'400, 1'000, 3},
        {"exactly on a reading", 5'000, 0, 5},
        {"the outage is nearer", 6'200, 1'500, NAN},
        {"nothing within the tolerance", 12'000, 2'000, NAN},
        {"after the outage", 19'000, 1'500, 20},
    };
    for (const auto& c : cases) {
        const TrendReading* reading = history.Nearest(c.timeMs, c.toleranceMs);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(reading, nullptr) << c.name;
        } else {
            // Leaves the test before the null pointer would be used below.
            ASSERT_NE(reading, nullptr) << c.name;
            EXPECT_EQ(reading->Value(TrendSeries::Power), c.expected) << c.name;
        }
    }
}

namespace {

// The marks of an axis as text: "18:00/2025-12-14 20:00 ..." (the date after a slash where shown).
std::string TickText(const std::vector<TimeTick>& ticks)
{
    std::string text;
    for (const TimeTick& tick : ticks) {
        if (!text.empty())
            text += ' ';
        text += tick.time;
        // The date is empty for most marks and is added only where the axis shows it.
        if (!tick.date.empty())
            text += '/' + tick.date;
    }
    return text;
}

} // namespace

TEST(TimeTicks, RoundLocalTimesForEachSpanWithTheDateWhereTheDayChanges)
{
    const ScopedTimeZone zone("XXX-5:30"); // UTC+05:30: the marks follow the local clock, not UTC
    constexpr std::int64_t kMinute = 60 * kSecond;
    constexpr std::int64_t kHour = 60 * kMinute;
    // 2025-12-15 17:30:00 local.
    constexpr std::int64_t kLocalHalfPastFive = 1'765'800'000'000;
    // 200,500 ms, so most windows below end at 17:33:20.5. Five minutes back is 17:28:20.5, which
    // makes 17:29 the first whole minute inside.
    constexpr std::int64_t kOdd = 3 * kMinute + 20 * kSecond + 500; // the window opened at an odd time
    const struct
    {
        const char* name;
        std::int64_t toMs;
        std::int64_t spanMs;
        // The room for marks decides the step along with the span: eight hours get a mark every
        // hour with room for 10, but every two hours with room for 6. Dates appear only when the
        // span crosses midnight, at the first mark and at the first one of the new day.
        int maxTicks;
        std::int64_t step;
        const char* ticks;
    } cases[] = {
        {"five minutes, every minute", kLocalHalfPastFive + kOdd, 5 * kMinute, 10, kMinute,
         "17:29 17:30 17:31 17:32 17:33"},
        {"an hour, every ten minutes", kLocalHalfPastFive + kOdd, kHour, 10, 10 * kMinute,
         "16:40 16:50 17:00 17:10 17:20 17:30"},
        {"eight hours, every hour", kLocalHalfPastFive + kOdd, 8 * kHour, 10, kHour,
         "10:00 11:00 12:00 13:00 14:00 15:00 16:00 17:00"},
        {"eight hours on a narrow plot, every two hours", kLocalHalfPastFive + kOdd, 8 * kHour, 6, 2 * kHour,
         "10:00 12:00 14:00 16:00"},
        {"a day, every two hours, dated", kLocalHalfPastFive + kOdd, 24 * kHour, 12, 2 * kHour,
         "18:00/2025-12-14 20:00 22:00 00:00/2025-12-15 02:00 04:00 06:00 08:00 10:00 12:00 14:00 16:00"},
        {"an hour across midnight, dated", kLocalHalfPastFive + 7 * kHour + kOdd, kHour, 10, 10 * kMinute,
         "23:40/2025-12-15 23:50 00:00/2025-12-16 00:10 00:20 00:30"},
        {"a mark on the span's first moment", kLocalHalfPastFive, 5 * kMinute, 10, kMinute,
         "17:25 17:26 17:27 17:28 17:29 17:30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeTickStep(c.spanMs, c.maxTicks), c.step) << c.name;
        const std::vector<TimeTick> ticks = TimeTicks(c.toMs - c.spanMs, c.toMs, c.maxTicks);
        EXPECT_EQ(TickText(ticks), c.ticks) << c.name;
        // The marks are round by the local clock, so the zone's 5:30 is added before dividing.
        // 17:00 here is 11:30 in UTC, which is no whole hour by itself.
        for (const TimeTick& tick : ticks)
            EXPECT_EQ((tick.timeMs + 5 * kHour + 30 * kMinute) % c.step, 0) << c.name << " " << tick.time;
    }

    // Wide enough for thirty marks: five minutes in ten seconds, with the seconds shown.
    const auto fine = TimeTicks(kLocalHalfPastFive + kOdd - 5 * kMinute, kLocalHalfPastFive + kOdd, 30);
    // From 17:28:30 to 17:33:20 are 290 seconds, hence 29 steps of ten and 30 marks. The check
    // comes first because front and back need a mark to be there.
    ASSERT_EQ(fine.size(), 30u);
    EXPECT_EQ(fine.front().time, "17:28:30");
    EXPECT_EQ(fine.back().time, "17:33:20");
}

TEST(TimeTicks, TheClockPutBackRepeatsAnHourOfMarks)
{
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3"); // back from 03:00 to 02:00 on 2026-10-25
    constexpr std::int64_t kNoonUtc = 1'792'843'200'000;     // 2026-10-24 12:00 UTC, 14:00 local
    // The window covers 24 hours of real time, but the local clock runs through one hour twice.
    // The two marks at 02:00 are 00:00 and 01:00 in UTC, and the repeated one brings the number to
    // 13, above the 12 asked for.
    const auto ticks = TimeTicks(kNoonUtc, kNoonUtc + 24 * 3600 * kSecond, 12);
    EXPECT_EQ(TickText(ticks), "14:00/2026-10-24 16:00 18:00 20:00 22:00 00:00/2026-10-25 02:00 02:00 04:00 "
                               "06:00 08:00 10:00 12:00");
    // The texts may repeat but the moments must not: each mark lies strictly after the one before
    // it.
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_LT(ticks[i - 1].timeMs, ticks[i].timeMs);
}
