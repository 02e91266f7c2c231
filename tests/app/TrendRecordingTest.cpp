/*
 * Drives a whole control window without a laser and checks the CSV recording, the trend history
 * and the trend window against reply lines fed in by hand. Reply and LoseLaser advance a fake
 * clock by a second and route a line into the window's session; rows then appear in the file, and
 * the tests compare that file in full. The clock is a member that the trend log reads through a
 * lambda, so expected times are plain offsets from the start. Real timers are held, so rows come
 * only from what a test feeds in.
 */
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "diagnostics/MessagesDlg.h"
#include "pages/operation/StatusPage.h"
#include "recording/ReadingCsv.h"
#include "requests/CommandIds.h"
#include "trend/TrendDlg.h"
#include "widgets/WindowTimers.h"

#include <QAction>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QSlider>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <unistd.h>

using varno::CTrendLog;
using varno::FormatLocalIsoTime;

namespace {

// Milliseconds, the zero point of the fixture's clock. Expected rows are given as offsets from it:
// the first Reply or LoseLaser of a test falls at kStart + 1000.
constexpr std::int64_t kStart = 1'765'800'000'000;

// A file that cannot be opened reads as an empty string, so a missing recording shows up as a
// mismatch with the expected text.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TrendRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Written before the window is made, so that a port name left in the user's settings is
        // not the one in force during the test.
        QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
        settings.setValue(QStringLiteral("Settings/COM-Port"), QStringLiteral("varno-test-no-such-port"));
        // The process id keeps test programs running side by side out of each other's folders.
        // Tests within one process reuse the name, as TearDown has removed the folder by then.
        folder = std::filesystem::temp_directory_path() / ("varno-trend-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        window = std::make_unique<CControlDlg>();
        window->timers->held = true;
        // The lambda reads the member at every call, so moving the clock is enough to date the
        // next row. It is put in place before Initialise, so nothing done there is dated by the
        // real time.
        window->trendLog.now = [this] { return clock; };
        window->Initialise();
    }
    void TearDown() override
    {
        // The window goes first: its recorder may still hold a file in the folder, and its trend
        // log refers to this fixture's clock.
        window.reset();
        std::filesystem::remove_all(folder);
    }

    // One status reply through the status request, as timer 5 hands it over, a second later.
    void Reply(const std::string& line)
    {
        // The clock moves before the line is routed, so the row carries the new time. It moves for
        // lines that give no row too, which leaves gaps in the expected times.
        clock += 1000;
        window->session.RouteLine(RequestKind::Status, line);
    }

    // Routes the link's own connection error as an error reply. Its text is what the outage row
    // later carries as its note.
    void LoseLaser()
    {
        clock += 1000;
        window->session.RouteLine(RequestKind::Error, CLaserLink::ConnectionError);
    }

    std::int64_t clock = kStart;
    std::filesystem::path folder;
    std::unique_ptr<CControlDlg> window;
};

} // namespace

