/*
 * Draws a one-line label from stored text and indexed colours, and reports changes in what it
 * says. The setters store values and request a repaint; paintEvent then hands the whole widget to
 * PaintLabel, which reads whatever is current. Speech takes a separate path: SetText compares
 * SpokenText before and after, and SpokenTextChanged passes a difference to assistive technology
 * first, then to the signal's receivers.
 */
#include "widgets/ColorLabel.h"

#include "widgets/Accessibility.h"
#include "widgets/PaletteInk.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>

CColorLabel::CColorLabel(QWidget* parent, int controlId, const QString& windowText) : QWidget(parent)
{
    setObjectName(windowText);
    setProperty("controlId", controlId);
    // Qt does not erase the area before painting, so PaintLabel has to fill all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    VarnoAccessibility::Install();
}

void CColorLabel::SetColors(const QColor& text0, const QColor& text1, const QColor& background0,
                            const QColor& background1, const QColor& background2)
{
    textColors[0] = text0;
    textColors[1] = text1;
    backgrounds[0] = background0;
    backgrounds[1] = background1;
    backgrounds[2] = background2;
    update();
}

void CColorLabel::SelectColors(int newTextIndex, int newBackgroundIndex)
{
    const int shownText = textIndex;
    const int shownBackground = backgroundIndex;
    // Each index is checked on its own: (1, 7) switches the ink and keeps the background.
    if (newTextIndex >= 0 && newTextIndex <= 1)
        textIndex = newTextIndex;
    if (newBackgroundIndex >= 0 && newBackgroundIndex <= 2)
        backgroundIndex = newBackgroundIndex;
    if (textIndex != shownText || backgroundIndex != shownBackground)
        update();
}

void CColorLabel::SetText(const QString& newText)
{
    // Readings repeat once a second: an unchanged text is not drawn again.
    if (text == newText)
        return;
    // Read before the store: a derived label may speak something other than text, and then a new
    // text is drawn but not announced.
    const QString spoken = SpokenText();
    text = newText;
    update();
    if (SpokenText() != spoken)
        SpokenTextChanged();
}

void CColorLabel::SpokenTextChanged()
{
    VarnoAccessibility::AnnounceReading(this);
    emit spokenTextChanged();
}

QColor CColorLabel::InkColor() const
{
    const QColor ink = textColors[textIndex];
    if (backgrounds[backgroundIndex] != palette().color(QPalette::Button))
        return ink;
    return InkOnButtonFace(ink, palette());
}

bool CColorLabel::event(QEvent* event)
{
    // The error bar's tooltip gives the reason of a port failure; a screen reader reads it as the
    // description, so it hears when it changes.
    if (event->type() == QEvent::ToolTipChange) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    return QWidget::event(event);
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
        // A one-pixel outline reaches one pixel past its rectangle's width and height; the shrink
        // keeps the right and bottom edges inside.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (text.isEmpty())
        return;
    painter.setPen(InkColor());
    painter.setBackground(background);
    painter.setFont(font());
    painter.drawText(r.adjusted(1, 0, -1, 0), format | Qt::TextSingleLine, text);
}
