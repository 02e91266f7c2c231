#include "requests/DateTimeRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

CDateTimeRequest::CDateTimeRequest()
{
    TakeDefaults(RequestKind::DateTime);
}

void CDateTimeRequest::OnReply(const std::string& line)
{
    using varno::Contains;
    if (!Listening() || !Contains(line, "ACK"))
        return;
    // A line answering both reaches the page twice; it reads the date, then the time.
    if (Contains(line, "DATE"))
        Accept(line, CommandId::NewReply);
    if (Contains(line, "TIME"))
        Accept(line, CommandId::NewReply);
}

void CDateTimeRequest::OnTick(int) {}

void CDateTimeRequest::Reset() {}