// Readings before, during and after two kinds of gap. A gap gets one row with only a time and a
// note, and the first reading after it says in its last column what resumed.
TEST_F(TrendRecording, EveryReadingBecomesARowAndAnOutageARowOfItsOwnAcrossAReconnection)
{
    const auto file = folder / "run.csv";
    ASSERT_TRUE(window->StartRecording(file.string(), false));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("recording run.csv")));
    EXPECT_TRUE(window->errorStatusBar->toolTip().contains(QStringLiteral("Recording to ")));
    EXPECT_EQ(window->recordAction->text(), QStringLiteral("Stop &recording"));

    Reply("?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.1 DC0.00 HT22.2 ACK");
    Reply("?WORK B3600 T120 L1800 P7260 ACK"); // not a reading
    LoseLaser();
    LoseLaser(); // still lost: one outage row
    Reply("?STAT MDSB KYOF ILOF PW0.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    // A timer's box halts the polling while it is up.
    clock += 250;
    // Stands for the timer's box, which is not shown here. The row is dated 250 ms after the last
    // reply, at kStart + 5250.
    window->RecordOutage(QString::fromUtf8(CTrendLog::PollingPaused));
    // With the second that Reply adds itself, the next reading falls at 5250 + 38000 + 1000 =
    // 44250.
    clock += 38'000;
    Reply("?STAT MDSB KYOF ILOF PW0.6 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    window->StopRecording();
    Reply("?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK"); // after the recording

    // The columns do not follow the order of the reply: NT22.0 comes after DT22.1 and HT22.2, KYON
    // becomes "on" and ILON "closed". Nothing stands at +2000, the WORK line, nor at +4000, the
    // second loss, and the reading after StopRecording is absent.
    EXPECT_EQ(ReadFile(file), varno::ReadingCsvHeader() + FormatLocalIsoTime(kStart + 1000) +
                                  ",OFF,,0.0,0.00,22.1,22.2,22.0,on,closed,,\n" +
                                  FormatLocalIsoTime(kStart + 3000) + ",,,,,,,,,,,Laser not responding!\n" +
                                  FormatLocalIsoTime(kStart + 5000) +
                                  ",TEST 10%,,0.5,1.20,24.8,30.1,25.0,off,open,,Readings resumed\n" +
                                  FormatLocalIsoTime(kStart + 5250) + ",,,,,,,,,,,Polling paused\n" +
                                  FormatLocalIsoTime(kStart + 44'250) +
                                  ",TEST 10%,,0.6,1.20,24.8,30.1,25.0,off,open,,Polling resumed\n");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VARNO Control"));
    EXPECT_FALSE(window->errorStatusBar->toolTip().contains(QStringLiteral("Recording")));
    // The history counts the last reading although the recording had ended: OFF, two of TEST and
    // OFF again, with the outage and the pause between them.
    EXPECT_EQ(window->trendLog.history.Size(), 6u) << "four readings and two gaps, recording or not";
}

// After connecting to another laser the first rows carried the earlier laser's level.
TEST_F(TrendRecording, ALevelNotReadFromTheLaserConnectedNowIsEmpty)
{
    const auto file = folder / "run.csv";
    // A value unlike any in the replies: were the page asked for the level, 51 would turn up in
    // the row.
    window->statusPage->levelSlider->setValue(51); // what the page still shows of the laser before
    ASSERT_TRUE(window->StartRecording(file.string(), false));
    Reply("?STAT MDRN KYON ILON PW1.0 NT22.0 DT22.1 DC0.50 HT22.2 ACK");
    window->StopRecording();
    EXPECT_EQ(ReadFile(file), varno::ReadingCsvHeader() + FormatLocalIsoTime(kStart + 1000) +
                                  ",RUN,,1.0,0.50,22.1,22.2,22.0,on,closed,,\n");
}

// With the slider at 30 and RUN pressed, the laser ran at 30 % while the rows read "RUN 30%,0": the
// level column kept the level read at connecting and the mode's text took the slider's position,
// whether or not the laser had taken it.
TEST_F(TrendRecording, EveryRowCarriesTheLevelTheLaserRunsAt)
{
    // The level changes only with what the laser confirms. The reply at +1000 gives 41, the slider
    // alone changes nothing at +3000, the acknowledged RUN at +4000 gives 30, and the refused 35
    // at +6000 leaves it there.
    const auto file = folder / "run.csv";
    ASSERT_TRUE(window->StartRecording(file.string(), false));
    const std::string running = "?STAT MDRN KYON ILON PW1.5 NT22.0 DT22.1 DC0.50 HT22.2 ACK";
    const std::string values = ",1.5,0.50,22.1,22.2,22.0,on,closed,,\n";
    Reply("?LEV L041 M ACK"); // read at connecting
    Reply(running);
    window->statusPage->levelSlider->setValue(30); // not taken by the laser yet
    Reply(running);
    Reply("!RUN 30 ACK");
    Reply(running);
    Reply("!LEV 35 ERR"); // refused: the laser stays at 30
    Reply(running);
    window->StopRecording();
    EXPECT_EQ(ReadFile(file), varno::ReadingCsvHeader() + FormatLocalIsoTime(kStart + 2000) + ",RUN 41%,41" +
                                  values + FormatLocalIsoTime(kStart + 3000) + ",RUN 41%,41" + values +
                                  FormatLocalIsoTime(kStart + 5000) + ",RUN 30%,30" + values +
                                  FormatLocalIsoTime(kStart + 7000) + ",RUN 30%,30" + values);
}

// Both ways a row arises, a reading and an outage, must notice that the file is gone and end the
// recording in the same visible manner.
TEST_F(TrendRecording, EveryRowThatCannotBeWrittenStopsTheRecordingWithABoxAndALogLine)
{
    const struct
    {
        const char* name;
        std::function<void()> nextRow;
    } cases[] = {
        {"a reading", [this] { Reply("?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.1 DC0.00 HT22.2 ACK"); }},
        {"an outage", [this] { LoseLaser(); }},
    };
    // Opened ahead of the failures, since the log lines are looked up in this window below.
    window->ShowMessages();
    for (const auto& c : cases) {
        const auto recordingFolder = folder / "gone";
        std::filesystem::create_directories(recordingFolder);
        const auto file = recordingFolder / "run.csv";
        ASSERT_TRUE(window->StartRecording(file.string(), false)) << c.name;
        // Goes through while the folder still exists. It also makes the laser present, without
        // which LoseLaser in the second case would add no outage row.
        Reply("?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.1 DC0.00 HT22.2 ACK");
        // The folder goes while recording: rows would go into a file that no longer has a name.
        std::filesystem::remove_all(recordingFolder);
        c.nextRow();

        EXPECT_FALSE(window->trendLog.recorder.IsOpen()) << c.name;
        EXPECT_EQ(window->windowTitle(), QStringLiteral("VARNO Control")) << c.name;
        EXPECT_EQ(window->recordAction->text(), QStringLiteral("&Record...")) << c.name;
        const QString reason = QStringLiteral("Cannot write '%1': the file was deleted")
                                   .arg(QString::fromStdString(file.string()));
        // Only the end of each line is compared, so whatever a log line carries in front of the
        // text does not matter.
        bool logged = false;
        for (const QString& line : window->messagesDlg->Lines())
            logged = logged || line.endsWith(QStringLiteral("Recording stopped: ") + reason);
        EXPECT_TRUE(logged) << c.name;
        QMessageBox* box = window->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_TRUE(box->isVisible()) << c.name;
        EXPECT_EQ(box->text(), QStringLiteral("Recording stopped.\n") + reason) << c.name;
        // Removed so that findChild in the next pass can find only a box made in that pass.
        delete box;
        LoseLaser(); // the next case begins with the laser found again
    }
}

TEST_F(TrendRecording, AFileNameIsUsedByItsBytesAsGivenOnTheCommandLine)
{
    // "run-\xff.csv" is no UTF-8: decoded, its byte becomes U+FFFD and names another file.
    const std::string name = (folder / "run-\xff.csv").string();
    const std::string option = "--record=" + name;
    // The raw arguments go in beside the decoded ones, because the bytes of the name cannot be had
    // back from the decoded text. Both spellings are tried: the name as an argument of its own and
    // joined by an equals sign.
    const char* const raw[] = {"varno-control", "--record", name.c_str(), option.c_str()};
    QStringList arguments;
    for (const char* argument : raw)
        arguments << QString::fromLocal8Bit(argument);
    EXPECT_EQ(CControlApp::ParseArguments(arguments.mid(0, 3), raw).record, name);
    const char* const joined[] = {raw[0], raw[3]};
    EXPECT_EQ(CControlApp::ParseArguments({arguments[0], arguments[3]}, joined).record, name);

    // The file of that very name is made, and found to exist when asked again.
    const std::string decoded = QFile::encodeName(QString::fromLocal8Bit(name.c_str())).toStdString();
    // Makes sure the two names differ in this locale; otherwise the checks below would prove
    // nothing.
    ASSERT_NE(decoded, name);
    // A file already stands under the decoded name. If StartRecording used that name, it would be
    // refused or this content would change.
    std::ofstream(decoded) << "another file\n";
    ASSERT_TRUE(window->StartRecording(name, false)) << window->recordError.toStdString();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(name)));
    EXPECT_EQ(ReadFile(decoded), "another file\n");
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("recording run-")));
    window->StopRecording();
    EXPECT_FALSE(window->StartRecording(name, false));
    EXPECT_TRUE(window->trendLog.recorder.lastErrorExists);
}

