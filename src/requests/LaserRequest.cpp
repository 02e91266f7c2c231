/*
 * Holds what a request has to send and hands on what it accepted. Queued commands leave first
 * through TakeEntry; with the queue empty the default command goes out, as often as it is asked
 * for. A ticket follows its command until it is taken, superseded or dropped, and accepted lines
 * reach the sink or, without one, the target.
 */
#include "requests/LaserRequest.h"

#include "link/ProtocolText.h"
#include "requests/NotifyTarget.h"
#include "requests/RequestKinds.h"

void CLaserRequest::Queue(const std::string& queuedCommand, const std::string& key, bool ack,
                          const std::string& ackEcho, long ticket)
{
    ownQueue.Add(QueuedCommand{queuedCommand, key, ack, ackEcho, ticket});
}

void CLaserRequest::TakeDefaults(RequestKind ofKind)
{
    const RequestKindRow& row = RequestKindOf(ofKind);
    kind = ofKind;
    command = row.command;
    // Comes after command is set, since an acknowledged row with an empty echo copies it: the Gain
    // row ends with echo "?GAIN".
    SetAcknowledge(row.acknowledge, row.echo);
}

bool CLaserRequest::HoldsAcceptedWord(const std::string& line) const
{
    // A kind whose row lists no words never matches here.
    for (const char* word : RequestKindOf(kind).acceptedWords) {
        if (varno::Contains(line, word))
            return true;
    }
    return false;
}

void CLaserRequest::SetTicketSink(CTicketSink* sink)
{
    ownQueue.sink = sink;
}

void CLaserRequest::SetCommandTicket(long ticket)
{
    // Ticket 0 means none, so there is no fate to report.
    if (commandTicket != 0 && ownQueue.sink != nullptr)
        ownQueue.sink->OnTicketFate(commandTicket, CommandFate::Superseded, {});
    commandTicket = ticket;
}

void CLaserRequest::DropWaiting()
{
    ownQueue.Clear();
    if (commandTicket != 0 && ownQueue.sink != nullptr)
        ownQueue.sink->OnTicketFate(commandTicket, CommandFate::NotSent, {});
    commandTicket = 0;
}

void CLaserRequest::TakeEntry(QueuedCommand& entry)
{
    if (ownQueue.GetFromHead(entry))
        return;
    entry = QueuedCommand{command, {}, acknowledge, echo, commandTicket};
    // The command stays for the next sending but its ticket is used up, so a repeat carries 0.
    commandTicket = 0;
}

std::string CLaserRequest::TakeCommand(std::string& outCommand, std::string& outKey, bool& outAcknowledge,
                                       std::string& outEcho)
{
    // The default command has an empty key: it is always appended on the link, never replacing.
    QueuedCommand entry;
    TakeEntry(entry);
    outCommand = std::move(entry.command);
    outKey = std::move(entry.key);
    outAcknowledge = entry.acknowledge;
    outEcho = std::move(entry.echo);
    return outCommand;
}

void CLaserRequest::SetAcknowledge(bool on, const std::string& echoText)
{
    acknowledge = on;
    echo = (on && echoText.empty()) ? command : echoText;
}

void CLaserRequest::Notify(int id, const std::string& text)
{
    // The sink wins when both are set; a target gets the id without the text.
    if (sink != nullptr)
        sink->OnAccepted(kind, id, text, false);
    else if (target != nullptr)
        target->PostCommand(id);
}

void CLaserRequest::NotifyNow(int id, const std::string& text)
{
    if (sink != nullptr)
        sink->OnAccepted(kind, id, text, true);
    else if (target != nullptr)
        target->SendCommand(id);
}

void CLaserRequest::Accept(const std::string& line, int id)
{
    // Stored before notifying, because a target can read the line only from here.
    lastReply = line;
    Notify(id, line);
}
