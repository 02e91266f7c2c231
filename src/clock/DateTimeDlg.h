#pragma once

#include "time/DateTime.h"

#include <QDialog>
#include <QString>

#include <functional>

class CAnalogClock;
class CCalendar;
class CTypedEdit;
class CWindowTimers;
class QPushButton;

// Where the operator chooses the date and time the laser's clock is set to: the date on a month
// calendar, the time of day typed into a field and shown on an analog clock. The time runs on, one
// second per second, from the value it was opened with until the operator presses a key in the field.
class CDateTimeDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DialogId = 161;
    static constexpr int WindowsDateId = 1012;
    static constexpr int WindowsTimeId = 1013;
    static constexpr int TimeFieldId = 1014;
    static constexpr int CalendarId = 1015;
    static constexpr int ClockId = 1177;
    static constexpr int TimerRun = 0;

    explicit CDateTimeDlg(QWidget* parent = nullptr);

    // Before showing: the date and time to start from.
    void SetValue(const CDateTime& newValue);
    // After OK: the calendar's date with the time of day shown.
    CDateTime GetValue() const { return value; }

    void OnTimer(int id);
    // Every change of the time field's text, typed or written by the dialog.
    void OnTimeChanged();
    void OnWindowsTime();
    void OnWindowsDate();
    void OnOk();

    CTypedEdit* timeField;
    CAnalogClock* analogClock;
    CCalendar* calendar;
    QPushButton* windowsDateButton;
    QPushButton* windowsTimeButton;
    QPushButton* okButton;
    QPushButton* cancelButton;
    QString timeText;
    CDateTime value;
    CDateTime lastTick;
    // The computer's local time; tests put a clock of their own here before showing.
    std::function<CDateTime()> localTime = &CDateTime::Now;
    CWindowTimers* timers;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Initialise();
    void RewriteTimeField();

    bool initialised = false;
};
