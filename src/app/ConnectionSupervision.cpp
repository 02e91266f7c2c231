// The main window as conductor of the laser link: the timers that move commands and replies, and
// the connection state machine (open, checksum, remote mode, polling, leaving remote mode, closing).
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "app/errors/ErrorHistoryDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "diagnostics/TerminalPage.h"
#include "link/ProtocolText.h"
#include "pages/operation/StatusPage.h"
#include "requests/VersionValues.h"
#include "widgets/ColorLabel.h"
#include "widgets/PageTabCtrl.h"
#include "widgets/PortComboBox.h"
#include "widgets/WindowTimers.h"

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

constexpr int TrafficPeriodMs = 100;
constexpr int ServicePeriodMs = 50;
constexpr int ReopenPeriodMs = 3000;
constexpr int TimeCounterEnd = 1000;
constexpr int UnsupportedHardwareCode = 200;

} // namespace

// ---- Timers -------------------------------------------------------------------------------------

void CControlDlg::SendNextCommand()
{
    if (!link.IsOpen())
        return;
    std::string command, key, echo;
    bool acknowledge = false;
    if (scheduler.NextCommand(command, key, acknowledge, echo)) {
        Log("Send:" + command + "!");
        link.QueueCommand(command, key, acknowledge, echo);
    } else {
        Log("Sendfailed!");
    }
}

void CControlDlg::ServiceLink()
{
    timeCounter += timeStep;
    if (timeCounter > TimeCounterEnd)
        timeCounter = 0;
    link.Service(timeCounter);
}

void CControlDlg::DispatchNextReply()
{
    std::string line;
    if (!link.TakeReply(line))
        return;
    // A reply is a C string to the requests: a NUL byte from a noisy line ends it there.
    line.resize(std::min(line.size(), line.find('\0')));
    if (!line.empty())
        scheduler.DispatchReply(line);
}

void CControlDlg::ShowTerminalState()
{
    if (terminalPage->IsConnected()) {
        errorStatusBar->SelectColors(Black, Good);
        errorStatusBar->SetText(QStringLiteral("Terminal online"));
    } else {
        errorStatusBar->SelectColors(Black, Alarm);
        errorStatusBar->SetText(QStringLiteral("Terminal not connected"));
    }
}

// ---- Shared steps -------------------------------------------------------------------------------

void CControlDlg::StopPolling()
{
    timers->Stop(TimerSend);
    timers->Stop(TimerTick);
    scheduler.Clear();
}

void CControlDlg::StartTraffic()
{
    timers->Start(TimerReceive, TrafficPeriodMs);
    timers->Start(TimerSend, TrafficPeriodMs);
    timers->Start(TimerTick, TrafficPeriodMs);
}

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

void CControlDlg::RegisterHandshakeRequests()
{
    scheduler.Register(&remoteRequest);
    scheduler.Register(&errorRequest);
    scheduler.Register(&checksumRequest);
}

// ---- Connection state machine -------------------------------------------------------------------

void CControlDlg::OnPortSelected()
{
    const QString text = portSelector->PortName();
    RecordOutage(QStringLiteral("Port changed"));
    if (!text.isEmpty()) {
        portName = text.toStdString();
        CControlApp::WritePortSetting(text);
    }
    if (terminalMode) {
        terminalPage->Connect(portName);
    } else if (!link.IsOpen()) {
        ShowErrorState(TryToConnect);
        Connect();
    } else if (connected) {
        // The new port is opened once the laser has left remote mode.
        reconnectPending = true;
        LeaveRemote();
    } else {
        // Still negotiating: nothing to leave, so close at once and start again.
        ShowErrorState(TryToConnect);
        link.Close();
        StopPolling();
        link.ResetQueues();
        connected = false;
        ResetStatusBars();
        Connect();
    }
}

