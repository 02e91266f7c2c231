#pragma once

#include "session/LaserSession.h"
#include "time/DateTime.h"

#include <QString>
#include <QWidget>

#include <functional>

class CWindowTimers;
class QLabel;
class QPushButton;

// The laser's clock in one line below the main window's page frame: its date and time, running on
// from the computer's clock between the laser's replies, and the "Clock" button that sets it. The
// laser gets the date first and, once it has taken that, the time (the session sends it).
class CDateTimePage : public QWidget, public CSessionView
{
    Q_OBJECT

public:
    static constexpr int DialogId = 107;
    static constexpr int TimeTextId = 1127;
    static constexpr int DateTextId = 1175;
    static constexpr int TimeLabelId = 1177;
    static constexpr int GroupId = 1192;
    static constexpr int ClockButtonId = 1015;
    static constexpr int TimerAdvance = 0;

    // The session (SetSession) tells the laser's clock answers and sets its clock.
    explicit CDateTimePage(QWidget* parent = nullptr);

    // The laser told its date or time of day (DateRead, TimeRead).
    void OnModelChanged(unsigned parts) override;
    // 1015: the "Clock" button.
    void OnCommand(int id);
    void OnTimer(int id);
    // A wake-up the window has anyway, about once a second (a status reading): the strip advances
    // with it when the computer's second has changed, and its own timer waits a little longer, so
    // that while the laser is polled the strip costs no wake-up of its own.
    void AdvanceAlong();
    // How much longer than a second the strip's own timer waits after an advance along.
    static constexpr int AlongMarginMs = 200;
    // The value chosen in the clock dialog: shown at once and handed to the session to set.
    void SetClock(const CDateTime& chosen);

    QString timeText;
    QString dateText;
    // The strip's clock, running on the computer's between the laser's answers; always valid.
    CDateTime clock;
    CDateTime lastTick;
    // The computer's local time; tests put a clock of their own here.
    std::function<CDateTime()> localTime = &CDateTime::Now;

    QLabel* dateValue;
    QLabel* timeValue;
    QPushButton* clockButton;
    CWindowTimers* timers;

private:
    void Start();
    void Advance();
    void OpenClockDialog();
    void ShowTexts();
};
