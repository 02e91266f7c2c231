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

// An action's handle on the command it handed over; 0 when nothing was taken (not connected, a value
// the laser cannot take).
using CommandTicket = long;

// What the session tells its observers once per ticket.
struct CCommandAnswer
{
    CommandTicket ticket = 0;
    CommandFate fate = CommandFate::NotSent;
    std::string line;   // the command as handed over, without checksum
    std::string answer; // the laser's line, for Acknowledged and Refused
};
