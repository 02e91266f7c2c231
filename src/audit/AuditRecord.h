#pragma once

#include <optional>
#include <string>

namespace varno {

// One change to the laser as the session knows it once the command's fate is known. The trail adds
// `seq`, `time` and `prev`; an empty optional is written as null.
struct AuditRecord
{
    std::string source; // window, terminal, cli, mqtt, line-gateway
    std::string who;    // the operating-system user; the MQTT user and client id; the client's address
    std::string port;   // the laser's port name
    std::optional<std::string> version; // the laser's version, when known
    std::string action;                 // set mode, set level, ..., raw
    std::string line;                   // the exact line sent, without checksum
    std::optional<std::string> before;  // the model's value before
    std::optional<std::string> after;   // the value asked for
    std::string result;                 // acknowledged, refused, superseded, not sent
    std::optional<std::string> answer;  // the laser's line
    std::optional<std::string> reason;  // the operator's reason, where given
};

} // namespace varno
