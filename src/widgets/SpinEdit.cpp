#include "widgets/SpinEdit.h"

#include "link/ProtocolText.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <algorithm>

CSpinEdit::CSpinEdit(QWidget* parent) : QLineEdit(parent)
{
    // Connected first, so the field is filtered before an owner's handler of the same change runs.
    connect(this, &QLineEdit::textChanged, this, &CSpinEdit::FilterText);
}

int CSpinEdit::GetValue() const
{
    return Clamped(TextNumber());
}

void CSpinEdit::SetValue(int value)
{
    WriteOwnText(QString::number(Clamped(value)));
}

long CSpinEdit::TextNumber() const
{
    return varno::ReadInt(text().toStdString());
}

int CSpinEdit::Clamped(long value) const
{
    return static_cast<int>(std::min<long>(std::max<long>(value, minimum), maximum));
}

void CSpinEdit::WriteOwnText(const QString& newText)
{
    const QScopedValueRollback<bool> ownWrite(updating, true);
    setText(newText);
}

void CSpinEdit::FilterText(const QString& raw)
{
    if (!filter || raw == previousText)
        return;
    if (raw.isEmpty()) {
        // Remembered, so that the same rejected text typed again is filtered again.
        previousText = raw;
        return;
    }
    // The limit counts positions in the raw text, so a dropped character still uses up a place.
    const bool negative = raw.startsWith(QLatin1Char('-'));
    const qsizetype limit = negative ? qsizetype(digits) + 1 : qsizetype(digits);
    QString kept;
    for (qsizetype i = 0; i < raw.size() && i < limit; ++i) {
        const QChar c = raw.at(i);
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c == QLatin1Char('-') && i == 0))
            kept += c;
    }
    previousText = raw;
    WriteOwnText(kept);
    setCursorPosition(int(text().size()));
}

void CSpinEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (!text().isEmpty())
            selectAll();
        lastPointer = event->position().toPoint();
        dragging = true;
    }
    QLineEdit::mousePressEvent(event);
}

void CSpinEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging) {
        const QPoint pointer = event->position().toPoint();
        const long number = TextNumber();
        // Screen y grows downwards: a pointer moved up raises the number.
        if (lastPointer.y() > pointer.y() + DragThreshold) {
            WriteOwnText(QString::number(number >= maximum - DragStep ? maximum : number + DragStep));
            lastPointer = pointer;
        } else if (lastPointer.y() < pointer.y() - DragThreshold) {
            WriteOwnText(QString::number(number <= minimum + DragStep ? minimum : number - DragStep));
            lastPointer = pointer;
        }
    }
    QLineEdit::mouseMoveEvent(event);
}

void CSpinEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
    QLineEdit::mouseReleaseEvent(event);
}

void CSpinEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Opening the field's context menu is no leaving: an emptied field must stay empty for a paste.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // An ordinary change, not the field's own update: the owner takes the corrected number. Qt
    // reports no change for the text the field already holds, yet the owner has not seen a number
    // reached by dragging (those steps were the field's own writes), so it is reported all the same.
    const QString corrected = QString::number(GetValue());
    if (corrected == text())
        emit textChanged(corrected);
    else
        setText(corrected);
}