// Two refusals before any row: a folder that does not exist, and a file that does. The second must
// leave the old content as it was.
TEST_F(TrendRecording, AFileThatCannotBeWrittenIsReportedAndNothingIsOverwritten)
{
    EXPECT_FALSE(window->StartRecording((folder / "missing" / "x.csv").string(), false));
    EXPECT_TRUE(window->recordError.contains(QStringLiteral("No such file or directory")));
    EXPECT_FALSE(window->trendLog.recorder.IsOpen());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VARNO Control"));

    const auto existing = folder / "old.csv";
    std::ofstream(existing) << "keep me\n";
    EXPECT_FALSE(window->StartRecording(existing.string(), false));
    EXPECT_EQ(ReadFile(existing), "keep me\n");
}

TEST_F(TrendRecording, TheTrendWindowFollowsTheReadingsOnlyWhileShown)
{
    Reply("?STAT MDOF KYON ILON PW1.5 NT22.0 DT22.0 DC0.50 HT22.0 ACK");
    EXPECT_EQ(window->trendDlg, nullptr) << "made at the first F8";
    window->trendAction->trigger();
    auto* trend = dynamic_cast<CTrendDlg*>(window->trendDlg.get());
    ASSERT_NE(trend, nullptr);
    // The trend window has a clock of its own, set to the fixture's so that both agree on the time
    // of a reading.
    trend->now = [this] { return clock; };
    // Taken after the window is shown, as showing it may draw by itself. One reading must then add
    // exactly one draw, and a reading while hidden none.
    const int shownDraws = trend->redrawCount;
    Reply("?STAT MDOF KYON ILON PW1.6 NT22.0 DT22.0 DC0.50 HT22.0 ACK");
    EXPECT_EQ(trend->redrawCount, shownDraws + 1);
    EXPECT_EQ(trend->LegendText(varno::TrendSeries::Power), QStringLiteral("Power 1.6 W"));
    trend->hide();
    Reply("?STAT MDOF KYON ILON PW1.7 NT22.0 DT22.0 DC0.50 HT22.0 ACK");
    EXPECT_EQ(trend->redrawCount, shownDraws + 1);
}
