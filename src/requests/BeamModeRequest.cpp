#include "requests/BeamModeRequest.h"

#include "link/ProtocolText.h"
#include "requests/CommandIds.h"

namespace {

constexpr const char* LevelQuery = "?LEV";
constexpr const char* ModulatedCommand = "!MODUL";
constexpr const char* FixedCommand = "!FIXED";

} // namespace

CBeamModeRequest::CBeamModeRequest()
{
    TakeDefaults(RequestKind::BeamMode);
}

void CBeamModeRequest::Submit(const std::string& text, long ticket)
{
    using varno::Contains;
    if (!Contains(text, LevelQuery) && !Contains(text, ModulatedCommand) && !Contains(text, FixedCommand))
        return;
    command = text;
    SetCommandTicket(ticket);
    retryEnabled = true;
    answered = false;
    SetActive(true);
}

void CBeamModeRequest::OnReply(const std::string& line)
{
    using varno::Contains;
    if (line.empty() || !Listening() || !retryEnabled)
        return;
    const size_t p = line.find(LevelQuery);
    if (p != std::string::npos) {
        // The "ACK" must belong to the "?LEV" answer, not to text before it.
        if (line.find("ACK", p) != std::string::npos) {
            answered = true;
            Accept(line, CommandId::NewReply);
        }
    } else if (Contains(line, ModulatedCommand) || Contains(line, FixedCommand)) {
        if (Contains(line, "ACK")) {
            answered = true;
            Accept(line, CommandId::NewReply);
        }
    }
    // Other lines leave an answer standing: a status reply that arrives between the answer and the
    // next tick must not make the request ask again or resend a command the laser has taken.
}

void CBeamModeRequest::OnTick(int timeCounter)
{
    if (timeCounter != 1000 || !retryEnabled)
        return;
    if (answered) {
        retryEnabled = false;
        answered = false;
        retriesLeft = InitialRetries;
        return;
    }
    // Not restored by a resend: once the grace ticks are used up, every tick resends until answered.
    // Held at 0 rather than counting down for ever.
    if (retriesLeft > 0)
        --retriesLeft;
    if (retriesLeft <= 0)
        SetActive(true);
}

void CBeamModeRequest::Reset()
{
    // A new connection may reach another laser, or one switched meanwhile: listen for its answer
    // to "?LEV" and ask until it comes, as after start-up.
    command = LevelQuery;
    retryEnabled = true;
    answered = false;
    retriesLeft = InitialRetries;
}
