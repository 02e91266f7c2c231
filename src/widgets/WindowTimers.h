#pragma once

#include <QBasicTimer>
#include <QObject>

#include <functional>
#include <map>

// A window's timers by their numbers. Starting a running timer restarts it with the new period.
// Expiries go to the handler with the timer's number (the window's OnTimer), which tests call
// directly instead of waiting.
class CWindowTimers : public QObject
{
    Q_OBJECT

public:
    CWindowTimers(QObject* window, std::function<void(int)> onTimer);

    void Start(int id, int milliseconds);
    void Stop(int id);
    bool IsActive(int id) const;
    // The period of the last Start, or 0 if the timer never ran.
    int Interval(int id) const;
    // How often the timer was started; a test holding the timers sees a restart here.
    int StartCount(int id) const;

    // Held timers keep their state (started, period) but never fire on their own: a test steps the
    // window by calling its OnTimer for the timers that are active, with no real time passing.
    bool held = false;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry
    {
        QBasicTimer timer;
        int interval = 0;
        int starts = 0;
        bool active = false;
    };
    std::map<int, Entry> timers;
    std::function<void(int)> handler;
};
