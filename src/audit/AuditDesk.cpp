/*
 * Keeps a record waiting between a line's ticket and its fate: Take checks the trail and stores
 * the record under a new number, and OnTicketFate adds the outcome and appends it. Take does not
 * call ChangesTheLaser, so choosing the lines is left to the caller.
 */
#include "audit/AuditDesk.h"

#include "audit/AuditTrail.h"

namespace varno {

bool ChangesTheLaser(const std::string& line)
{
    return !line.empty() && (line.front() == '!' || line.front() == '/');
}

long CAuditDesk::Take(const std::string& line, const std::string& port, std::string& why)
{
    if (trail == nullptr)
        return 0;
    if (!trail->Ready(why))
        return 0;
    AuditRecord record;
    record.source = source;
    record.who = who;
    record.port = port;
    record.action = "raw";
    record.line = line;
    if (!reason.empty())
        record.reason = reason;
    // The number is raised before use, so the first ticket is 1 and 0 can mean none.
    pending.emplace(++lastTicket, std::move(record));
    return lastTicket;
}

void CAuditDesk::OnTicketFate(long ticket, CommandFate fate, const std::string& answer)
{
    const auto found = pending.find(ticket);
    if (found == pending.end() || trail == nullptr)
        return;
    AuditRecord record = std::move(found->second);
    pending.erase(found);
    record.result = CommandFateText(fate);
    if (!answer.empty())
        record.answer = answer;
    std::string why;
    if (!trail->Append(record, why))
        lastFailure = why;
}

} // namespace varno
