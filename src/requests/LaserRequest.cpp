/*
 * Keeps one request's outgoing commands and hands them out singly, falling back to the default
 * when none is queued. The scheduler calls TakeCommand, then HasQueued to decide whether the
 * request stays active. In the other direction, Accept stores a recognised line before posting,
 * because the receiver reads lastReply when it handles the id.
 */
#include "requests/LaserRequest.h"

#include "requests/NotifyTarget.h"

void CLaserRequest::Queue(const std::string& queuedCommand, const std::string& key, bool ack,
                          const std::string& ackEcho)
{
    ownQueue.Add(QueuedCommand{queuedCommand, key, ack, ackEcho});
}

std::string CLaserRequest::TakeCommand(std::string& outCommand, std::string& outKey, bool& outAcknowledge,
                                       std::string& outEcho)
{
    QueuedCommand entry;
    if (ownQueue.GetFromHead(entry)) {
        outCommand = std::move(entry.command);
        outKey = std::move(entry.key);
        outAcknowledge = entry.acknowledge;
        outEcho = std::move(entry.echo);
    } else {
        // An empty key: the default command is always appended on the link, never replacing.
        outCommand = command;
        outKey.clear();
        outAcknowledge = acknowledge;
        outEcho = echo;
    }
    return outCommand;
}

void CLaserRequest::SetAcknowledge(bool on, const std::string& echoText)
{
    acknowledge = on;
    // The echo is a copy of the command at this moment: with "/REMOTE+" set, an empty text gives
    // "/REMOTE+". A later Submit changes command but not echo.
    echo = (on && echoText.empty()) ? command : echoText;
}

void CLaserRequest::Notify(int id)
{
    if (target != nullptr)
        target->PostCommand(id);
}

void CLaserRequest::NotifyNow(int id)
{
    if (target != nullptr)
        target->SendCommand(id);
}

void CLaserRequest::Accept(const std::string& line, int id)
{
    lastReply = line;
    Notify(id);
}
