#pragma once

#include <QEvent>

// A command notification as an event: the id alone, the receiver reads the sender's fields.
class CCommandEvent : public QEvent
{
public:
    static QEvent::Type EventType();

    explicit CCommandEvent(int commandId) : QEvent(EventType()), id(commandId) {}

    const int id;
};
