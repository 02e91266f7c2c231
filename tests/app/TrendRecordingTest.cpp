#include "app/ControlDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "pages/operation/StatusPage.h"
#include "requests/CommandIds.h"
#include "trend/ReadingCsv.h"
#include "trend/TrendDlg.h"
#include "widgets/WindowTimers.h"

#include <QAction>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

using varno::FormatLocalIsoTime;

namespace {

constexpr std::int64_t kStart = 1'765'800'000'000;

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
        QSettings settings(QStringLiteral("Kandrel"), QStringLiteral("VARNO Control"));
        settings.setValue(QStringLiteral("Settings/COM-Port"), QStringLiteral("varno-test-no-such-port"));
        folder = std::filesystem::temp_directory_path() / ("varno-trend-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        window = std::make_unique<CControlDlg>();
        window->timers->held = true;
        window->trendLog.now = [this] { return clock; };
        window->Initialise();
    }
    void TearDown() override
    {
        window.reset();
        std::filesystem::remove_all(folder);
    }

    // One status reply through the status request, as timer 5 hands it over, a second later.
    void Reply(const std::string& line)
    {
        clock += 1000;
        window->session.statusRequest.lastReply = line;
        window->statusPage->OnCommand(CommandId::NewReply);
    }

    void LoseLaser()
    {
        clock += 1000;
        window->session.errorRequest.OnReply(CLaserLink::ConnectionError);
        window->session.Step();
    }

    std::int64_t clock = kStart;
    std::filesystem::path folder;
    std::unique_ptr<CControlDlg> window;
};

} // namespace

TEST_F(TrendRecording, EveryReadingBecomesARowAndAnOutageARowOfItsOwnAcrossAReconnection)
{
    const auto file = folder / "run.csv";
    ASSERT_TRUE(window->StartRecording(QString::fromStdString(file.string()), false));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("recording run.csv")));
    EXPECT_TRUE(window->errorStatusBar->toolTip().contains(QStringLiteral("Recording to ")));
    EXPECT_EQ(window->recordAction->text(), QStringLiteral("Stop &recording"));

    Reply("?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.1 DC0.00 HT22.2 ACK");
    Reply("?WORK B3600 T120 L1800 P7260 ACK"); // not a reading
    LoseLaser();
    LoseLaser(); // still lost: one outage row
    Reply("?STAT MDSB KYOF ILOF PW0.5 NT25.0 DT24.8 DC1.20 HT30.1 ACK");
    window->StopRecording();
    Reply("?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK"); // after the recording

    EXPECT_EQ(ReadFile(file), varno::ReadingCsvHeader() + FormatLocalIsoTime(kStart + 1000) +
                                  ",OFF,0,0.0,0.00,22.1,22.2,22.0,on,closed,\n" +
                                  FormatLocalIsoTime(kStart + 3000) + ",Laser not responding!,,,,,,,,,\n" +
                                  FormatLocalIsoTime(kStart + 5000) +
                                  ",TEST 10%,0,0.5,1.20,24.8,30.1,25.0,off,open,\n");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VARNO Control"));
    EXPECT_FALSE(window->errorStatusBar->toolTip().contains(QStringLiteral("Recording")));
    EXPECT_EQ(window->trendLog.history.Size(), 4u) << "three readings and one gap, recording or not";
}

TEST_F(TrendRecording, AFileThatCannotBeWrittenIsReportedAndNothingIsOverwritten)
{
    EXPECT_FALSE(
        window->StartRecording(QString::fromStdString((folder / "missing" / "x.csv").string()), false));
    EXPECT_TRUE(window->recordError.contains(QStringLiteral("No such file or directory")));
    EXPECT_FALSE(window->trendLog.recorder.IsOpen());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VARNO Control"));

    const auto existing = folder / "old.csv";
    std::ofstream(existing) << "keep me\n";
    EXPECT_FALSE(window->StartRecording(QString::fromStdString(existing.string()), false));
    EXPECT_EQ(ReadFile(existing), "keep me\n");
}

TEST_F(TrendRecording, TheTrendWindowFollowsTheReadingsOnlyWhileShown)
{
    Reply("?STAT MDOF KYON ILON PW1.5 NT22.0 DT22.0 DC0.50 HT22.0 ACK");
    EXPECT_EQ(window->trendDlg, nullptr) << "made at the first F8";
    window->trendAction->trigger();
    ASSERT_NE(window->trendDlg, nullptr);
    window->trendDlg->now = [this] { return clock; };
    const int shownDraws = window->trendDlg->redrawCount;
    Reply("?STAT MDOF KYON ILON PW1.6 NT22.0 DT22.0 DC0.50 HT22.0 ACK");
    EXPECT_EQ(window->trendDlg->redrawCount, shownDraws + 1);
    EXPECT_EQ(window->trendDlg->LegendText(varno::TrendSeries::Power), QStringLiteral("Power 1.6 W"));
    window->trendDlg->hide();
    Reply("?STAT MDOF KYON ILON PW1.7 NT22.0 DT22.0 DC0.50 HT22.0 ACK");
    EXPECT_EQ(window->trendDlg->redrawCount, shownDraws + 1);
}
