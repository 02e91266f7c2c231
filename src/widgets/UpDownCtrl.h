#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The pair of arrow buttons beside a number field. Its position follows the number in the field
// (its buddy); an arrow click, or the Up and Down keys in the field, step it by one within its range
// and write the new number into the field, which then reports the change like a typed one.
class CUpDownCtrl : public QWidget
{
    Q_OBJECT

public:
    explicit CUpDownCtrl(QWidget* parent = nullptr, int controlId = -1);

    // Takes its place at the right end of field (the field gives up that width) and listens to its
    // arrow keys.
    void SetBuddy(QLineEdit* field);
    // Either order; the up arrow moves towards high.
    void SetRange(int low, int high);
    // Moves to position, kept within the range, and writes it into the buddy as "%d".
    void SetPos(int position);
    // The buddy's number when its text is one, else the position last set.
    int GetPos() const;
    // What an arrow does: from GetPos by delta, kept within the range; the buddy is rewritten only
    // when the number changes.
    void Step(int delta);

    QToolButton* upArrow;
    QToolButton* downArrow;
    QLineEdit* buddy = nullptr;
    int low = 0;
    int high = 100;
    int position = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeArrows();
};
