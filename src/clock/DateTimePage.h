#pragma once

#include "time/DateTime.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class CCommandNotifier;
class CDateTimeRequest;
class CNotifyTarget;
class CWindowTimers;
class QLabel;
class QPushButton;

// The laser's clock in one line below the main window's page frame: its date and time, running on
// from the computer's clock between the laser's replies, and the "Clock" button that sets it. The
// laser gets the date first and, once it has taken that, the time the strip shows at that moment.
class CDateTimePage : public QWidget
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

    explicit CDateTimePage(QWidget* parent = nullptr);

    // Give this to the date/time request as its target: its notifications (107) reach OnCommand.
    CNotifyTarget* Notifier() const;
    // 107: the request holds a new reply; 1015: the "Clock" button.
    void OnCommand(int id);
    void OnTimer(int id);
    // The value chosen in the clock dialog: shown at once and sent as the set-date command.
    void SetClock(const CDateTime& chosen);

    QString timeText;
    QString dateText;
    // The strip's copy of the laser's clock; it only ever holds a valid value.
    CDateTime clock;
    CDateTime lastTick;
    // Not owned; set by the main window. Null: nothing is read or sent.
    CDateTimeRequest* request = nullptr;
    // Trace lines for the message log; unset: none are written.
    std::function<void(const std::string&)> log;
    // The computer's local time; tests put a clock of their own here.
    std::function<CDateTime()> localTime = &CDateTime::Now;

    QLabel* dateValue;
    QLabel* timeValue;
    QPushButton* clockButton;
    CWindowTimers* timers;

private:
    void Start();
    void Advance();
    void OnReply();
    void OpenClockDialog();
    void ShowTexts();
    void Trace(const std::string& text);

    CCommandNotifier* notifier;
};
