/*
 * Keeps the styled frame and title in a pixmap, and paints by copying it. paintEvent redraws the
 * pixmap when its size, pixel ratio or title no longer matches the widget, while changeEvent drops
 * it when something else the style depends on changes.
 */
#include "widgets/GroupFrame.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>

CGroupFrame::CGroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void CGroupFrame::paintEvent(QPaintEvent* event)
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels so the copy stays sharp: 200 by 100 at a ratio of 1.5
    // needs 300 by 150.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (drawn.size() != pixels || drawn.devicePixelRatio() != ratio || drawnTitle != title()) {
        drawn = QPixmap(pixels);
        drawn.setDevicePixelRatio(ratio);
        // Whatever the style leaves unpainted must let the parent's background through.
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        // As a painter on the widget itself starts out.
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.setBrush(palette().brush(backgroundRole()));
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
        drawnTitle = title();
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawPixmap(0, 0, drawn);
}

void CGroupFrame::changeEvent(QEvent* event)
{
    // Whatever the style draws from: its look, colours, font, state.
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::LayoutDirectionChange:
        // A null pixmap has size 0 by 0, so the size check in paintEvent fails and the frame is
        // drawn again.
        drawn = QPixmap();
        break;
    default:
        break;
    }
    QGroupBox::changeEvent(event);
}
