// varno-cli: reads and sets the laser from the shell, and bridges it to an MQTT broker (`serve`), on the
// same laser session as the window.

#include "CliAudit.h"
#include "CliOptions.h"
#include "CliSession.h"
#include "FleetBridge.h"
#include "PortSetting.h"
#include "SimulatorPortProvider.h"
#include "alarms/SafetySettings.h"
#include "audit/AuditFile.h"
#include "audit/AuditTrail.h"
#include "session/StopSignals.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace varno;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(arguments, options, error)) {
        std::fprintf(stderr, "varno-cli: %s\n(varno-cli --help lists the commands)\n", error.c_str());
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(CliUsageText(), stdout);
        return ExitDone;
    }
    if (options.version || options.command == CliCommand::Version) {
        std::puts("varno-cli " VARNO_VERSION);
        return ExitDone;
    }
    if (options.command == CliCommand::AuditVerify || options.command == CliCommand::AuditShow)
        return RunAuditCommand(options);
    if (options.port.empty())
        options.port = ReadStoredPort(WindowSettingsPath());
    if (options.port.empty()) {
        std::fprintf(stderr, "varno-cli: no port given and none stored by the window: use --port NAME\n");
        return ExitUsage;
    }

    CStopSignals stop;
    CLaserSession session;
    session.SetSimulator(std::make_unique<CSimulatorPortProvider>());
    if (!options.stationIp.empty())
        session.remoteStationIp = options.stationIp;
    if (!options.clientIp.empty())
        session.remoteClientIp = options.clientIp;
    session.SetRemotePorts(options.stationPort, options.callbackPort);
    // Commands that can change the laser are recorded; while the trail cannot take a record, none is
    // sent (each is refused with the reason).
    varno::CAuditTrail audit;
    const bool changes = options.command == CliCommand::SetMode || options.command == CliCommand::SetLevel ||
                         options.command == CliCommand::SetBeam || options.command == CliCommand::ClockSet ||
                         options.command == CliCommand::Send || options.command == CliCommand::Serve;
    if (changes) {
        std::string why;
        if (!audit.Open(options.auditFile.empty() ? varno::DefaultAuditPath() : options.auditFile, why))
            std::fprintf(stderr, "varno-cli: %s\n", why.c_str());
        session.SetAuditTrail(&audit);
        session.SetOrigin({"cli", OperatingSystemUser(), options.reason});
    }
    // The limits and alarms the window keeps, from the same file: what cannot be read allows less.
    SafetySettings safety;
    std::vector<std::string> problems;
    const std::string limitsPath = options.limitsFile.empty() ? WindowSettingsPath() : options.limitsFile;
    if (!limitsPath.empty() &&
        !LoadSafetySettings(limitsPath, options.limitsFile.empty(), safety, problems)) {
        for (const std::string& problem : problems)
            std::fprintf(stderr, "varno-cli: %s: %s\n", limitsPath.c_str(), problem.c_str());
        // Limits asked for by name that cannot be read at all are no limits to run under.
        if (!options.limitsFile.empty() && !std::ifstream(options.limitsFile))
            return ExitUsage;
    }
    session.SetLimits(safety.limits);
    session.SetAlarmSettings(safety.alarms);
    if (options.command == CliCommand::Serve)
        return RunBridge(session, options, stop);
    const std::unique_ptr<CSessionTask> task = MakeCommandTask(session, options);
    return RunSession(session, *task, stop);
}
