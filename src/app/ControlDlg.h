#pragma once

#include "SimulatorPortProvider.h"
#include "link/LaserLink.h"
#include "remote/RemoteDlgPrompt.h"
#include "remote/RemoteLink.h"
#include "requests/BeamModeRequest.h"
#include "requests/BeamStopRequest.h"
#include "requests/ChecksumRequest.h"
#include "requests/DateTimeRequest.h"
#include "requests/ErrorRequest.h"
#include "requests/GainRequest.h"
#include "requests/RemoteRequest.h"
#include "requests/RequestScheduler.h"
#include "requests/ScanfailRequest.h"
#include "requests/StatusRequest.h"
#include "requests/TimerRequest.h"
#include "requests/VersionRequest.h"
#include "trend/TrendLog.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

class CBeamModePage;
class CBeamStopPage;
class CColorLabel;
class CCommandNotifier;
class CDateTimePage;
class CErrorHistoryDlg;
class CErrorIndicator;
class CLogoPage;
class CMessagesDlg;
class CPageTabCtrl;
class CPortComboBox;
class CProjectionPage;
class CScanfailPage;
class CServiceWindows;
class CStatusPage;
class CTerminalPage;
class CTrendDlg;
class CTimerPage;
class CWindowTimers;
class QAction;
class QGroupBox;
class QMenuBar;
class QPushButton;

// The program's one top-level window: owns the link, the requests, the scheduler, the pages, the
// status bars and the message log. Commands (menu, keys, buttons, request notifications) arrive in
// OnCommand, timers in OnTimer.
class CControlDlg : public QDialog
{
    Q_OBJECT

public:
    // Control, command and timer numbers of this window.
    static constexpr int IdExit = 1;
    static constexpr int IdLaserStatusBar = 101;
    static constexpr int IdBeamModeBar = 102;
    static constexpr int IdErrorStatusBar = 103;
    static constexpr int IdPageFrame = 1000;
    static constexpr int IdPortGroup = 1001;
    static constexpr int IdPortSelector = 1002;
    static constexpr int IdProgramGroup = 1003;
    static constexpr int TimerSend = 1;
    static constexpr int TimerTick = 2;
    static constexpr int TimerService = 3;
    static constexpr int TimerCloseDeadline = 4;
    static constexpr int TimerReceive = 5;
    static constexpr int TimerTerminal = 6;
    // Tries again to open the port that vanished while open.
    static constexpr int TimerReopen = 7;

    static inline const QString NotConnectedVersion = QStringLiteral("Laserversion: not available");

    explicit CControlDlg(QWidget* parent = nullptr);
    ~CControlDlg() override;

    // Builds the menu, pages and status bars, lays the window out, reads the stored port and makes
    // the first connection attempt. Once, before the window is shown.
    void Initialise();

    void OnCommand(int id);
    void OnTimer(int id);
    // A trace line for the message log, while it exists.
    void Log(const std::string& text);

    // The close box, Exit, "&Exit" and Ctrl+Q.
    void CloseRequest();
    void FinishClose();
    // The selector's selection-changed notification, Enter in it, and the start.
    void OnPortSelected();
    void EnterTerminalMode();
    void LeaveTerminalMode();
    void ShowAbout();
    void ShowMessages();
    // F8: the trend of the laser's readings.
    void ShowTrend();
    // Ctrl+R: asks for a file and starts recording, or stops the recording.
    void ToggleRecording();
    // Starts recording every reading into path (the file name's bytes); an existing file is replaced
    // only when replace is set. False with the reason in recordError.
    bool StartRecording(const std::string& path, bool replace);
    void StopRecording();

    // Connection supervision.
    void Connect();
    void CheckCheckSum();
    void LeaveRemote();
    void RetryConnection();
    void ReopenLostPort();
    void OnReceiveChecksum();
    void OnReceiveRemote();
    void OnReceiveError();
    void OnVersion();
    void OnStatusTexts();
    void OnRemoteText();
    // A status reading from the status page, for the trend and the recording.
    void OnStatusReading(const varno::StatusReply& status);
    // The readings stop: the laser was lost, the port changed, Terminal mode or closing.
    void RecordOutage(const QString& linkState);

    // The helpers every window uses: notifications as command events, timers by number.
    CCommandNotifier* notifier;
    CWindowTimers* timers;

