#include "pages/operation/RoundIndicator.h"

#include <QPainter>

CRoundIndicator::CRoundIndicator(QWidget* parent, int controlId)
    : QWidget(parent), fillColor(palette().color(QPalette::Button))
{
    setProperty("controlId", controlId);
}

void CRoundIndicator::SetIndicator(bool withCircle, const QColor& fill)
{
    circle = withCircle;
    fillColor = fill;
}

void CRoundIndicator::SetIndicatorText(const QString& newText, const QColor& newTextColor)
{
    text = newText;
    textColor = newTextColor;
    update();
}

void CRoundIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(1, 0, -1, 0);
    const int left = area.left();
    painter.fillRect(area, palette().color(QPalette::Button));
    painter.setPen(textColor);
    if (!circle) {
        painter.fillRect(area, fillColor);
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
        return;
    }
    const int diameter = height() - 10;
    const int centre = height() / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fillColor);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawEllipse(QRect(QPoint(0, 5), QPoint(left + diameter, centre + diameter / 2)));
    painter.setPen(textColor);
    const QRect textArea(QPoint(left + diameter + 5, centre - diameter / 2),
                         QPoint(area.right(), centre + diameter / 2));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}
