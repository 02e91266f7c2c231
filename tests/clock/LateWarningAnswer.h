#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

// The operator answers the next message box with OK after meanwhile has run while it was up, and only
// when it is still on screen then: a box that closed underneath takes no click. Construct it right
// before the action that opens the box.
class CLateWarningAnswer
{
public:
    explicit CLateWarningAnswer(std::function<void()> meanwhile)
    {
        QTimer::singleShot(0, &guard, [this, meanwhile = std::move(meanwhile)] {
            QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box.isNull())
                return;
            shown = true;
            owner = box->parentWidget();
            meanwhile();
            stillOpen = !box.isNull() && box->isVisible();
            if (stillOpen)
                box->button(QMessageBox::Ok)->click();
        });
    }

    bool shown = false;
    bool stillOpen = false;
    QWidget* owner = nullptr;

private:
    QObject guard;
};
