#pragma once

#include <string>
#include <vector>

namespace varno {

// What the shell tool reports to its caller.
enum ExitStatus
{
    ExitDone = 0,
    ExitRefused = 1,    // the laser refused or reported an error for what was asked
    ExitUsage = 2,      // bad arguments
    ExitPortFailed = 3, // the port (or the broker, or the audit file) could not be opened; the reason on
                        // standard error
    ExitNoAnswer = 4,   // no answer within --timeout
};

enum class CliCommand
{
    None,
    Status,
    Monitor,
    SetMode,
    SetLevel,
    SetBeam,
    Clock,
    ClockSet,
    Timers,
    Errors,
    Record,
    Send,
    Version,
    Serve,
    AuditVerify,
    AuditShow,
};

enum class MonitorFormat
{
    Text,
    JsonLines,
    Csv,
};

// The command line of varno-cli. Options may stand before or after the command.
struct CliOptions
{
    CliCommand command = CliCommand::None;
    bool help = false;
    bool version = false;

    std::string port; // empty: the port stored by the window
    std::string stationIp;
    std::string clientIp;
    int stationPort = 0;  // 0: the default
    int callbackPort = 0; // 0: the default
    bool json = false;
    double timeoutSeconds = 10;

    int count = 0; // monitor and record: readings to take; 0 until stopped
    MonitorFormat format = MonitorFormat::Text;
    std::string value;         // set: the mode word, the level or the beam word; send: the line
    int level = 0;             // set level
    int runLevel = -1;         // set mode RUN --level; -1: the level the laser reports
    bool wait = false;         // set: until the laser reports what was asked
    bool failOnErrors = false; // status, errors: exit 1 while the laser reports errors
    bool yes = false;
    bool clockNow = false;
    std::string clockText; // "YYYY-MM-DD HH:MM:SS"
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string file; // record FILE; audit: the audit file, empty for the default
    bool hasSince = false;
    long long sinceMs = 0; // audit show --since, milliseconds since 1970 (UTC)

    // serve
    std::string mqttHost;
    int mqttPort = 1883;
    std::string id;
    std::string topicPrefix = "varno";
    bool allowControl = false;
    // serve: Home Assistant's retained discovery configs, removed again at a clean end.
    bool haDiscovery = false;
    std::string recordFile;
    std::string recordDir; // serve --record-dir: a file a day, appended to
    // The audit trail the commands that change the laser go into (empty: the default file), and the
    // operator's reason recorded with them.
    std::string auditFile;
    // serve: response topics must begin with this (empty: any outside the bridges' own prefix).
    std::string responsePrefix;
    std::string reason;
    // [Limits] and [Alarms] from this file; empty: from the window's settings file.
    std::string limitsFile;
    // serve --line-port: the gateway's emission commands count as confirmed (RemoteEmission=confirm).
    bool allowEmission = false;
    std::string mqttUser;
    std::string mqttPasswordFile;
    std::string mqttTlsCa;
    int linePort = -1; // the line gateway's TCP port; -1: no gateway, 0: any free port
    std::string lineListen = "127.0.0.1";
    // serve --metrics: where /metrics is served; -1: no metrics, 0: any free port.
    std::string metricsAddress = "127.0.0.1";
    int metricsPort = -1;
};

// False with error set (for standard error) when the arguments do not form a command; that is exit 2.
bool ParseCliOptions(const std::vector<std::string>& arguments, CliOptions& options, std::string& error);

// The list of commands and options that --help shows.
const char* CliUsageText();

// 1 to 64 characters of letters, digits, '_' and '-': safe as one topic level and a systemd instance.
bool IsValidLaserId(const std::string& id);

// A set command's value as `set` takes it, in any case: "run" is RUN. The bridge takes its commands so.
std::string SetValueWord(const std::string& value);

} // namespace varno
