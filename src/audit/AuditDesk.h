#pragma once

#include "audit/AuditRecord.h"
#include "link/CommandFate.h"

#include <map>
#include <string>

namespace varno {

class CAuditTrail;

// Records the lines a link of its own sends (a terminal's), as the session records its commands: a line
// that can change the laser gets a ticket and its record, which is appended once the link tells its
// fate. While the trail cannot take a record, no ticket is given and the line is not to be sent.
class CAuditDesk : public CTicketSink
{
public:
    // A ticket for the line, or 0 with the trail's reason in why.
    long Take(const std::string& line, const std::string& port, std::string& why);
    void OnTicketFate(long ticket, CommandFate fate, const std::string& answer) override;

    // Not owned; null records nothing and refuses nothing.
    CAuditTrail* trail = nullptr;
    std::string source = "terminal";
    std::string who;
    std::string reason;
    // Why the last record could not be written after its line went out; empty when all were.
    std::string lastFailure;

private:
    std::map<long, AuditRecord> pending;
    long lastTicket = 0;
};

// Whether a typed line can change the laser ("!..." or "/..."); queries change nothing.
bool ChangesTheLaser(const std::string& line);

} // namespace varno