void CControlDlg::Connect()
{
    if (link.IsOpen())
        return;
    Log("Connect!");
    errorStatusBar->errorScrollEnabled = true;
    timers->Stop(TimerReopen);
    link.checksumMode = false;
    if (link.Open(portName)) {
        openedPort = portName;
        portFailureReason.clear();
        ShowRecordingState();
        remoteOffPending = false;
        timers->Start(TimerService, ServicePeriodMs);
        CheckCheckSum();
        return;
    }
    const QString message = portName.empty()
                                ? QStringLiteral("COM-Port not available!")
                                : QStringLiteral("COM-Port '") + QString::fromStdString(portName) +
                                      QStringLiteral("' not available!");
    const std::string reason = link.LastErrorText();
    Log(message.toStdString() + (reason.empty() ? std::string() : " (" + reason + ")"));
    errorStatusBar->errorScrollEnabled = false;
    errorStatusBar->SelectColors(Black, Alarm);
    errorStatusBar->SetText(message);
    portFailureReason = QString::fromStdString(reason);
    ShowRecordingState();
    // A port never opened in this run is not retried: the operator chooses a port again. The port
    // that was open and vanished (an adapter unplugged) is tried until it is back. "Remote" fails only
    // when the operator cancels its dialog: that is an answer, not a lost port.
    if (!portName.empty() && portName == openedPort && !closing && portName != CLaserLink::RemotePortName)
        timers->Start(TimerReopen, ReopenPeriodMs);
}

void CControlDlg::ReopenLostPort()
{
    if (!link.IsOpen() && !terminalMode && !closing && portName == openedPort)
        Connect();
    else
        timers->Stop(TimerReopen);
}

void CControlDlg::CheckCheckSum()
{
    if (!link.IsOpen())
        return;
    Log("CheckCheckSum()!");
    RegisterHandshakeRequests();
    checksumRequest.SetActive(true);
    timeCounter = 0;
    StartTraffic();
}

void CControlDlg::OnReceiveChecksum()
{
    link.checksumMode = checksumRequest.checksumOn;
    Log("OnReceiveChecksum()!");
    if (!link.IsOpen())
        return;
    if (!remoteOffPending) {
        link.QueueCommand("/REMOTE+", "/REMOTE", true, "/REMOTE+");
    } else if (reconnectPending) {
        StopPolling();
        link.Close();
        reconnectPending = false;
        Connect();
    } else {
        StopPolling();
        link.Close();
        if (terminalMode)
            ShowTerminalDisplay();
        if (closing)
            FinishClose();
    }
}

void CControlDlg::OnReceiveRemote()
{
    Log("OnReceiveRemote()!");
    if (remoteOffPending) {
        // The laser has left remote mode; its answer to "!CHK-" (104) then closes the link.
        Log("Send:!CHK-");
        link.QueueCommand("!CHK-", "!CHK-", false, "");
        return;
    }
    StopPolling();
    // Registration order is priority order.
    scheduler.Register(&remoteRequest);
    scheduler.Register(&errorRequest);
    scheduler.Register(&versionRequest);
    versionRequest.SetActive(true);
    scheduler.Register(&statusRequest);
    statusRequest.SetActive(true);
    scheduler.Register(&beamModeRequest);
    beamModeRequest.SetActive(true);
    scheduler.Register(&beamStopRequest);
    beamStopRequest.SetActive(true);
    scheduler.Register(&gainRequest);
    gainRequest.SetActive(true);
    scheduler.Register(&dateTimeRequest);
    scheduler.Register(&scanfailRequest);
    scanfailRequest.SetActive(true);
    scheduler.Register(&timerRequest);
    timerRequest.QueueAllTimers();
    StartTraffic();
    timeCounter = 0;
    pageFrame->ShowPageByName(QStringLiteral("Status"));
    connected = true;
    errorStatusBar->SelectColors(Black, Good);
    errorStatusBar->SetText(QString());
}

