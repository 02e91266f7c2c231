#pragma once

#include "app/ControlApp.h"
#include "clock/TimerEventDlg.h"
#include "recording/TrendLog.h"
#include "session/LaserSession.h"
#include "widgets/RemoteDlgPrompt.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

class CAlarmsDlg;
class CAnnouncer;
class CAuditDlg;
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
class CSessionPump;
class CStatusBars;
class CStatusPage;
class CTerminalPage;
class CTrendWindow;
class CTimerPage;
class CWindowTimers;
class QAction;
class QGroupBox;
class QLabel;
class QMenuBar;
class QPushButton;
class QSocketNotifier;

// The program's one top-level window: a view of the laser session it owns, with the pages, the
// status bars and the message log. Commands (menu, keys, buttons, notifications) arrive in OnCommand,
// timers in OnTimer, the session's events in OnSessionEvent.
class CControlDlg : public QDialog, public CSessionObserver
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
    // Advances the session when its next step or deadline is due (the only timer while not in
    // Terminal mode).
    static constexpr int TimerTick = 2;
    static constexpr int TimerTerminal = 6;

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
    // Where the window's frame goes: centred on the screen's free area, never with its title off it.
    // frameMargins are the window system's frame around the window (none before it is first shown).
    static QPoint CentredFramePosition(const QSize& size, const QMargins& frameMargins,
                                       const QRect& available);
    void ShowMessages();
    // "Audit trail...": the entries of auditPath and the check of their chain.
    void ShowAuditTrail();
    // F9, "Alarms...": the session's alarms and their acknowledgement.
    void ShowAlarms();
    // F8: the trend of the laser's readings.
    void ShowTrend();
    // Ctrl+R: asks for a file and starts recording, or stops the recording.
    void ToggleRecording();
    // Starts recording every reading into path (the file name's bytes); an existing file is replaced
    // only when replace is set. False with the reason in recordError.
    bool StartRecording(const std::string& path, bool replace);
    void StopRecording();

    // The session's events: the status bars, pages and boxes follow them.
    void OnSessionEvent(const CSessionEventInfo& event) override;
    // An alarm raised, acknowledged or cleared: the recording's row, the title, the bar's tooltip and
    // the alarm list follow (the session's trace has put it in the message log).
    void OnAlarmChanged(const varno::AlarmChange& change) override;
    void OnVersion();
    // A status reading (the session's StatusRead): the model's snapshot to the trend and the recording.
    void OnStatusReading();
    // The readings stop: the laser was lost, the port changed, Terminal mode or closing.
    void RecordOutage(const QString& linkState);

    // The helpers every window uses: notifications as command events, timers by number.
    CCommandNotifier* notifier;
    CWindowTimers* timers;

    // The laser: link, requests, connection course and model. Made before the pages that show it.
    CLaserSession session;
    // "Remote" as a port name asks for the station's addresses with this dialog.
    CRemoteDlgPrompt remotePrompt{this};
    // Runs the session on the window's loop: the tick (TimerTick), the port's input, the station's
    // wake. Goes before the session.
    std::unique_ptr<CSessionPump> pump;
    QString versionText = NotConnectedVersion;
    // The "device not supported!" box while it is up; it does not block the window's timers.
    QPointer<QMessageBox> unsupportedBox;
    // Terminal mode's hand-overs wait until the port's previous owner has let the station go.
    bool terminalConnectPending = false;
    bool normalPending = false;
    // The "Timer n active!" box while it is up; polling waits until it is closed.
    QPointer<CTimerEventDlg> timerEventBox;

    // The dialog has ended (FinishClose or the close deadline).
    bool ended = false;
    // A close request came (it may wait for a dialog's loop to end before the session closes).
    bool closeRequested = false;
    // The About box is up: Ctrl+I from inside it opens no second one.
    bool showingAbout = false;

    // Controls; all children of the window.
    QMenuBar* menuBar = nullptr;
    QAction* exitAction = nullptr;
    QAction* infoAction = nullptr;
    QAction* messagesAction = nullptr;
    QAction* normalAction = nullptr;
    QAction* terminalAction = nullptr;
    QAction* trendAction = nullptr;
    QAction* recordAction = nullptr;
    QAction* auditAction = nullptr;
    QAction* alarmsAction = nullptr;
    CPageTabCtrl* pageFrame;
    QGroupBox* portGroup;
    CPortComboBox* portSelector;
    QGroupBox* programGroup;
    QPushButton* exitButton;
    // Names the port selector for assistive technology, which does not take the group box's title.
    QLabel* portCaption;
    // The three status bars, a view of the session; a status bar to assistive technology.
    CStatusBars* statusBars = nullptr;
    QWidget* statusArea = nullptr;
    CColorLabel* laserStatusBar = nullptr;
    CColorLabel* beamModeBar = nullptr;
    CErrorIndicator* errorStatusBar = nullptr;
    // Tells a screen reader what the bars now say: the laser's mode, a lost laser, a device error.
    CAnnouncer* announcer = nullptr;

    // Pages in the order they are made. Those not built yet stay null (the timer, geometry and beam
    // mode pages outside the service view); the layout and the mode switches pass over a missing page.
    CStatusPage* statusPage = nullptr;
    CDateTimePage* dateTimePage = nullptr;
    CLogoPage* logoPage = nullptr;
    CTimerPage* timerPage = nullptr;
    CBeamStopPage* beamStopPage = nullptr;
    CBeamModePage* beamModePage = nullptr;
    CScanfailPage* scanfailPage = nullptr;
    CProjectionPage* projectionPage = nullptr;
    CTerminalPage* terminalPage = nullptr;

    // The port to open and the station's ports, set before Initialise: the stored ones unless the
    // application hands others (its command line); the operator's choice of port goes here too.
    ControlSettings settings = CControlApp::SettingsFor({});
    // --service, set before Initialise: the "&Service" menu and its windows, owned by this window.
    bool serviceView = false;
    CServiceWindows* serviceWindows = nullptr;

    // Top-level, hidden until the first error output line; lives as long as the window.
    std::unique_ptr<CErrorHistoryDlg> errorHistory;
    // Top-level, hidden until F7; destroyed at final close.
    std::unique_ptr<CMessagesDlg> messagesDlg;
    // The audit file the session records into, set by the application; empty: the window keeps none.
    std::string auditPath;
    // Top-level, made at the first "Audit trail..."; it only reads the file.
    std::unique_ptr<CAuditDlg> auditDlg;
    // Top-level, made at the first F9.
    std::unique_ptr<CAlarmsDlg> alarmsDlg;
    // The day's readings and the recording; the trend window, top-level, made at the first F8.
    varno::CTrendLog trendLog;
    std::unique_ptr<CTrendWindow> trendDlg;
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
    void WirePages();
    void ArrangeWindow();
    void CentreOnScreen();
    void AnnounceBar(CColorLabel* bar);
    // The window's keys (Ctrl+Q, Ctrl+I, F7, F8, Ctrl+R) for a modal window, which blocks this one's.
    void ShareWindowKeys(QWidget* modal);
    // A close request ends every modal dialog as cancelled, so none holds the program open; true when
    // there was one.
    bool CancelModalDialogs();
    void EndDialog();
    void SetModeChecks(bool terminal);
    void ShowTerminalDisplay();
    void ShowRecordingState();

    void ShowTerminalState();
    void ShowRemoteFailure();
    void ConnectTerminalWhenFree();
    void LeaveTerminalWhenFree();
    void ShowTimerEvent(long number);
    void EndTimerEvent();
};
