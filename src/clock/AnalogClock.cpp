#include "clock/AnalogClock.h"

#include "clock/ClockFace.h"
#include "widgets/WindowTimers.h"

#include <QPainter>

namespace {

QPointF PixelCentre(const varno::FacePoint& point)
{
    return {point.x + 0.5, point.y + 0.5};
}

} // namespace

CAnalogClock::CAnalogClock(QWidget* parent, int controlId)
    : QWidget(parent), timers(new CWindowTimers(this, [this](int id) { OnTimer(id); }))
{
    setProperty("controlId", controlId);
}

void CAnalogClock::SetTime(const CDateTime& value)
{
    pending = value;
    pendingSet = true;
}

void CAnalogClock::Advance(CDateTimeSpan span)
{
    const CDateTime next = shown + span;
    if (next.IsValid())
        shown = next;
    update();
}

void CAnalogClock::StartOwnTimer()
{
    timers->Start(TimerOwn, 1000);
}

void CAnalogClock::OnTimer(int id)
{
    if (id != TimerOwn)
        return;
    TakePending();
    update();
}

void CAnalogClock::TakePending()
{
    if (!pendingSet)
        return;
    shown = pending;
    pendingSet = false;
}

// The whole face is drawn on every paint, so a hand never leaves a gap in the dots it crossed.
void CAnalogClock::paintEvent(QPaintEvent*)
{
    faceRect = rect();
    const varno::ClockFace face = varno::FaceIn(0, 0, width(), height());
    radius = face.radius;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    for (int index = 0; index < varno::FaceDotCount; ++index) {
        const varno::FaceDot dot = varno::FaceDotAt(face, index);
        // The dot covers the 2s x 2s pixels around its point; the outline runs through their centres.
        const double half = dot.halfSize - 0.5;
        painter.drawEllipse(QPointF(dot.centre.x, dot.centre.y), half, half);
    }

    TakePending();
    const QColor colours[varno::ClockHandCount] = {Qt::black, Qt::black, QColor(60, 60, 60)};
    const QPointF centre = PixelCentre({face.cx, face.cy});
    for (int hand = varno::SecondHand; hand < varno::ClockHandCount; ++hand) {
        const varno::HandLine line = varno::HandAt(face, static_cast<varno::ClockHand>(hand), shown.Hour(),
                                                   shown.Minute(), shown.Second());
        painter.setPen(QPen(colours[hand], line.width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, PixelCentre(line.end));
    }
}
