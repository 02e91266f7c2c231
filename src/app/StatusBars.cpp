/*
 * Turns session events into the text and background colour of three stacked bars. OnSessionEvent
 * is the entry point: connection and error events carry their own text into the error bar, while a
 * status reading makes ShowStatusTexts fetch the laser and beam modes from the session's model.
 * Reset touches just the laser and beam bars and ShowErrorState just the error bar, so events that
 * end a connection use both. A fired timer borrows the error bar: ShowPaused saves its look and
 * EndPaused puts it back.
 */
#include "app/StatusBars.h"

#include "app/errors/ErrorIndicator.h"
#include "laser/LevelReply.h"
#include "widgets/Accessibility.h"
#include "widgets/ColorLabel.h"

namespace {

const QString NoLaserStatus = QStringLiteral("Laserstatus: - - -");
const QString NoBeamMode = QStringLiteral("Beammode: - - -");

// Colour indices: laser status 0 yellow, 1 button face, 2 green; beam mode 0 orange, 1 face,
// 2 green; error status 0 orange, 1 yellow, 2 green.
constexpr int Black = 0;
constexpr int Alarm = 0;
constexpr int Neutral = 1;
constexpr int Good = 2;

} // namespace

CStatusBars::CStatusBars(QWidget* window) : QWidget(window)
{
    // Read once from window's palette, so window must not be null and a later palette change does
    // not reach the bars.
    const QColor face = window->palette().color(QPalette::Button);
    const QColor orange(255, 100, 0);
    const QColor yellow(200, 200, 0);
    const QColor green(0, 170, 0);

    setObjectName(QStringLiteral("StatusArea"));
    VarnoAccessibility::MarkStatusArea(this);
    laserStatus = new CColorLabel(this, IdLaserStatusBar, QStringLiteral("Laserstatic"));
    // A placeholder size; the bars get their real geometry from Arrange.
    laserStatus->setGeometry(0, 0, 1, 1);
    laserStatus->SetText(NoLaserStatus);
    // The last three colours are the backgrounds that Alarm, Neutral and Good select, in that
    // order.
    laserStatus->SetColors(Qt::black, orange, yellow, face, green);
    laserStatus->SelectColors(Black, Neutral);

    beamMode = new CColorLabel(this, IdBeamModeBar, QStringLiteral("Beammodestatus"));
    beamMode->setGeometry(0, 0, 1, 1);
    beamMode->SetText(NoBeamMode);
    beamMode->SetColors(Qt::black, orange, orange, face, green);
    beamMode->SelectColors(Black, Neutral);

    errorStatus = new CErrorIndicator(this, IdErrorStatusBar, QStringLiteral("Errorstatus"));
    errorStatus->setGeometry(0, 0, 1, 1);
    // Index 1 is yellow here, not the button face, so Neutral would not look neutral on this bar;
    // the code below gives it Alarm or Good.
    errorStatus->SetColors(Qt::black, orange, orange, yellow, green);
    errorStatus->SelectColors(Black, Alarm);
    errorStatus->SetText(TryToConnect);
}

// The tops are fixed 24 pixels apart, so a height above 24 makes the bars overlap; 20 leaves gaps
// of 4. The width is the widget's current one, so call this again after a resize.
void CStatusBars::Arrange(int height)
{
    laserStatus->setGeometry(0, 0, width(), height);
    beamMode->setGeometry(0, 24, width(), height);
    errorStatus->setGeometry(0, 48, width(), height);
}

void CStatusBars::Reset()
{
    laserStatus->SelectColors(Black, Neutral);
    laserStatus->SetText(NoLaserStatus);
    beamMode->SelectColors(Black, Neutral);
    beamMode->SetText(NoBeamMode);
}

void CStatusBars::ShowErrorState(const QString& text)
{
    errorStatus->ResetErrors();
    errorStatus->errorScrollEnabled = false;
    errorStatus->SelectColors(Black, Alarm);
    errorStatus->SetText(text);
}

