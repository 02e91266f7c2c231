#pragma once

#include <string>

// What became of a command an action handed over, identified by its ticket.
enum class CommandFate
{
    Acknowledged, // the laser answered it with "ACK"
    Refused,      // the laser answered it with "ERR"
    Superseded,   // a newer command of the same kind took its place before it was sent
    NotSent,      // dropped before it was written: not connected, the link reset or closed
    Unanswered,   // written, but no answer came before the wait ended or the link went
};

// The operator's word for a fate: "acknowledged", "refused", "superseded", "not sent", "unanswered".
const char* CommandFateText(CommandFate fate);

// Told the fate of every ticketed command once. Called from inside the queues and the link: the
// receiver only records it and acts later.
class CTicketSink
{
public:
    virtual ~CTicketSink() = default;
    virtual void OnTicketFate(long ticket, CommandFate fate, const std::string& answer) = 0;
};
