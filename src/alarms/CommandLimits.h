#pragma once

#include "alarms/SafetySettings.h"

#include <string>
#include <string_view>

namespace varno {

// What a command line asks of the laser, as far as the limits care.
struct CommandDemand
{
    bool carriesLevel = false; // "!LEV n", "!RUN n", a timer entry that runs at n
    int level = 0;
    bool run = false;   // "!RUN", with or without a level, or a timer entry that switches to RUN
    bool test = false;  // "!STBY": TEST
    bool fixed = false; // "!FIXED", or a timer entry with a FIXED beam
    bool Emission() const { return run || test || fixed; }
};

// Reads a line as the laser would take it: the command word case-blind, blanks before it passed over.
CommandDemand ReadCommandDemand(std::string_view line);

// Who asks, as far as the limits care.
struct LimitAsker
{
    // A front end away from the laser (MQTT, the line gateway): RemoteEmission applies.
    bool remote = false;
    // The command said it is confirmed ("RUN confirm", the gateway's --allow-emission).
    bool emissionConfirmed = false;
    // The level the laser runs at, when known: a bare "!RUN" runs at it.
    bool levelKnown = false;
    int level = 0;
};

// Whether a command source ("window", "terminal", "cli", "mqtt", ...) is remote. Any source not known
// as local is remote, so a new front end is held to the stricter rule until it is named here.
bool IsRemoteSource(std::string_view source);

// Why the line may not go out under the limits ("above the limit of 80 %"), or empty when it may.
std::string LimitRefusal(std::string_view line, const LimitSettings& limits, const LimitAsker& asker);

// The reasons, for the front ends that answer them in their own words.
std::string AboveLimitText(int maxLevel);
inline constexpr std::string_view EmissionDeniedText = "emission from a remote front end is denied";
inline constexpr std::string_view EmissionUnconfirmedText =
    "emission from a remote front end needs confirmation";

} // namespace varno
