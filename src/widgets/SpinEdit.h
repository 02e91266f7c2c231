#pragma once

#include <QLineEdit>
#include <QPoint>
#include <QString>

// A one-line field for a signed whole number. With filter on it keeps the text to digits and a
// leading minus sign, at most digits characters after the sign; dragging the pointer up or down with
// the left button held steps the number by 4; the number is clamped into minimum..maximum when read
// with GetValue and when the field loses the focus.
// Owners listen to textChanged and skip it while IsUpdating(): the field is then rewriting its own
// text. The focus-loss rewrite is an ordinary change, so the owner sees the corrected number.
class CSpinEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int DragStep = 4;
    // Pointer movements up to this many pixels since the last step add up without stepping.
    static constexpr int DragThreshold = 3;

    explicit CSpinEdit(QWidget* parent = nullptr);

    // The text read as a decimal number (no digits read as 0), clamped to minimum..maximum.
    int GetValue() const;
    // Writes value clamped to minimum..maximum; IsUpdating() is true during the write.
    void SetValue(int value);
    bool IsUpdating() const { return updating; }
    bool IsDragging() const { return dragging; }

    // Settings; the owner writes them once when its dialog is built.
    bool filter = false;
    int digits = 20;
    int minimum = -100;
    int maximum = 100;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void FilterText(const QString& raw);
    // Rewrites the text as the field's own update; nested writes keep the flag up until the outer
    // write is done.
    void WriteOwnText(const QString& text);
    long TextNumber() const;
    int Clamped(long value) const;

    bool dragging = false;
    bool updating = false;
    QPoint lastPointer;
    QString previousText;
};
