#pragma once

#include "requests/ReplySink.h"

#include <array>
#include <cstddef>
#include <span>

class CLaserRequest;
class CRequestScheduler;

// One row per kind of request: its default command and acknowledgement, the words of the lines it
// takes (where a list decides; the others read their lines by their own rule), and when a connection
// registers it. Rows stand in priority order: the scheduler asks them in this order.
struct RequestKindRow
{
    RequestKind kind;
    const char* name;
    const char* command;
    // Whether the default command waits for "ACK"; the echo the acknowledgement holds ("" with an
    // acknowledgement: the command itself).
    bool acknowledge;
    const char* echo;
    std::span<const char* const> acceptedWords;
    // Registered while the checksums and remote mode are negotiated.
    bool handshake;
    // Registered once connected, and whether it starts asking at once.
    bool polled;
    bool startsPolled;
};

inline constexpr std::size_t RequestKindCount = 11;

// Every kind, in priority order.
const std::array<RequestKindRow, RequestKindCount>& RequestKinds();
const RequestKindRow& RequestKindOf(RequestKind kind);

// The stages of a connection that register requests.
enum class RequestStage
{
    Handshake,
    Polling,
};

// Registers, in priority order, the requests of a stage and starts those its rows start. requestOf
// gives the request of each kind (indexed by the kind's number).
void RegisterStage(CRequestScheduler& scheduler, RequestStage stage,
                   const std::array<CLaserRequest*, RequestKindCount>& requestOf);
