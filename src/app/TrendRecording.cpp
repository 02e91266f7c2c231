// The main window's trend and recording: every status reading goes to the day's history and, while
// recording, into a CSV file; outages are marked so neither a plot nor a file bridges them.
#include "app/AlarmsDlg.h"
#include "app/ControlDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "trend/TrendWindow.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

const QString WindowTitle = QStringLiteral("VARNO Control");

// A file name's bytes for the operator's eyes; the file itself is always named by its bytes.
QString FileNameText(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Any row that could not be written ends the recording alike: a line in the log and a box that does
// not stop the window's work. The caller shows the title without "recording".
void SayRecordingStopped(CControlDlg& window)
{
    const std::string& reason = window.trendLog.recorder.lastError;
    window.Log("Recording stopped: " + reason);
    auto* box = new QMessageBox(QMessageBox::Warning, WindowTitle,
                                QStringLiteral("Recording stopped.\n") + QString::fromStdString(reason),
                                QMessageBox::Ok, &window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace

void CControlDlg::OnStatusReading()
{
    // The level the laser connected now runs at, or none yet, in its own column and in the mode's
    // text ("RUN 45%") alike: never the slider's position, which the laser may not have taken.
    const bool written = trendLog.AddReading(session.Model().Snapshot(trendLog.now()));
    if (trendDlg)
        trendDlg->OnNewReading();
    if (!written) {
        ShowRecordingState();
        SayRecordingStopped(*this);
    }
}

void CControlDlg::RecordOutage(const QString& linkState)
{
    const bool written = trendLog.AddOutage(trendLog.now(), linkState.toStdString());
    if (trendDlg)
        trendDlg->OnNewReading();
    if (!written) {
        ShowRecordingState();
        SayRecordingStopped(*this);
    }
}

void CControlDlg::OnAlarmChanged(const varno::AlarmChange& change)
{
    if (!trendLog.AddEvent(trendLog.now(), varno::AlarmChangeText(change)))
        SayRecordingStopped(*this);
    ShowRecordingState();
    if (alarmsDlg)
        alarmsDlg->Refresh();
}

void CControlDlg::ShowTrend()
{
    if (!trendDlg) {
        QString error;
        trendDlg = MakeTrendWindow(trendLog.history, error);
        if (!trendDlg) {
            Log("Trend window not available: " + error.toStdString());
            QMessageBox::warning(this, WindowTitle,
                                 QStringLiteral("The trend window cannot be opened.\n") + error);
            return;
        }
    }
    trendDlg->showNormal();
    trendDlg->raise();
    trendDlg->activateWindow();
}

void CControlDlg::ToggleRecording()
{
    if (trendLog.recorder.IsOpen()) {
        StopRecording();
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Record readings"), QString(),
                       QStringLiteral("CSV files (*.csv);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The overwrite question comes after the file is found to exist, when creating it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString name = dialog.selectedFiles().front();
    const std::string path = QFile::encodeName(name).toStdString();
    if (StartRecording(path, false))
        return;
    if (trendLog.recorder.lastErrorExists &&
        QMessageBox::question(this, WindowTitle,
                              QStringLiteral("The file '%1' exists.\nReplace it?").arg(name)) ==
            QMessageBox::Yes &&
        StartRecording(path, true))
        return;
    if (!trendLog.recorder.lastErrorExists)
        QMessageBox::warning(this, WindowTitle, recordError);
}

bool CControlDlg::StartRecording(const std::string& path, bool replace)
{
    using Mode = varno::CReadingRecorder::OpenMode;
    const bool opened = trendLog.recorder.Open(path, replace ? Mode::Replace : Mode::CreateNew);
    recordError = opened ? QString() : QString::fromStdString(trendLog.recorder.lastError);
    Log(opened ? "Recording to " + path : trendLog.recorder.lastError);
    ShowRecordingState();
    return opened;
}

void CControlDlg::StopRecording()
{
    if (!trendLog.recorder.IsOpen())
        return;
    Log("Recording stopped: " + trendLog.recorder.Path());
    trendLog.recorder.Close();
    ShowRecordingState();
}

void CControlDlg::ShowRecordingState()
{
    const bool recording = trendLog.recorder.IsOpen();
    const QString file = FileNameText(trendLog.recorder.Path());
    // An alarm nobody has seen yet is named where the operator looks first; the bars keep their texts.
    QStringList unseen;
    for (const varno::Alarm& alarm : session.Alarms().All()) {
        if (alarm.state == varno::AlarmState::Active)
            unseen << QString::fromStdString(alarm.name);
    }
    QString title = WindowTitle;
    if (!unseen.isEmpty())
        title += QStringLiteral(" - ALARM not acknowledged: ") + unseen.join(QStringLiteral(", "));
    if (recording)
        title += QStringLiteral(" - recording ") + QFileInfo(file).fileName();
    setWindowTitle(title);
    if (recordAction)
        recordAction->setText(recording ? QStringLiteral("Stop &recording") : QStringLiteral("&Record..."));
    QStringList tip;
    if (!portFailureReason.isEmpty())
        tip << portFailureReason;
    for (const QString& name : unseen)
        tip << QStringLiteral("Alarm not acknowledged: ") + name + QStringLiteral(" (F9)");
    if (recording)
        tip << QStringLiteral("Recording to ") + file;
    // Before Initialise (a recording asked for on the command line) there is no bar yet.
    if (errorStatusBar)
        errorStatusBar->setToolTip(tip.join(QLatin1Char('\n')));
}
