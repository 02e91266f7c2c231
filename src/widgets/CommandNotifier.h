#pragma once

#include "requests/NotifyTarget.h"

#include <QObject>

#include <functional>

// Turns the core's notifications into command events for one window: PostCommand queues a
// CCommandEvent, SendCommand delivers it at once (from another thread it blocks until the window
// thread has handled it). Either way the window's handler runs on the window thread. Give the
// window as parent, so that pending events die with it.
class CCommandNotifier : public QObject, public CNotifyTarget
{
    Q_OBJECT

public:
    CCommandNotifier(QObject* window, std::function<void(int)> onCommand);

    void PostCommand(int id) override;
    void SendCommand(int id) override;

protected:
    void customEvent(QEvent* event) override;

private:
    std::function<void(int)> handler;
};
