#include "clock/DateTimePage.h"

#include "clock/DateTimeDlg.h"
#include "requests/CommandIds.h"
#include "requests/DateTimeRequest.h"
#include "time/ClockText.h"
#include "widgets/CommandNotifier.h"
#include "widgets/DialogUnits.h"
#include "widgets/StaticText.h"
#include "widgets/WindowTimers.h"

#include <QGroupBox>
#include <QPushButton>

namespace {

QString FromCore(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

CDateTimePage::CDateTimePage(QWidget* parent)
    : QWidget(parent), timers(new CWindowTimers(this, [this](int id) { OnTimer(id); })),
      notifier(new CCommandNotifier(this, [this](int id) { OnCommand(id); }))
{
    setProperty("controlId", DialogId);
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(245, 37));

    auto* group = new QGroupBox(QStringLiteral("Date/Time"), this);
    group->setProperty("controlId", GroupId);
    group->setGeometry(du.Rect(0, 0, 245, 35));
    new CStaticText(this, QStringLiteral("Date:"), du.Rect(10, 17, 22, 9));
    dateValue = new CStaticText(this, QStringLiteral("2003/09/08"), du.Rect(34, 17, 50, 9), DateTextId);
    new CStaticText(this, QStringLiteral("Time:"), du.Rect(96, 17, 22, 9), TimeLabelId);
    timeValue = new CStaticText(this, QStringLiteral("23:58:59"), du.Rect(120, 17, 40, 9), TimeTextId);
    clockButton = new QPushButton(QStringLiteral("Clock"), this);
    clockButton->setProperty("controlId", ClockButtonId);
    clockButton->setGeometry(du.Rect(184, 14, 50, 14));
    connect(clockButton, &QPushButton::clicked, this, [this] { OnCommand(ClockButtonId); });
    Start();
}

CNotifyTarget* CDateTimePage::Notifier() const
{
    return notifier;
}

void CDateTimePage::OnCommand(int id)
{
    switch (id) {
    case CommandId::NewReply:
        OnReply();
        break;
    case ClockButtonId:
        OpenClockDialog();
        break;
    default:
        break;
    }
}

void CDateTimePage::OnTimer(int id)
{
    if (id == TimerAdvance)
        Advance();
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

void CDateTimePage::OnReply()
{
    if (request == nullptr)
        return;
    const std::string line = request->lastReply;
    const varno::ClockReply reply = varno::ReadClockReply(line);
    switch (reply.kind) {
    case varno::ClockReplyKind::DateAcknowledged: {
        // The laser took the date: now the time, as the strip shows it at this moment.
        const std::string command = varno::SetTimeCommand(clock);
        if (command.empty())
            return;
        request->Queue(command, "/TIME", true, "/TIME");
        request->SetActive(true);
        return;
    }
    case varno::ClockReplyKind::Date: {
        // A date the calendar does not have leaves the last good one in place, shown and sent.
        const CDateTime next = clock.WithDate(reply.year, reply.month, reply.day);
        if (next.IsValid()) {
            clock = next;
            dateText = FromCore(varno::DateText(clock));
        } else {
            Trace("Invalid date ignored:" + line + "!");
        }
        ShowTexts();
        return;
    }
    case varno::ClockReplyKind::Time: {
        const CDateTime next = clock.WithTime(reply.hour, reply.minute, reply.second);
        if (next.IsValid()) {
            clock = next;
            timeText = FromCore(varno::TimeText(clock));
        } else {
            Trace("Invalid time ignored:" + line + "!");
        }
        ShowTexts();
        return;
    }
    case varno::ClockReplyKind::TimeAcknowledged:
    case varno::ClockReplyKind::None:
        return;
    }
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
    if (request == nullptr)
        return;
    // The time follows when the laser has taken the date (OnReply).
    request->Queue(varno::SetDateCommand(clock), "/DATE", true, "/DATE");
    request->SetActive(true);
}

void CDateTimePage::ShowTexts()
{
    dateValue->setText(dateText);
    timeValue->setText(timeText);
}

void CDateTimePage::Trace(const std::string& text)
{
    if (log)
        log(text);
}
