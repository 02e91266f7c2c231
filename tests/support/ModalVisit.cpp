/*
 * Polls for a modal dialog with a zero-interval timer and hands the first one found to the
 * visitor.
 */
#include "support/ModalVisit.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

CModalVisit::CModalVisit(std::function<void(QDialog*)> visitDialog) : visit(std::move(visitDialog))
{
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [this] { Look(); });
    watch.start();
}

void CModalVisit::Look()
{
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog.isNull())
        return;
    // Stopped first, since an event loop run by visit would otherwise call Look again.
    watch.stop();
    seen = true;
    visit(dialog);
    if (!dialog.isNull() && dialog->isVisible())
        dialog->reject();
}
