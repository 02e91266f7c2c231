#pragma once

#include "time/DateTime.h"

#include <QRect>
#include <QWidget>

class CWindowTimers;

// A clock face with hour, minute and second hands showing a time it is given; it never reads the
// computer's clock. A time given with SetTime waits for the next tick of the clock's own timer or the
// next paint; Advance moves the hands at once.
class CAnalogClock : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TimerOwn = 0;

    explicit CAnalogClock(QWidget* parent = nullptr, int controlId = -1);

    void SetTime(const CDateTime& value);
    void Advance(CDateTimeSpan span);
    // Starts or restarts the clock's own one-second timer, which shows a waiting time.
    void StartOwnTimer();
    void OnTimer(int id);

    float radius = 0;
    // The client rectangle at the last paint.
    QRect faceRect;
    CDateTime shown;
    CDateTime pending;
    bool pendingSet = false;
    CWindowTimers* timers;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void TakePending();
};
