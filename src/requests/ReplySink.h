#pragma once

#include <string>

// The kinds of request a session runs, one each.
enum class RequestKind
{
    Error,
    Remote,
    Checksum,
    Status,
    BeamMode,
    DateTime,
    Version,
    Timer,
    Gain,
    BeamStop,
    Scanfail,
};

// Where a session's requests hand what they accepted: the request's kind, the notification id it
// gives (CommandIds.h) and the text it concerns (the accepted line, the error text), taken whole at that
// moment so that a later line cannot change it. The receiver queues it and acts between lines, or at
// once when now is set (a timer answer that must be seen before the next of seven).
class CReplySink
{
public:
    virtual ~CReplySink() = default;
    virtual void OnAccepted(RequestKind kind, int id, const std::string& text, bool now) = 0;
};
