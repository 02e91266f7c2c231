#include "clock/DateTimePage.h"

#include "clock/DateTimeDlg.h"
#include "time/ClockText.h"
#include "widgets/DialogUnits.h"
#include "widgets/StaticText.h"
#include "widgets/WindowTimers.h"

#include "widgets/GroupFrame.h"
#include <QPushButton>

namespace {

QString FromCore(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

CDateTimePage::CDateTimePage(QWidget* parent)
    : QWidget(parent), timers(new CWindowTimers(this, [this](int id) { OnTimer(id); }))
{
    setProperty("controlId", DialogId);
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(245, 37));

    auto* group = new CGroupFrame(QStringLiteral("Date/Time"), this);
    group->setProperty("controlId", GroupId);
    group->setGeometry(du.Rect(0, 0, 245, 35));
    new CStaticText(this, QStringLiteral("Date:"), du.Rect(10, 17, 22, 9));
    dateValue = new CStaticText(this, QStringLiteral("2003/09/08"), du.Rect(34, 17, 50, 9), DateTextId);
    new CStaticText(this, QStringLiteral("Time:"), du.Rect(96, 17, 22, 9), TimeLabelId);
    timeValue = new CStaticText(this, QStringLiteral("23:58:59"), du.Rect(120, 17, 40, 9), TimeTextId);
    // The time changes every second: a label of fixed size does not ask the strip to lay itself out
    // again each time (a posted event, another wake-up of the event loop).
    for (QLabel* value : {dateValue, timeValue})
        value->setFixedSize(value->size());
    clockButton = new QPushButton(QStringLiteral("Clock"), this);
    clockButton->setProperty("controlId", ClockButtonId);
    clockButton->setGeometry(du.Rect(184, 14, 50, 14));
    connect(clockButton, &QPushButton::clicked, this, [this] { OnCommand(ClockButtonId); });
    Start();
}

void CDateTimePage::OnCommand(int id)
{
    if (id == ClockButtonId)
        OpenClockDialog();
}

void CDateTimePage::OnTimer(int id)
{
    if (id != TimerAdvance)
        return;
    Advance();
    if (timers->Interval(TimerAdvance) != 1000)
        timers->Start(TimerAdvance, 1000);
}

void CDateTimePage::AdvanceAlong()
{
    if (localTime() == lastTick)
        return;
    Advance();
    timers->Start(TimerAdvance, 1000 + AlongMarginMs);
}

void CDateTimePage::Start()
{
    clock = localTime();
    lastTick = clock;
    dateText = FromCore(varno::DateText(clock));
    timeText = FromCore(varno::TimeText(clock));
    timers->Start(TimerAdvance, 1000);
    ShowTexts();
}

// The laser is never asked for its clock: between replies the strip runs on the computer's clock.
// The date stays as it is until the next date reply or setting, also across midnight.
void CDateTimePage::Advance()
{
    const CDateTime now = localTime();
    const CDateTime next = clock + (now - lastTick);
    if (!next.IsValid())
        return;
    clock = next;
    lastTick = now;
    timeText = FromCore(varno::TimeText(clock));
    ShowTexts();
}

void CDateTimePage::OnModelChanged(unsigned parts)
{
    if (session == nullptr || (parts & (CLaserModel::DateRead | CLaserModel::TimeRead)) == 0)
        return;
    // The laser's date or time of day takes that part of the strip's clock; the other part runs on.
    const CDateTime& told = session->Model().clock;
    if ((parts & CLaserModel::DateRead) != 0) {
        clock = clock.WithDate(told.Year(), told.Month(), told.Day());
        dateText = FromCore(varno::DateText(clock));
    }
    if ((parts & CLaserModel::TimeRead) != 0) {
        clock = clock.WithTime(told.Hour(), told.Minute(), told.Second());
        timeText = FromCore(varno::TimeText(clock));
    }
    ShowTexts();
}

void CDateTimePage::OpenClockDialog()
{
    CDateTimeDlg dialog(this);
    dialog.localTime = localTime;
    dialog.SetValue(clock);
    if (dialog.exec() == QDialog::Accepted)
        SetClock(dialog.GetValue());
}

void CDateTimePage::SetClock(const CDateTime& chosen)
{
    if (!chosen.IsValid())
        return;
    clock = chosen;
    dateText = FromCore(varno::DateText(clock));
    timeText = FromCore(varno::TimeText(clock));
    ShowTexts();
    if (session != nullptr)
        session->SetClock(clock);
}

void CDateTimePage::ShowTexts()
{
    dateValue->setText(dateText);
    timeValue->setText(timeText);
}
