#pragma once

#include "session/LaserSession.h"

#include <QString>
#include <QWidget>

class CColorLabel;
class CErrorIndicator;

// The main window's three status bars as a view of its session: the laser's mode, the beam mode and
// the error bar follow the connection's course, the laser's readings and its error answers. The
// window writes the error bar itself only in Terminal mode, where the session says nothing.
class CStatusBars : public QWidget, public CSessionView
{
    Q_OBJECT

public:
    static constexpr int IdLaserStatusBar = 101;
    static constexpr int IdBeamModeBar = 102;
    static constexpr int IdErrorStatusBar = 103;
    static inline const QString TryToConnect = QStringLiteral("Try to connect ...");

    explicit CStatusBars(QWidget* window);

    // The three bars, one under the other, each height high and as wide as the area.
    void Arrange(int height);
    // "Try to connect ..." in the error bar, its error scrolling off.
    void ShowErrorState(const QString& text);
    // The laser's and the beam's bars back to unknown.
    void Reset();
    // Terminal mode: the session says nothing, the terminal's port is shown instead; refusal: why the
    // station did not take the last line typed (empty when it did).
    void ShowTerminalState(bool connected, const QString& refusal);

    void OnSessionEvent(const CSessionEventInfo& event) override;

    CColorLabel* laserStatus;
    CColorLabel* beamMode;
    CErrorIndicator* errorStatus;

private:
    // A reading with a mode came: the mode and the beam as the model holds them.
    void ShowStatusTexts();
    void ShowPaused(long timer);
    void EndPaused();

    // The error bar as it was before a fired timer paused polling, restored after.
    QString pausedText;
    int pausedBackground = 0;
    bool pausedScroll = false;
};
