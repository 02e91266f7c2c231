/*
 * Runs QBasicTimers under the caller's own numbers and passes their expiries to one handler. The
 * first Start makes an entry, which stays in the map after Stop, so its period and start count can
 * still be read.
 */
#include "widgets/WindowTimers.h"

#include <QTimerEvent>

CWindowTimers::CWindowTimers(QObject* window, std::function<void(int)> onTimer)
    : QObject(window), handler(std::move(onTimer))
{}

void CWindowTimers::Start(int id, int milliseconds)
{
    Entry& entry = timers[id];
    entry.interval = milliseconds;
    entry.active = true;
    ++entry.starts;
    if (held)
        entry.timer.stop();
    else
        entry.timer.start(milliseconds, this);
}

void CWindowTimers::Stop(int id)
{
    const auto found = timers.find(id);
    if (found != timers.end()) {
        found->second.timer.stop();
        found->second.active = false;
    }
}

bool CWindowTimers::IsActive(int id) const
{
    const auto found = timers.find(id);
    return found != timers.end() && found->second.active;
}

int CWindowTimers::Interval(int id) const
{
    const auto found = timers.find(id);
    return found != timers.end() ? found->second.interval : 0;
}

int CWindowTimers::StartCount(int id) const
{
    const auto found = timers.find(id);
    return found != timers.end() ? found->second.starts : 0;
}

void CWindowTimers::timerEvent(QTimerEvent* event)
{
    // A stopped or held timer has id 0 and matches no event. The handler may start or stop timers,
    // because the loop returns right after it.
    for (const auto& [id, entry] : timers) {
        if (entry.timer.timerId() == event->timerId()) {
            if (handler)
                handler(id);
            return;
        }
    }
    QObject::timerEvent(event);
}