    // "Simulator" as a port name: the built-in simulated laser lives as long as the window.
    CSimulatorPortProvider simulatorPorts;
    // "Remote" as a port name: the station transport and its address dialog, made before the link.
    CRemoteLink remoteLink;
    CRemoteDlgPrompt remotePrompt{this};
    CLaserLink link;
    std::string portName = "COM1";
    // The last port opened in this run; only this one is tried again when it cannot be opened.
    std::string openedPort;
    QString versionText = NotConnectedVersion;
    int timeCounter = 0;
    int timeStep = 100;
    // Text the remote station delivered, handed over with notification 5006 and fed to the link.
    std::string remoteDelivery;
    // The "device not supported!" box while it is up; it does not block the window's timers.
    QPointer<QMessageBox> unsupportedBox;

    CErrorRequest errorRequest;
    CRemoteRequest remoteRequest;
    CChecksumRequest checksumRequest;
    CStatusRequest statusRequest;
    CBeamModeRequest beamModeRequest;
    CDateTimeRequest dateTimeRequest;
    CVersionRequest versionRequest;
    CTimerRequest timerRequest;
    CGainRequest gainRequest;
    CBeamStopRequest beamStopRequest;
    CScanfailRequest scanfailRequest;
    CRequestScheduler scheduler;

    bool terminalMode = false;
    bool connected = false;
    bool remoteOffPending = false;
    bool reconnectPending = false;
    bool closing = false;
    bool eoRequested = false;
    bool inTimer = false;
    // The dialog has ended (FinishClose or the close deadline).
    bool ended = false;

    // Controls; all children of the window.
    QMenuBar* menuBar = nullptr;
    QAction* exitAction = nullptr;
    QAction* infoAction = nullptr;
    QAction* messagesAction = nullptr;
    QAction* normalAction = nullptr;
    QAction* terminalAction = nullptr;
    QAction* trendAction = nullptr;
    QAction* recordAction = nullptr;
    CPageTabCtrl* pageFrame;
    QGroupBox* portGroup;
    CPortComboBox* portSelector;
    QGroupBox* programGroup;
    QPushButton* exitButton;
    CColorLabel* laserStatusBar = nullptr;
    CColorLabel* beamModeBar = nullptr;
    CErrorIndicator* errorStatusBar = nullptr;

    // Pages in the order they are made. Those not built yet stay null; the layout and the mode
    // switches pass over a missing page.
    CStatusPage* statusPage = nullptr;
    CDateTimePage* dateTimePage = nullptr;
    CLogoPage* logoPage = nullptr;
    CTimerPage* timerPage = nullptr;
    CBeamStopPage* beamStopPage = nullptr;
    CBeamModePage* beamModePage = nullptr;
    CScanfailPage* scanfailPage = nullptr;
    CProjectionPage* projectionPage = nullptr;
    CTerminalPage* terminalPage = nullptr;

    // --service, set before Initialise: the "&Service" menu and its windows, owned by this window.
    bool serviceView = false;
    CServiceWindows* serviceWindows = nullptr;

    // Top-level, hidden until the first error output line; lives as long as the window.
    std::unique_ptr<CErrorHistoryDlg> errorHistory;
    // Top-level, hidden until F7; destroyed at final close.
    std::unique_ptr<CMessagesDlg> messagesDlg;
    // The day's readings and the recording; the trend window, top-level, made at the first F8.
    varno::CTrendLog trendLog;
    std::unique_ptr<CTrendDlg> trendDlg;
    QString recordError;
    // Why the port last failed to open, shown in the error bar's tooltip with the recording state.
    QString portFailureReason;

signals:
    // The dialog has ended: the application leaves its event loop.
    void dialogEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void CreateMenu();
    void CreatePages();
    void CreateStatusBars();
    void WireRequests();
    void ArrangeWindow();
    void EndDialog();
    void SetModeChecks(bool terminal);
    void ShowTerminalDisplay();
    void ShowRecordingState();

    // Steps of the timers.
    void SendNextCommand();
    void ServiceLink();
    void DispatchNextReply();
    void ShowTerminalState();

    // Shared steps of the connection state machine.
    void StopPolling();
    void StartTraffic();
    void ResetStatusBars();
    void ShowErrorState(const QString& text);
    void RegisterHandshakeRequests();
};
