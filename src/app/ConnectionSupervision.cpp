// The main window as a view of the laser session: what the status bars, pages and boxes show as the
// connection goes its course.
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "app/errors/ErrorHistoryDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "clock/DateTimePage.h"
#include "clock/TimerEventDlg.h"
#include "diagnostics/TerminalPage.h"
#include "link/ProtocolText.h"
#include "pages/operation/StatusPage.h"
#include "widgets/ColorLabel.h"
#include "widgets/PageTabCtrl.h"
#include "widgets/PortComboBox.h"
#include "widgets/SessionPump.h"
#include "widgets/WindowTimers.h"

#include <QEvent>
#include <QSocketNotifier>

namespace {

const QString TryToConnect = QStringLiteral("Try to connect ...");
const QString NoLaserStatus = QStringLiteral("Laserstatus: - - -");
const QString NoBeamMode = QStringLiteral("Beammode: - - -");

// Status bar colour indices: laser status 0 yellow, 1 button face, 2 green; beam mode 0 orange,
// 1 face, 2 green; error status 0 orange, 1 yellow, 2 green.
constexpr int Black = 0;
constexpr int Alarm = 0;
constexpr int Neutral = 1;
constexpr int Good = 2;

} // namespace

void CControlDlg::ShowRemoteFailure()
{
    // The station's reason, as a serial port's, in the error bar's tooltip. The remote link's calls
    // run on a thread of their own, so the reason may come after the laser was given up.
    if (session.PortName() != CLaserSession::RemotePortName || session.IsConnected())
        return;
    const QString reason = QString::fromStdString(session.LinkFailureReason());
    if (reason.isEmpty() || reason == portFailureReason)
        return;
    portFailureReason = reason;
    ShowRecordingState();
}

void CControlDlg::ShowTerminalState()
{
    ConnectTerminalWhenFree();
    if (terminalPage->IsConnected() && !terminalPage->StationRefusal().isEmpty()) {
        // Online, but the last line typed reached nobody.
        errorStatusBar->SelectColors(Black, Alarm);
        errorStatusBar->SetText(terminalPage->StationRefusal());
    } else if (terminalPage->IsConnected()) {
        errorStatusBar->SelectColors(Black, Good);
        errorStatusBar->SetText(QStringLiteral("Terminal online"));
    } else {
        errorStatusBar->SelectColors(Black, Alarm);
        errorStatusBar->SetText(QStringLiteral("Terminal not connected"));
    }
    // The tooltip says why the terminal's port did not open, as it does for the main link.
    const QString reason = terminalPage->IsConnected() ? QString() : terminalPage->FailureReason();
    if (reason != portFailureReason) {
        portFailureReason = reason;
        ShowRecordingState();
    }
}

// ---- Shared display steps -----------------------------------------------------------------------

void CControlDlg::ResetStatusBars()
{
    laserStatusBar->SelectColors(Black, Neutral);
    laserStatusBar->SetText(NoLaserStatus);
    beamModeBar->SelectColors(Black, Neutral);
    beamModeBar->SetText(NoBeamMode);
}

void CControlDlg::ShowErrorState(const QString& text)
{
    errorStatusBar->ResetErrors();
    errorStatusBar->errorScrollEnabled = false;
    errorStatusBar->SelectColors(Black, Alarm);
    errorStatusBar->SetText(text);
}

// ---- The connection's course as shown -----------------------------------------------------------

void CControlDlg::OnPortSelected()
{
    const QString text = portSelector->PortName();
    if (!text.isEmpty())
        CControlApp::ChoosePort(settings, text);
    session.OpenPort(text.toStdString());
    if (session.IsTerminalMode())
        terminalPage->Connect(session.PortName());
    pump->Schedule();
}

