#pragma once

#include "CliOptions.h"

class CLaserSession;

namespace varno {

class CStopSignals;

// `serve`: polls the laser through the session until stopped, publishing it to an MQTT broker
// (--mqtt), serving its line protocol to TCP clients (--line-port) and its metrics (--metrics).
int RunBridge(CLaserSession& session, const CliOptions& options, CStopSignals& stop);

} // namespace varno
