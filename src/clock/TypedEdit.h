#pragma once

#include <QLineEdit>

// An edit field that remembers whether the operator has pressed any key in it, a cursor key or a
// lone Shift included. Text set by the program does not count.
class CTypedEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CTypedEdit(QWidget* parent = nullptr, int controlId = -1);

    // Set by the first key press and never cleared.
    bool typed = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