// A refusal counts only while connected; without a connection its text is ignored.
void CStatusBars::ShowTerminalState(bool connected, const QString& refusal)
{
    if (connected && !refusal.isEmpty()) {
        // Online, but the last line typed reached nobody.
        errorStatus->SelectColors(Black, Alarm);
        errorStatus->SetText(refusal);
    } else if (connected) {
        errorStatus->SelectColors(Black, Good);
        errorStatus->SetText(QStringLiteral("Terminal online"));
    } else {
        errorStatus->SelectColors(Black, Alarm);
        errorStatus->SetText(QStringLiteral("Terminal not connected"));
    }
}

void CStatusBars::OnSessionEvent(const CSessionEventInfo& event)
{
    switch (event.kind) {
    case SessionEvent::TryingToConnect:
        ShowErrorState(TryToConnect);
        // With number 0 the laser and beam bars keep their last readings.
        if (event.number != 0)
            Reset();
        break;
    case SessionEvent::Connecting:
        errorStatus->errorScrollEnabled = true;
        break;
    case SessionEvent::PortFailed:
        errorStatus->errorScrollEnabled = false;
        errorStatus->SelectColors(Black, Alarm);
        errorStatus->SetText(QString::fromStdString(event.text));
        break;
    case SessionEvent::Connected:
        // Green with no text means connected without an error to show; scrolling stays as
        // Connecting switched it on.
        errorStatus->SelectColors(Black, Good);
        errorStatus->SetText(QString());
        break;
    case SessionEvent::Leaving:
        Reset();
        ShowErrorState(TryToConnect);
        break;
    case SessionEvent::Lost:
        ShowErrorState(QString::fromStdString(event.text));
        Reset();
        break;
    case SessionEvent::ErrorReply:
        errorStatus->ShowErrorReply(event.text);
        break;
    case SessionEvent::StatusRead:
        ShowStatusTexts();
        break;
    case SessionEvent::TimerFired:
        ShowPaused(event.number);
        break;
    case SessionEvent::PollingResumed:
        EndPaused();
        break;
    case SessionEvent::CommandRefused:
    case SessionEvent::AuditFailed:
        // The session has traced it in the message log; the error bar says it until the next answer.
        errorStatus->SelectColors(Black, Alarm);
        errorStatus->SetText(QString::fromStdString(event.text));
        break;
    default:
        break;
    }
}

void CStatusBars::ShowStatusTexts()
{
    if (session == nullptr)
        return;
    const CLaserModel& model = session->Model();
    const QString mode = QString::fromStdString(model.modeText);
    const QString beam = QString::fromStdString(varno::BeamModeText(model.beamMode));
    // An empty mode still shows green, unlike an empty beam mode, which goes back to the button
    // face.
    if (mode.isEmpty()) {
        laserStatus->SelectColors(Black, Good);
        laserStatus->SetText(QStringLiteral("Laserstatus: "));
    } else {
        // "ADJUSTING" selects index 0, yellow on this bar; another mode such as "RUN" gives green.
        laserStatus->SelectColors(Black, mode == QStringLiteral("ADJUSTING") ? Alarm : Good);
        laserStatus->SetText(QStringLiteral("Laserstatus: ") + mode);
    }
    if (beam.isEmpty()) {
        beamMode->SelectColors(Black, Neutral);
        beamMode->SetText(QStringLiteral("Beammode: - - - "));
    } else {
        beamMode->SelectColors(Black, Good);
        beamMode->SetText(QStringLiteral("Beammode: ") + beam);
    }
}

void CStatusBars::ShowPaused(long timer)
{
    // Save before the writes below, or EndPaused would restore the pause message itself. There is
    // room for one saved state, and the text colour needs no saving because it is Black
    // throughout.
    pausedText = errorStatus->Text();
    pausedBackground = errorStatus->backgroundIndex;
    pausedScroll = errorStatus->errorScrollEnabled;
    errorStatus->errorScrollEnabled = false;
    errorStatus->SelectColors(Black, Alarm);
    errorStatus->SetText(QStringLiteral("Polling paused: timer %1 active").arg(timer));
}

// Relies on ShowPaused having run first: the initial saved values would leave an empty orange bar
// with scrolling off.
void CStatusBars::EndPaused()
{
    // The bar as it was, until the next answer says more.
    errorStatus->errorScrollEnabled = pausedScroll;
    errorStatus->SelectColors(Black, pausedBackground);
    errorStatus->SetText(pausedText);
}
