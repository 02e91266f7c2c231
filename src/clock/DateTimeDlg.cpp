/*
 * Lets a date and time be chosen through widgets that share one value. The field's text sets its
 * time of day and is passed on to the analog clock, while a day picked in the calendar enters it
 * only on OK. The first show fills the widgets and starts the one-second tick. Each tick adds the
 * elapsed time to the value and rewrites the field, and that text change comes back through
 * OnTimeChanged just as typing does.
 */
#include "clock/DateTimeDlg.h"

#include "clock/AnalogClock.h"
#include "clock/Calendar.h"
#include "clock/TypedEdit.h"
#include "time/ClockText.h"
#include "widgets/DialogUnits.h"
#include "widgets/WindowTimers.h"

#include <QGroupBox>
#include <QPushButton>

namespace {

QString TimeFieldText(const CDateTime& value)
{
    return QString::fromStdString(varno::TimeText(value));
}

QPushButton* MakeButton(QWidget* parent, const QString& text, int controlId, const QRect& geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("controlId", controlId);
    button->setGeometry(geometry);
    return button;
}

} // namespace

CDateTimeDlg::CDateTimeDlg(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      timers(new CWindowTimers(this, [this](int id) { OnTimer(id); }))
{
    setProperty("controlId", DialogId);
    setWindowTitle(QStringLiteral("Date / Time"));
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(383, 182));

    auto* dateGroup = new QGroupBox(QStringLiteral("Date"), this);
    dateGroup->setGeometry(du.Rect(7, 4, 221, 150));
    auto* timeGroup = new QGroupBox(QStringLiteral("Time"), this);
    timeGroup->setGeometry(du.Rect(235, 4, 141, 150));

    calendar = new CCalendar(this, CalendarId);
    // The size has to be set before CreateParts runs, which lays out the day cells for the size it
    // finds.
    calendar->setGeometry(du.Rect(14, 16, 207, 111));
    windowsDateButton =
        MakeButton(this, QStringLiteral("GetWindowsDate"), WindowsDateId, du.Rect(14, 134, 80, 14));

    analogClock = new CAnalogClock(this, ClockId);
    analogClock->setGeometry(du.Rect(246, 16, 119, 94));
    timeField = new CTypedEdit(this, TimeFieldId);
    timeField->setGeometry(du.Rect(275, 115, 60, 12));
    // Its caption is the group box around it, which assistive technology does not take as its label.
    timeField->setAccessibleName(QStringLiteral("Time"));
    windowsTimeButton =
        MakeButton(this, QStringLiteral("GetWindowsTime"), WindowsTimeId, du.Rect(265, 134, 80, 14));

    okButton = MakeButton(this, QStringLiteral("OK"), 1, du.Rect(130, 161, 50, 14));
    okButton->setDefault(true);
    cancelButton = MakeButton(this, QStringLiteral("Cancel"), 2, du.Rect(203, 161, 50, 14));

    connect(timeField, &QLineEdit::textChanged, this, &CDateTimeDlg::OnTimeChanged);
    connect(windowsTimeButton, &QPushButton::clicked, this, &CDateTimeDlg::OnWindowsTime);
    connect(windowsDateButton, &QPushButton::clicked, this, &CDateTimeDlg::OnWindowsDate);
    connect(okButton, &QPushButton::clicked, this, &CDateTimeDlg::OnOk);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Only stores the start for the field and the calendar; Initialise writes it into them at the
// first show.
void CDateTimeDlg::SetValue(const CDateTime& newValue)
{
    value = newValue;
    analogClock->SetTime(value);
    timeText = TimeFieldText(value);
}

void CDateTimeDlg::showEvent(QShowEvent* event)
{
    // A dialog hidden and shown again gets another show event; the flag keeps CreateParts from
    // running twice.
    if (!initialised) {
        initialised = true;
        Initialise();
    }
    QDialog::showEvent(event);
}

// The order counts: the calendar needs its time source before CreateParts, which selects today,
// and SetDate then replaces that with the value's date. lastTick is read just before the timer
// starts, so the first tick counts from here.
void CDateTimeDlg::Initialise()
{
    timeField->setText(timeText);
    calendar->localTime = localTime;
    calendar->CreateParts();
    calendar->SetDate(value);
    analogClock->SetTime(value);
    lastTick = localTime();
    timers->Start(TimerRun, 1000);
}

void CDateTimeDlg::OnTimer(int id)
{
    if (id != TimerRun)
        return;
    const CDateTime now = localTime();
    // Measured, not assumed to be one second: a tick 3 s after the last one moves the time on by 3
    // s. An invalid span leaves lastTick alone, so the next valid one covers the whole gap.
    const CDateTimeSpan span = now - lastTick;
    if (!span.IsValid())
        return;
    lastTick = now;
    analogClock->Advance(span);
    const CDateTime next = value + span;
    if (next.IsValid())
        value = next;
    RewriteTimeField();
}

// Rewrites the field once a second without moving the operator's caret or selection.
void CDateTimeDlg::RewriteTimeField()
{
    // Selection and caret are read first because setText clears the one and moves the other to the
    // end.
    const bool hadSelection = timeField->hasSelectedText();
    const int start = timeField->selectionStart();
    const int length = timeField->selectionLength();
    const int caret = timeField->cursorPosition();
    timeField->setText(TimeFieldText(value));
    // A selection made backwards has its caret at the start, which a negative length restores.
    // With the 34 of 12:34:56 selected that way, start and caret are 3 and length is 2, so
    // setSelection(5, -2) puts the caret back at 3.
    if (!hadSelection)
        timeField->setCursorPosition(caret);
    else if (caret == start)
        timeField->setSelection(start + length, -length);
    else
        timeField->setSelection(start, length);
}

void CDateTimeDlg::OnTimeChanged()
{
    timeText = timeField->text();
    const varno::TimeOfDay time = varno::ReadTimeText(timeText.toStdString(), 23);
    const CDateTime next = value.WithTime(time.hour, time.minute, time.second);
    // Text that yields no valid time leaves the value as it was, and the clock is given that one.
    if (next.IsValid())
        value = next;
    analogClock->SetTime(value);
    // Once the operator has pressed a key here the time stands still where it was typed.
    if (timeField->typed)
        timers->Stop(TimerRun);
    else
        analogClock->StartOwnTimer();
}

void CDateTimeDlg::OnWindowsTime()
{
    const CDateTime now = localTime();
    if (!now.IsValid())
        return;
    value = value.WithTime(now.Hour(), now.Minute(), now.Second());
    timeField->setText(TimeFieldText(value));
    // setText reaches OnTimeChanged only if the text differs, so the clock is also set here.
    analogClock->SetTime(value);
}

void CDateTimeDlg::OnWindowsDate()
{
    const CDateTime now = localTime();
    const CDateTime next = value.WithDate(now.Year(), now.Month(), now.Day());
    if (next.IsValid())
        value = next;
    calendar->SetDate(value);
}

// The calendar's date wins over the one in the value, which may have run past midnight: opened on
// 8 September at 23:59:59, the value is on the 9th a second later, but OK still returns the 8th,
// at 00:00:00.
void CDateTimeDlg::OnOk()
{
    const CDateTime date = calendar->GetDate();
    const CDateTime next = value.WithDate(date.Year(), date.Month(), date.Day());
    if (next.IsValid())
        value = next;
    timeText = timeField->text();
    accept();
}
