/*
 * Checks the path of the laser's status readings into a trend graph and into a CSV file. A status
 * reply is parsed into a snapshot; from there one branch makes a compact reading, keeps it in a
 * bounded history and thins it to line segments for a given width, while the other formats a row
 * that the recorder writes to disk. Both branches keep a value the reply did not carry apart from
 * zero: NaN in a reading, an empty field in a row. Times are milliseconds since 1970 in UTC, and
 * only the CSV text turns them into local time.
 */
#include "trend/ReadingCsv.h"
#include "trend/ReadingHistory.h"
#include "trend/ReadingRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace varno;

namespace {

constexpr std::int64_t kSecond = 1000;

// Puts the same value into every series, so a test may look at whichever series it likes.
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
        // The text is copied before setenv runs, because the pointer from getenv may not outlive a
        // change of the variable.
        if (const char* old = std::getenv("TZ"))
            saved = old;
        setenv("TZ", zone, 1);
        // The C library keeps its own idea of the zone; tzset makes it read the changed variable.
        // The destructor does the same after putting TZ back, so later tests see the zone they
        // started with.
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

// Opens the file anew, so it sees what has reached the file and not what a writer still buffers. A
// file that can't be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ReadingHistory, KeepsTheNewestReadingsWhenFull)
{
    CReadingHistory history(4);
    for (int i = 0; i < 6; ++i)
        history.Append(Reading(i * kSecond, static_cast<float>(i)));
    ASSERT_EQ(history.Size(), 4u);
    // Index 0 is the oldest reading still held: of the times 0 to 5 s, the four places keep 2 to 5
    // s.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(history.At(i).timeMs, static_cast<std::int64_t>(i + 2) * kSecond);
    ASSERT_NE(history.Latest(), nullptr);
    EXPECT_EQ(history.Latest()->timeMs, 5 * kSecond);
}

TEST(ReadingHistory, DefaultCapacityHoldsADayOfPolling)
{
    const CReadingHistory history;
    // One reading a second for 24 hours; at 40 bytes each that is about 3.5 MB.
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
    // A second gap right after the first adds nothing, but the first one takes a place in the
    // history like a reading. With a gap at the end there is no latest reading, so the pointer is
    // null.
    history.MarkGap(3 * kSecond);
    EXPECT_EQ(history.Size(), 2u);
    EXPECT_TRUE(history.At(1).gap);
    EXPECT_EQ(history.Latest(), nullptr);

    // The computer's clock set back: a gap keeps the line from running backwards.
    history.Append(Reading(10 * kSecond, 1));
    // Going back from 10 s to 5 s makes the history insert a gap by itself: 1 s, gap, 10 s, gap, 5
    // s, hence five entries with the gap at index 3.
    history.Append(Reading(5 * kSecond, 1));
    ASSERT_EQ(history.Size(), 5u);
    EXPECT_TRUE(history.At(3).gap);
}

TEST(TrendReading, ValuesTheReplyDidNotCarryAreMissing)
{
    StatusSnapshot snapshot;
    snapshot.timeMs = 42;
    // "NTab" has a field but no number in it, and the diode current has no field at all; both must
    // end as NaN.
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
    // 9e99 fits a double but lies beyond a float's largest value, about 3.4e38. 1e38 and 1e39 lie
    // on either side of that border.
    snapshot.status = ReadStatusReply("?STAT MDRN KYON ILON PW9e9 NT9e99 DT24.8 DC1.20 HT30.1 ACK");
    // The lines below write to values by index, so all five have to be there first.
    ASSERT_EQ(snapshot.status.valueCount, 5);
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
    // A column is 86400 / 800 = 108 seconds wide, so column 100 starts at 10800 s and the spikes
    // lie 5 and 8 seconds into it. Sharing one column, they survive only if both its lowest and
    // its highest value are kept.
    const std::int64_t spikeDown = spikeUp + 3 * kSecond;
    CReadingHistory history;
    for (std::int64_t t = 0; t <= day; t += kSecond)
        history.Append(Reading(t, t == spikeUp ? 9.0f : t == spikeDown ? -9.0f : 1.0f));

    const auto segments = DecimateSeries(history, TrendSeries::Power, 0, day, 800);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_LE(segments[0].size(), 2u * 800u);
    bool sawUp = false, sawDown = false;
    for (std::size_t i = 0; i < segments[0].size(); ++i) {
        const TrendPoint& point = segments[0][i];
        sawUp |= point.timeMs == spikeUp && point.value == 9.0f;
        sawDown |= point.timeMs == spikeDown && point.value == -9.0f;
        if (i > 0) {
            // The two points of a column must come in order of time, not lowest first: here the
            // high spike is the earlier one, and the other order would draw the line backwards.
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

    // With 1000 columns over 10 s each column is 10 ms wide, so no two readings merge. The gap
    // ends the first line after two points, and the NaN at 4 s parts the readings at 3 s and 5 s
    // into lines of one point each.
    const auto segments = DecimateSeries(history, TrendSeries::Power, 0, 10 * kSecond, 1000);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].size(), 2u);
    EXPECT_EQ(segments[1].size(), 1u);
    EXPECT_EQ(segments[2].size(), 1u);
    EXPECT_EQ(segments[2][0].value, 5);

    // No columns, or a span that ends where it starts, gives no segments and must not lead to a
    // division by zero.
    EXPECT_TRUE(DecimateSeries(history, TrendSeries::Power, 0, 10 * kSecond, 0).empty());
    EXPECT_TRUE(DecimateSeries(history, TrendSeries::Power, 10, 10, 100).empty());
}

TEST(ReadingCsv, RowsHoldNumbersAndWordsOfTheirOwn)
{
    // In a POSIX zone text the sign is reversed: it gives what is added to local time to reach
    // UTC, so -1:30 lies east of Greenwich.
    const ScopedTimeZone zone("XXX-1:30"); // UTC+01:30
    StatusSnapshot snapshot;
    snapshot.timeMs = 1'765'800'000'000; // 2025-12-15 12:00:00 UTC
    snapshot.status = ReadStatusReply("?STAT MDRN KYOF ILOF PW1.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    snapshot.modeText = "RUN 45%";
    snapshot.level = 45;
    snapshot.errorSummary = "Diode: no current, too hot ";

    // The columns have an order of their own: after the level come power, diode current, diode,
    // heat sink and NLO temperature, then key and interlock. Numbers keep the reply's digits, as
    // in 1.20, and the error text is quoted because it contains a comma.
    EXPECT_EQ(ReadingCsvRow(snapshot),
              "2025-12-15T13:30:00+01:30,RUN 45%,45,1.5,1.20,24.8,30.1,25.0,off,open,"
              "\"Diode: no current, too hot \"\n");
    // An outage puts its text in the mode column and leaves the other nine empty, so the row still
    // has eleven fields.
    EXPECT_EQ(OutageCsvRow(snapshot.timeMs, "Laser not responding!"),
              "2025-12-15T13:30:00+01:30,Laser not responding!,,,,,,,,,\n");

    // A reply cut short: what it did not carry stays empty.
    snapshot.status = ReadStatusReply("?STAT MDOF KYON");
    snapshot.modeText = "OFF";
    snapshot.errorSummary.clear();
    // The level stays 45 because it comes from the snapshot, not from the shortened reply.
    EXPECT_EQ(ReadingCsvRow(snapshot), "2025-12-15T13:30:00+01:30,OFF,45,,,,,,on,,\n");
}

TEST(ReadingCsv, NegativeOffsetsAndTimesBeforeTheSecond)
{
    const ScopedTimeZone zone("XXX5"); // UTC-05:00
    EXPECT_EQ(FormatLocalIsoTime(999), "1969-12-31T19:00:00-05:00");
    // One millisecond before 1970 belongs to the second before it. Division that cuts toward zero
    // would give second 0 and print 19:00:00.
    EXPECT_EQ(FormatLocalIsoTime(-1), "1969-12-31T18:59:59-05:00");
}

TEST(ReadingRecorder, WritesTheHeaderThenEachRowAndNeverOverwritesUnasked)
{
    // The process number keeps test programs that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("varno-rec-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "run.csv";

    CReadingRecorder recorder;
    ASSERT_TRUE(recorder.Open(file.string(), CReadingRecorder::OpenMode::CreateNew)) << recorder.lastError;
    ASSERT_TRUE(recorder.Write("a\n"));
    // Read while the recorder is still open: Open has written the header, and each Write must
    // reach the file at once, so that a run cut short keeps its rows.
    EXPECT_EQ(ReadFile(file), ReadingCsvHeader() + "a\n"); // on the disk before Close
    recorder.Close();

    EXPECT_FALSE(recorder.Open(file.string(), CReadingRecorder::OpenMode::CreateNew));
    // Tells a file that is already there from other failures, so a caller can offer to replace it.
    // The refused attempt must leave the content untouched.
    EXPECT_TRUE(recorder.lastErrorExists);
    EXPECT_EQ(recorder.lastError, "The file '" + file.string() + "' exists already");
    EXPECT_EQ(ReadFile(file), ReadingCsvHeader() + "a\n");
    ASSERT_TRUE(recorder.Open(file.string(), CReadingRecorder::OpenMode::Replace));
    recorder.Close();
    EXPECT_EQ(ReadFile(file), ReadingCsvHeader());

    // Open does not create missing folders; the failure carries the system's own words, and a
    // Write after it is refused.
    EXPECT_FALSE(
        recorder.Open((folder / "missing" / "x.csv").string(), CReadingRecorder::OpenMode::CreateNew));
    EXPECT_FALSE(recorder.lastErrorExists);
    EXPECT_NE(recorder.lastError.find("No such file or directory"), std::string::npos) << recorder.lastError;
    EXPECT_FALSE(recorder.Write("b\n"));
    std::filesystem::remove_all(folder);
}

TEST(ReadingRecorder, AFolderWithoutWritePermissionIsReported)
{
    // File permissions don't hold root back, so the Open below would succeed and the test would
    // fail for no reason.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    const auto folder = std::filesystem::temp_directory_path() / ("varno-ro-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0555);
    CReadingRecorder recorder;
    EXPECT_FALSE(recorder.Open((folder / "x.csv").string(), CReadingRecorder::OpenMode::CreateNew));
    EXPECT_NE(recorder.lastError.find("Permission denied"), std::string::npos) << recorder.lastError;
    // Write permission is given back before the clean-up, since deleting anything inside a folder
    // needs it.
    chmod(folder.c_str(), 0755);
    std::filesystem::remove_all(folder);
}
