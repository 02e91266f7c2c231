// The terminal page on "Remote": typed lines through the station stand-in to its simulated laser and
// the laser's answers back, over loopback with free high ports. The page's timers are held and
// stepped; deliveries wait for this (the window) thread, so events are handled between the steps.
#include "diagnostics/TerminalPage.h"
#include "widgets/WindowTimers.h"

#include "SimulatedLaserPort.h"
#include "Station.h"
#include "remote/RawPeer.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The operator in front of the station dialog.
class CCountingPrompt : public CRemoteAddressPrompt
{
public:
    bool AskAddresses(std::string& clientIp, std::string& remoteIp) override
    {
        ++asked;
        clientIp = "127.0.0.1";
        remoteIp = "127.0.0.1";
        return confirm;
    }
    int asked = 0;
    bool confirm = true;
};

class TerminalRemote : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const uint16_t callbackPort = FreeTcpPort();
        ASSERT_TRUE(station.Start({0, callbackPort, CStation::SimulatorLaser})) << station.lastError;
        page.timers->held = true;
        page.remotePrompt = &prompt;
        page.terminal.SetRemotePorts(station.Port(), callbackPort);
    }

    // Service steps, each followed by the station's deliveries, until condition holds.
    bool StepUntil(const std::function<bool()>& condition, int maxSteps = 100)
    {
        for (int i = 0; i < maxSteps && !condition(); ++i) {
            page.OnTimer(CTerminalPage::TimerService);
            WaitUntil(
                [&] {
                    QCoreApplication::processEvents();
                    return page.terminal.IsStationLinkIdle() && station.IsIdle();
                },
                2s);
            QCoreApplication::processEvents();
        }
        return condition();
    }

    bool ListShows(const QString& start) const
    {
        for (int row = 0; row < page.outputList->count(); ++row) {
            if (page.outputList->item(row)->text().startsWith(start))
                return true;
        }
        return false;
    }

    CStation station;
    CCountingPrompt prompt;
    CTerminalPage page;
};

} // namespace

// "Remote" could not be used in Terminal mode: the terminal's link had no remote transport.
TEST_F(TerminalRemote, TypedLinesReachTheLaserThroughTheStation)
{
    page.Connect("Remote");
    ASSERT_TRUE(page.IsConnected());
    EXPECT_EQ(prompt.asked, 1);
    // The station's calls are made on the remote link's own thread.
    EXPECT_TRUE(StepUntil([&] { return page.terminal.IsStationListening() && station.HasClient(); }));

    page.commandBox->setEditText(QStringLiteral("?STAT"));
    page.OnEnter();
    page.OnTimer(CTerminalPage::TimerSend);
    ASSERT_TRUE(StepUntil([&] { return ListShows(QStringLiteral("?STAT MDOF")); }));
    EXPECT_EQ(page.terminal.Transcript().front().text, "?STAT");

    // The page's own reconnection within Terminal mode (the main window freeing the station, a port
    // chosen again) keeps the addresses the operator gave.
    page.Connect("Remote");
    EXPECT_TRUE(page.IsConnected());
    EXPECT_EQ(prompt.asked, 1);

    page.Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return page.terminal.IsStationLinkIdle() && !station.HasClient(); }, 2s))
        << "ClientDisconnect";
    EXPECT_FALSE(page.terminal.IsStationListening());

    // Terminal mode entered again asks again; a cancelled dialog connects nothing and says nothing.
    prompt.confirm = false;
    page.Connect("Remote");
    EXPECT_EQ(prompt.asked, 2);
    EXPECT_FALSE(page.IsConnected());
    EXPECT_EQ(page.FailureReason(), QString());
}

// The station dialog lets the main window's timers run, and the main window connects the terminal
// again once its own link has closed: that second Connect must neither ask again nor tear down the
// connection under way.
TEST_F(TerminalRemote, ConnectWhileTheStationDialogIsOpenLeavesItToTheFirst)
{
    class CReenteringPrompt : public CRemoteAddressPrompt
    {
    public:
        explicit CReenteringPrompt(CTerminalPage& page) : page(page) {}
        bool AskAddresses(std::string& clientIp, std::string& remoteIp) override
        {
            ++asked;
            page.Connect("Remote");
            clientIp = remoteIp = "127.0.0.1";
            return true;
        }
        CTerminalPage& page;
        int asked = 0;
    } reentering(page);
    page.remotePrompt = &reentering;
    page.Connect("Remote");
    EXPECT_EQ(reentering.asked, 1);
    EXPECT_TRUE(page.IsConnected());
    EXPECT_TRUE(StepUntil([&] { return page.terminal.IsStationListening(); }));
    page.Disconnect();
}