void CControlDlg::LeaveRemote()
{
    StopPolling();
    link.ResetQueues();
    if (!terminalMode)
        pageFrame->ShowPageByName(QStringLiteral("Startlogo"));
    connected = false;
    ResetStatusBars();
    ShowErrorState(TryToConnect);
    versionText = NotConnectedVersion;
    Log("Send:/REMOTE-");
    link.QueueCommand("/REMOTE-", "/REMOTE", false, "/REMOTE-");
    remoteOffPending = true;
    // Nothing is polled now: the timers carry only "/REMOTE-", "!CHK-" and their answers.
    RegisterHandshakeRequests();
    errorRequest.SetActive(false);
    checksumRequest.SetActive(false);
    StartTraffic();
}

void CControlDlg::OnReceiveError()
{
    const std::string text = std::move(errorRequest.errorText);
    errorRequest.errorText.clear();
    Log("OnReceiveError(" + text + ")");
    if (text == CLaserLink::ConnectionError) {
        StopPolling();
        link.ResetQueues();
        link.CloseIfOpen();
        eoRequested = false;
        if (remoteOffPending) {
            link.Close();
            if (reconnectPending) {
                // Done with, as when the laser answers: a later leave must not reconnect again.
                reconnectPending = false;
                Connect();
            } else if (closing) {
                FinishClose();
            }
        } else {
            // The retry is a new handshake: until it completes, nothing is connected.
            connected = false;
            RecordOutage(QStringLiteral("Laser not responding!"));
            ShowErrorState(QStringLiteral("Laser not responding!"));
            ResetStatusBars();
            pageFrame->ShowPageByName(QStringLiteral("Startlogo"));
            link.Close();
            RetryConnection();
        }
    } else if (varno::Contains(text, "Error occured")) {
        const size_t arrow = text.find("->");
        errorHistory->ShowErrorText(arrow == std::string::npos ? std::string() : text.substr(arrow + 2));
        if (!eoRequested) {
            // The history shows itself once per connection; "/EO D" stops the laser's error output.
            errorHistory->showNormal();
            errorHistory->raise();
            eoRequested = true;
            link.QueueCommand("/EO D", "/EO D", false, "/EO D");
        }
    } else if (const size_t at = text.find("?ERROR"); at != std::string::npos) {
        errorStatusBar->ShowErrorReply(text.substr(at));
    }
}

void CControlDlg::RetryConnection()
{
    CControlApp::WritePortSetting(QString::fromStdString(portName));
    if (terminalMode) {
        terminalPage->Connect(portName);
    } else if (!link.IsOpen()) {
        Connect();
    } else if (connected) {
        reconnectPending = true;
        LeaveRemote();
    } else {
        ShowErrorState(TryToConnect);
    }
}

void CControlDlg::OnVersion()
{
    const CVersionValues& versions = CVersionValues::Shared();
    // The station's version is read but nothing compares it with anything.
    if (!versions.hardwareCode.empty() && varno::ReadInt(versions.hardwareCode) >= UnsupportedHardwareCode) {
        LeaveRemote();
        // Not exec(): the window's timers must go on carrying "/REMOTE-" while the box is up.
        if (!unsupportedBox) {
            unsupportedBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error!"),
                                             QStringLiteral("device not supported!"), QMessageBox::Ok, this);
            unsupportedBox->setAttribute(Qt::WA_DeleteOnClose);
            unsupportedBox->setWindowModality(Qt::ApplicationModal);
            unsupportedBox->setProperty("controlId", 103);
            unsupportedBox->show();
        }
    }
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

void CControlDlg::OnRemoteText()
{
    // The station's listener waits until the text is taken here, so deliveries keep their order.
    if (!remoteLink.TakeDelivery(remoteDelivery))
        return;
    const std::string text = std::move(remoteDelivery);
    remoteDelivery.clear();
    link.Feed(text.data(), static_cast<int>(text.size()));
}
