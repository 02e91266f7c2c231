#include "widgets/ColorLabel.h"

#include <QPainter>

CColorLabel::CColorLabel(QWidget* parent, int controlId, const QString& windowText) : QWidget(parent)
{
    setObjectName(windowText);
    setProperty("controlId", controlId);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CColorLabel::SetColors(const QColor& text0, const QColor& text1, const QColor& background0,
                            const QColor& background1, const QColor& background2)
{
    textColors[0] = text0;
    textColors[1] = text1;
    backgrounds[0] = background0;
    backgrounds[1] = background1;
    backgrounds[2] = background2;
}

void CColorLabel::SelectColors(int newTextIndex, int newBackgroundIndex)
{
    if (newTextIndex >= 0 && newTextIndex <= 1)
        textIndex = newTextIndex;
    if (newBackgroundIndex >= 0 && newBackgroundIndex <= 2)
        backgroundIndex = newBackgroundIndex;
}

void CColorLabel::SetText(const QString& newText)
{
    text = newText;
    repaint();
}

void CColorLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintLabel(painter, rect());
}

void CColorLabel::PaintLabel(QPainter& painter, const QRect& r)
{
    const QColor background = backgrounds[backgroundIndex];
    painter.fillRect(r, background);
    if (framed) {
        painter.setPen(Qt::black);
        painter.setBrush(background);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (text.isEmpty())
        return;
    painter.setPen(textColors[textIndex]);
    painter.setBackground(background);
    painter.setFont(font());
    painter.drawText(r.adjusted(1, 0, -1, 0), format | Qt::TextSingleLine, text);
}