void CControlDlg::OnSessionEvent(const CSessionEventInfo& event)
{
    switch (event.kind) {
    case SessionEvent::TryingToConnect:
        ShowErrorState(TryToConnect);
        if (event.number != 0)
            ResetStatusBars();
        break;
    case SessionEvent::Connecting:
        errorStatusBar->errorScrollEnabled = true;
        break;
    case SessionEvent::PortOpened:
        portFailureReason.clear();
        ShowRecordingState();
        break;
    case SessionEvent::PortFailed:
        errorStatusBar->errorScrollEnabled = false;
        errorStatusBar->SelectColors(Black, Alarm);
        errorStatusBar->SetText(QString::fromStdString(event.text));
        portFailureReason = QString::fromStdString(event.detail);
        ShowRecordingState();
        break;
    case SessionEvent::Connected:
        pageFrame->ShowPageByName(QStringLiteral("Status"));
        errorStatusBar->SelectColors(Black, Good);
        errorStatusBar->SetText(QString());
        break;
    case SessionEvent::Leaving:
        if (!session.IsTerminalMode())
            pageFrame->ShowPageByName(QStringLiteral("Startlogo"));
        ResetStatusBars();
        ShowErrorState(TryToConnect);
        versionText = NotConnectedVersion;
        break;
    case SessionEvent::Lost:
        ShowErrorState(QString::fromStdString(event.text));
        ResetStatusBars();
        pageFrame->ShowPageByName(QStringLiteral("Startlogo"));
        ShowRemoteFailure();
        break;
    case SessionEvent::TerminalHandOver:
        ShowTerminalDisplay();
        break;
    case SessionEvent::ErrorReply:
        errorStatusBar->ShowErrorReply(event.text);
        break;
    case SessionEvent::ErrorOutput:
        // Made with the first error output: most runs never need it.
        if (!errorHistory)
            errorHistory = std::make_unique<CErrorHistoryDlg>();
        errorHistory->ShowErrorText(event.text);
        if (event.number != 0) {
            // The history shows itself once per connection.
            errorHistory->showNormal();
            errorHistory->raise();
        }
        break;
    case SessionEvent::VersionRead:
        OnVersion();
        break;
    case SessionEvent::Unsupported:
        // Not exec(): the session goes on carrying "/REMOTE-" while the box is up.
        if (!unsupportedBox) {
            unsupportedBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error!"),
                                             QStringLiteral("device not supported!"), QMessageBox::Ok, this);
            unsupportedBox->setAttribute(Qt::WA_DeleteOnClose);
            unsupportedBox->setWindowModality(Qt::ApplicationModal);
            unsupportedBox->setProperty("controlId", 103);
            unsupportedBox->show();
        }
        break;
    case SessionEvent::TimerFired:
        ShowTimerEvent(event.number);
        break;
    case SessionEvent::PollingResumed:
        EndTimerEvent();
        break;
    case SessionEvent::Outage:
        RecordOutage(QString::fromStdString(event.text));
        break;
    case SessionEvent::Closed:
        if (event.number != 0)
            EndDialog();
        else
            FinishClose();
        break;
    case SessionEvent::StatusRead:
        // The pages have shown the reading already: the mode's text is the status page's.
        OnStatusReading();
        // Polled once a second: the date strip's second rides on this wake-up.
        if (dateTimePage)
            dateTimePage->AdvanceAlong();
        break;
    case SessionEvent::LineReceived:
        break;
    case SessionEvent::CommandRefused:
    case SessionEvent::AuditFailed:
        // The session has traced it in the message log; the error bar says it until the next answer.
        errorStatusBar->SelectColors(Black, Alarm);
        errorStatusBar->SetText(QString::fromStdString(event.text));
        break;
    }
}

void CControlDlg::ShowTimerEvent(long number)
{
    // Not exec(): the session holds polling itself, and a close request must still get through.
    pausedBarText = errorStatusBar->Text();
    pausedBarBackground = errorStatusBar->backgroundIndex;
    pausedBarScroll = errorStatusBar->errorScrollEnabled;
    errorStatusBar->errorScrollEnabled = false;
    errorStatusBar->SelectColors(Black, Alarm);
    errorStatusBar->SetText(QStringLiteral("Polling paused: timer %1 active").arg(number));
    if (!timerEventBox) {
        timerEventBox = new CTimerEventDlg(this);
        timerEventBox->setAttribute(Qt::WA_DeleteOnClose);
        connect(timerEventBox, &QDialog::finished, this, [this] {
            session.AcknowledgeTimerEvent();
            pump->Schedule();
        });
    }
    timerEventBox->text = CTimerEventDlg::EventText(number);
    timerEventBox->open();
}

void CControlDlg::EndTimerEvent()
{
    // The bar as it was, until the next answer says more.
    errorStatusBar->errorScrollEnabled = pausedBarScroll;
    errorStatusBar->SelectColors(Black, pausedBarBackground);
    errorStatusBar->SetText(pausedBarText);
    if (timerEventBox)
        timerEventBox->close();
}

void CControlDlg::OnVersion()
{
    const CLaserModel& versions = session.Model();
    std::string version = versions.laserVersion;
    // "1.20" reads "1.2 ": a trailing zero two or more places after the point becomes a blank.
    const size_t point = version.find('.');
    if (point != std::string::npos && version.size() >= point + 3 && version.back() == '0')
        version.back() = ' ';
    versionText = QStringLiteral("Laserversion: ") + QString::fromStdString(version) +
                  QStringLiteral(" (Rev. ") + QString::fromStdString(versions.hardwareRevision) +
                  QStringLiteral(")");
}

void CControlDlg::OnStatusTexts()
{
    const QString mode = statusPage->GetModeText();
    const QString beamMode = statusPage->GetBeamModeText();
    if (mode.isEmpty()) {
        laserStatusBar->SelectColors(Black, Good);
        laserStatusBar->SetText(QStringLiteral("Laserstatus: "));
    } else {
        laserStatusBar->SelectColors(Black, mode == QStringLiteral("ADJUSTING") ? Alarm : Good);
        laserStatusBar->SetText(QStringLiteral("Laserstatus: ") + mode);
    }
    if (beamMode.isEmpty()) {
        beamModeBar->SelectColors(Black, Neutral);
        beamModeBar->SetText(QStringLiteral("Beammode: - - - "));
    } else {
        beamModeBar->SelectColors(Black, Good);
        beamModeBar->SetText(QStringLiteral("Beammode: ") + beamMode);
    }
}
