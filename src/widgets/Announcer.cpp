#include "widgets/Announcer.h"

#include "widgets/Accessibility.h"
#include "widgets/WindowTimers.h"

#include <QAccessible>

CAnnouncer::CAnnouncer(QWidget* window)
    : QWidget(window, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      timers(new CWindowTimers(this, [this](int id) { OnTimer(id); }))
{
    setObjectName(QStringLiteral("Announcer"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(-16, -16, 1, 1);
    VarnoAccessibility::Install();
}

void CAnnouncer::Announce(const QString& text)
{
    const QString trimmed = text.simplified();
    if (trimmed.isEmpty() || waiting.contains(trimmed))
        return;
    waiting.append(trimmed);
    if (!timers->IsActive(TimerSay))
        timers->Start(TimerSay, GatherMs);
}

void CAnnouncer::OnTimer(int id)
{
    if (id != TimerSay)
        return;
    timers->Stop(TimerSay);
    if (waiting.isEmpty())
        return;
    said = waiting.join(QLatin1Char(' '));
    waiting.clear();
    ++count;
    // A screen reader speaks a notification when it appears: it goes and comes back with the new text.
    hide();
    setAccessibleName(said);
    show();
    // Qt tells assistive technology of every window that shows, except a tooltip's.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
