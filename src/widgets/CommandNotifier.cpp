/*
 * Carries a command id to the handler as an event, so both ways of sending meet in customEvent on
 * the thread this object lives in.
 */
#include "widgets/CommandNotifier.h"

#include "widgets/CommandEvent.h"

#include <QCoreApplication>
#include <QThread>

CCommandNotifier::CCommandNotifier(QObject* window, std::function<void(int)> onCommand)
    : QObject(window), handler(std::move(onCommand))
{}

void CCommandNotifier::PostCommand(int id)
{
    // The event queue takes ownership and deletes the event, hence the heap.
    QCoreApplication::postEvent(this, new CCommandEvent(id));
}

void CCommandNotifier::SendCommand(int id)
{
    // A blocking queued call to its own thread would wait for itself forever, so the event is sent
    // directly here.
    if (QThread::currentThread() == thread()) {
        CCommandEvent event(id);
        QCoreApplication::sendEvent(this, &event);
        return;
    }
    // A sending thread (the remote callback) waits until the window thread has handled the id.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            CCommandEvent event(id);
            QCoreApplication::sendEvent(this, &event);
        },
        Qt::BlockingQueuedConnection);
}

void CCommandNotifier::customEvent(QEvent* event)
{
    if (event->type() != CCommandEvent::EventType()) {
        QObject::customEvent(event);
        return;
    }
    if (handler)
        handler(static_cast<CCommandEvent*>(event)->id);
}
