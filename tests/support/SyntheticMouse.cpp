/*
 * Builds left-button and hover events and delivers them straight to a widget. sendEvent returns
 * after the widget has handled the event, so a test can check the result at once.
 */
#include "support/SyntheticMouse.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace {

void Send(QWidget* widget, QEvent::Type type, const QPointF& at, Qt::MouseButton button,
          Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void PressLeft(QWidget* widget, const QPointF& at)
{
    Send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

void DragLeftTo(QWidget* widget, const QPointF& at)
{
    // A move is caused by no button; the held set alone makes it a drag.
    Send(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}

void ReleaseLeft(QWidget* widget, const QPointF& at)
{
    // The held set describes the state after the event, so the released button is no longer in it.
    Send(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void HoverTo(QWidget* widget, const QPointF& at)
{
    Send(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

void ClickLeft(QWidget* widget, const QPointF& at)
{
    PressLeft(widget, at);
    ReleaseLeft(widget, at);
}
