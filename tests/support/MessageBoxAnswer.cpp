/*
 * Reads and answers a modal message box from a single shot queued by the constructor, which fires
 * once the event loop runs.
 */
#include "support/MessageBoxAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

CMessageBoxAnswer::CMessageBoxAnswer(QMessageBox::StandardButton answer, std::function<void()> whileOpen)
{
    QTimer::singleShot(0, &guard, [this, answer, whileOpen = std::move(whileOpen)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Another kind of modal widget ends here too, and the shot is not repeated for a later
        // box.
        if (box == nullptr)
            return;
        shown = true;
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        owner = box->parentWidget();
        if (whileOpen)
            whileOpen();
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->done(QMessageBox::NoButton); // the asked-for button is missing: never leave a box open
    });
}
