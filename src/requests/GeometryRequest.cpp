/*
 * Matches answers by one query word plus "ACK" and passes them on through Accept; page commands go
 * out through the base class's own queue.
 */
#include "requests/GeometryRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

CGeometryRequest::CGeometryRequest(const char* queryWord) : queryWord(queryWord)
{
    command = queryWord;
    // Needs command set first: the empty text makes echo a copy of it.
    SetAcknowledge(true, "");
}

void CGeometryRequest::OnReply(const std::string& line)
{
    if (varno::Contains(line, queryWord) && varno::Contains(line, "ACK"))
        Accept(line, CommandId::NewReply);
}

void CGeometryRequest::OnTick(int) {}

void CGeometryRequest::Reset() {}

void CGeometryRequest::QueueAndActivate(const std::string& queuedCommand, const std::string& key,
                                        const std::string& ackEcho, long ticket)
{
    Queue(queuedCommand, key, acknowledge, ackEcho, ticket);
    SetActive(true);
}
