#pragma once

#include "CliOptions.h"

class CLaserSession;

namespace varno {

class CStopSignals;

// `serve`: polls the laser through the session and publishes it to an MQTT broker until stopped.
int RunBridge(CLaserSession& session, const CliOptions& options, CStopSignals& stop);

} // namespace varno
