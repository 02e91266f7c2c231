/*
 * Paints a two-state indicator from four stored values: the text, its colour, the fill colour and
 * whether a circle is shown. Each setter stores a pair and requests a repaint only when one of the
 * two changed; paintEvent then works out the layout from the widget's current size.
 */
#include "pages/operation/RoundIndicator.h"

#include "widgets/Accessibility.h"
#include "widgets/PaletteInk.h"

#include <QPainter>

CRoundIndicator::CRoundIndicator(QWidget* parent, int controlId)
    : QWidget(parent), fillColor(palette().color(QPalette::Button))
{
    setProperty("controlId", controlId);
}

void CRoundIndicator::SetIndicator(bool withCircle, const QColor& fill)
{
    if (circle == withCircle && fillColor == fill)
        return;
    circle = withCircle;
    fillColor = fill;
    update();
}

void CRoundIndicator::SetIndicatorText(const QString& newText, const QColor& newTextColor)
{
    // Leaving early on an unchanged pair also skips ShowReading, so a status repeated with the
    // same text does not report the reading again.
    if (text == newText && textColor == newTextColor)
        return;
    text = newText;
    textColor = newTextColor;
    update();
    VarnoAccessibility::ShowReading(this, text);
}

void CRoundIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(1, 0, -1, 0);
    const int left = area.left();
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(area, face);
    // Text on the desktop's face takes the desktop's text colour, so a dark theme leaves it readable.
    const QColor textBackground = circle ? face : fillColor;
    const QColor ink = textBackground == face ? InkOnButtonFace(textColor, palette()) : textColor;
    painter.setPen(ink);
    if (!circle) {
        painter.fillRect(area, fillColor);
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
        return;
    }
    // With a height of 20 both diameter and centre are 10: the ellipse's rectangle runs from (0,
    // 5) to (11, 15), and the text starts at x = 16, five pixels beyond it.
    const int diameter = height() - 10;
    const int centre = height() / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fillColor);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawEllipse(QRect(QPoint(0, 5), QPoint(left + diameter, centre + diameter / 2)));
    painter.setPen(ink);
    const QRect textArea(QPoint(left + diameter + 5, centre - diameter / 2),
                         QPoint(area.right(), centre + diameter / 2));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}
