#pragma once

#include <QEvent>
#include <QPointF>

class QWidget;

// Left-button mouse events sent straight to a widget, as the window system would deliver them to the
// widget that has the mouse; positions in the widget's own coordinates. Nothing waits.
void PressLeft(QWidget* widget, const QPointF& at);
// A move with the left button held.
void DragLeftTo(QWidget* widget, const QPointF& at);
void ReleaseLeft(QWidget* widget, const QPointF& at);
// A move with no button held, as over a widget that follows the pointer (mouse tracking).
void HoverTo(QWidget* widget, const QPointF& at);
void ClickLeft(QWidget* widget, const QPointF& at);
