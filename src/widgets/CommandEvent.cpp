/*
 * Registers the command event's type with Qt on first use and returns that same number afterwards.
 */
#include "widgets/CommandEvent.h"

QEvent::Type CCommandEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
