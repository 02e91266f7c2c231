#include "clock/AnalogClock.h"

#include "time/ClockFace.h"
#include "widgets/PaletteInk.h"
#include "widgets/WindowTimers.h"

#include <QPainter>

namespace {

QPointF PixelCentre(const varno::FacePoint& point)
{
    return {point.x + 0.5, point.y + 0.5};
}

// A dot as a small ellipse drawn pixel by pixel: a one-pixel outline around the fill, the corners of
// the larger marks cut off. Drawn with smoothing, dots this small come out as grey blurs.
void DrawDot(QPainter& painter, const varno::FaceDot& dot, const QColor& outline, const QColor& fill)
{
    const int size = 2 * dot.halfSize;
    const int left = dot.centre.x - dot.halfSize;
    const int top = dot.centre.y - dot.halfSize;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const bool edgeRow = row == 0 || row == size - 1;
            const bool edgeColumn = column == 0 || column == size - 1;
            if (size > 2 && edgeRow && edgeColumn)
                continue;
            painter.fillRect(left + column, top + row, 1, 1, edgeRow || edgeColumn ? outline : fill);
        }
    }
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

    // Black ink lies on the window's background, so it follows the desktop's palette.
    const QColor outline = InkOnWindow(Qt::black, palette());
    for (int index = 0; index < varno::FaceDotCount; ++index)
        DrawDot(painter, varno::FaceDotAt(face, index), outline, Qt::white);

    TakePending();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colours[varno::ClockHandCount] = {outline, outline,
                                                   InkOnWindow(QColor(60, 60, 60), palette())};
    const QPointF centre = PixelCentre({face.cx, face.cy});
    for (int hand = varno::SecondHand; hand < varno::ClockHandCount; ++hand) {
        const varno::HandLine line = varno::HandAt(face, static_cast<varno::ClockHand>(hand), shown.Hour(),
                                                   shown.Minute(), shown.Second());
        painter.setPen(QPen(colours[hand], line.width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, PixelCentre(line.end));
    }
}
