#pragma once

#include "laser/DeviceErrorTable.h"
#include "widgets/ColorLabel.h"

#include <QImage>
#include <QString>

#include <string>

class CWindowTimers;

// The error status bar: a colour label that, once the laser reports errors, scrolls them through the
// bar, current ones in black and ones that have just cleared in white.
class CErrorIndicator : public CColorLabel
{
    Q_OBJECT

public:
    static constexpr int ScrollTimer = 1;
    static constexpr int ScrollPeriod = 50; // milliseconds
    static constexpr int ScrollStep = 2;    // pixels per tick

    explicit CErrorIndicator(QWidget* parent = nullptr, int controlId = 103,
                             const QString& windowText = QStringLiteral("Errorstatus"));

    // An error status reply, from "?ERROR" to the end of the line.
    void ShowErrorReply(const std::string& text);
    // Back to label mode with no errors known (new connection attempt, disconnection, lost laser).
    void ResetErrors();
    // The bar's timers; tests call it in place of waiting.
    void OnTimer(int id);
    // The label text as it fits the bar: a quoted name (a long port path) too wide for it is
    // shortened in its middle, so the words around it stay whole.
    QString ShownText() const;
    // The tooltip: the whole text first while the bar shows it shortened, then the window's own tip.
    QString ToolTipText() const;
    // While it scrolls the errors, the bar is read as them, current ones first in each device and the
    // ones just gone marked so ("Diode: no current, too hot (cleared)"); else as its label text.
    QString SpokenText() const override;
    // The errors being scrolled, as read out; empty while there are none.
    QString ErrorsSpoken() const;

    // Set while a connection is being made or held; error replies start the scrolling only then.
    bool errorScrollEnabled = false;
    bool errorScrolling = false;
    bool warning = false;
    QString scrollText;
    int scrollOffset = 0;
    // The errors being scrolled: follows them until they clear, adds none.
    DeviceErrorTable currentTable{true};
    // Every error reported since the last scroll pass.
    DeviceErrorTable incomingTable{false};

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void TakeSnapshot();
    // After anything that may change what the bar is read as.
    void FollowSpokenText(const QString& before);
    int ScrollTextWidth() const;
    // The scrolling text as drawn, rebuilt only when the errors or the look changed.
    const QImage& ScrollImage(const QSize& size, const QColor& background);

    CWindowTimers* timers;
    QImage scrollImage;
    QColor scrollImageBackground;
    bool scrollImageValid = false;
};
