#include "CliOptions.h"

#include "remote/RpcSocket.h"
#include "time/DateTime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace varno {

namespace {

// Which commands take an option; Any for the options every command takes.
enum OptionScope : unsigned
{
    Any = 0,
    ForMonitor = 1u << 0,
    ForRecord = 1u << 1,
    ForSetBeam = 1u << 2,
    ForClockSet = 1u << 3,
    ForServe = 1u << 4,
    ForAuditShow = 1u << 5,
};

struct OptionRow
{
    const char* name;
    bool takesValue;
    unsigned scope;
};

constexpr OptionRow kOptions[] = {
    {"--port", true, Any},
    {"--station", true, Any},
    {"--client-ip", true, Any},
    {"--station-port", true, Any},
    {"--callback-port", true, Any},
    {"--json", false, Any},
    {"--timeout", true, Any},
    {"--help", false, Any},
    {"--version", false, Any},
    {"--audit", true, Any},
    {"--reason", true, Any},
    {"--count", true, ForMonitor | ForRecord},
    {"--format", true, ForMonitor},
    {"--yes", false, ForSetBeam},
    {"--now", false, ForClockSet},
    {"--mqtt", true, ForServe},
    {"--id", true, ForServe},
    {"--topic-prefix", true, ForServe},
    {"--allow-control", false, ForServe},
    {"--record", true, ForServe},
    {"--record-dir", true, ForServe},
    {"--mqtt-user", true, ForServe},
    {"--mqtt-password-file", true, ForServe},
    {"--mqtt-tls-ca", true, ForServe},
    {"--since", true, ForAuditShow},
    {"--line-port", true, ForServe},
    {"--response-prefix", true, ForServe},
    {"--line-listen", true, ForServe},
};

struct GivenOption
{
    const OptionRow* row;
    std::string value;
};

const OptionRow* FindOption(const std::string& name)
{
    for (const OptionRow& row : kOptions) {
        if (name == row.name)
            return &row;
    }
    return nullptr;
}

unsigned ScopeOf(CliCommand command)
{
    switch (command) {
    case CliCommand::Monitor:
        return ForMonitor;
    case CliCommand::Record:
        return ForRecord;
    case CliCommand::SetBeam:
        return ForSetBeam;
    case CliCommand::ClockSet:
        return ForClockSet;
    case CliCommand::Serve:
        return ForServe;
    case CliCommand::AuditShow:
        return ForAuditShow;
    default:
        return Any;
    }
}

bool ReadWhole(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

bool ReadWhole(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    return text;
}

// "YYYY-MM-DD HH:MM:SS" with a real calendar date.
bool ReadDateTime(const std::string& text, CliOptions& options)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return false;
    int* parts[] = {&options.year, &options.month,  &options.day,
                    &options.hour, &options.minute, &options.second};
    const int starts[] = {0, 5, 8, 11, 14, 17};
    const int lengths[] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        const std::string part = text.substr(starts[i], lengths[i]);
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            !ReadWhole(part, *parts[i]))
            return false;
    }
    return CDateTime::FromParts(options.year, options.month, options.day, options.hour, options.minute,
                                options.second)
        .IsValid();
}

// audit show --since: YYYY-MM-DD, then optionally 'T' or ' ' and HH:MM[:SS]; local time, or UTC with Z.
bool ReadSince(std::string text, long long& ms)
{
    const bool utc = !text.empty() && text.back() == 'Z';
    if (utc)
        text.pop_back();
    if (text.size() == 10)
        text += " 00:00:00";
    else if (text.size() == 16)
        text += ":00";
    if (text.size() != 19 || (text[10] != 'T' && text[10] != ' '))
        return false;
    text[10] = ' ';
    CliOptions parts;
    if (!ReadDateTime(text, parts))
        return false;
    std::tm time = {};
    time.tm_year = parts.year - 1900;
    time.tm_mon = parts.month - 1;
    time.tm_mday = parts.day;
    time.tm_hour = parts.hour;
    time.tm_min = parts.minute;
    time.tm_sec = parts.second;
    time.tm_isdst = -1;
    const std::time_t seconds = utc ? ::timegm(&time) : std::mktime(&time);
    ms = static_cast<long long>(seconds) * 1000;
    return true;
}

// HOST, HOST:PORT or [IPV6]:PORT.
bool ReadBroker(const std::string& text, CliOptions& options)
{
    std::string host = text;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return false;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
        port = host.substr(colon + 1);
        host.resize(colon);
    }
    if (host.empty())
        return false;
    options.mqttHost = host;
    if (port.empty())
        return text.back() != ':';
    return ReadWhole(port, options.mqttPort) && options.mqttPort > 0 && options.mqttPort < 65536;
}

bool IsValidTopicPrefix(const std::string& prefix)
{
    // A wildcard or an empty level would make the bridge's topics ambiguous or unsubscribable.
    return !prefix.empty() && prefix.front() != '/' && prefix.back() != '/' &&
           prefix.find_first_of(std::string("+#\0", 3)) == std::string::npos &&
           prefix.find("//") == std::string::npos;
}

bool ReadCommand(const std::vector<std::string>& words, CliOptions& options, std::string& error)
{
    const std::string& word = words.front();
    const size_t extra = words.size() - 1;
    auto none = [&](CliCommand command) {
        options.command = command;
        if (extra == 0)
            return true;
        error = "'" + word + "' takes no argument: " + words[1];
        return false;
    };
    if (word == "status")
        return none(CliCommand::Status);
    if (word == "monitor")
        return none(CliCommand::Monitor);
    if (word == "timers")
        return none(CliCommand::Timers);
    if (word == "errors")
        return none(CliCommand::Errors);
    if (word == "version")
        return none(CliCommand::Version);
    if (word == "serve")
        return none(CliCommand::Serve);
    if (word == "clock") {
        if (extra == 0) {
            options.command = CliCommand::Clock;
            return true;
        }
        if (words[1] != "set") {
            error = "unknown clock command: " + words[1];
            return false;
        }
        options.command = CliCommand::ClockSet;
        // The date and time as one argument or as two.
        std::string text;
        for (size_t i = 2; i < words.size(); ++i)
            text += (i > 2 ? " " : "") + words[i];
        options.clockText = text;
        return true;
    }
    if (word == "record") {
        options.command = CliCommand::Record;
        if (extra != 1) {
            error = "record takes one FILE";
            return false;
        }
        options.file = words[1];
        return true;
    }
    if (word == "audit") {
        if (extra < 1 || (words[1] != "verify" && words[1] != "show") || extra > 2) {
            error = "audit takes verify [FILE] or show [FILE]";
            return false;
        }
        options.command = words[1] == "verify" ? CliCommand::AuditVerify : CliCommand::AuditShow;
        options.file = extra == 2 ? words[2] : std::string();
        return true;
    }
    if (word == "send") {
        options.command = CliCommand::Send;
        if (extra != 1 || words[1].empty()) {
            error = "send takes one TEXT (quote it when it holds blanks)";
            return false;
        }
        options.value = words[1];
        if (options.value.find_first_of("\r\n") != std::string::npos) {
            error = "send takes one line";
            return false;
        }
        return true;
    }
    if (word == "set") {
        if (extra != 2) {
            error = "set takes what and a value: set mode|level|beam VALUE";
            return false;
        }
        const std::string& what = words[1];
        options.value = Upper(words[2]);
        if (what == "mode") {
            options.command = CliCommand::SetMode;
            if (options.value == "OFF" || options.value == "STANDBY" || options.value == "TEST" ||
                options.value == "RUN")
                return true;
            error = "mode is OFF, STANDBY, TEST or RUN, not " + words[2];
            return false;
        }
        if (what == "level") {
            options.command = CliCommand::SetLevel;
            if (ReadWhole(words[2], options.level) && options.level >= 0 && options.level <= 100)
                return true;
            error = "level is a whole percent from 0 to 100, not " + words[2];
            return false;
        }
        if (what == "beam") {
            options.command = CliCommand::SetBeam;
            if (options.value == "MODULATED" || options.value == "FIXED")
                return true;
            error = "beam is MODULATED or FIXED, not " + words[2];
            return false;
        }
        error = "unknown setting: " + what + " (mode, level or beam)";
        return false;
    }
    error = "unknown command: " + word;
    return false;
}

bool ApplyOption(const GivenOption& given, CliOptions& options, std::string& error)
{
    const std::string name = given.row->name;
    const std::string& value = given.value;
    if (name == "--port") {
        options.port = value;
    } else if (name == "--station" || name == "--client-ip") {
        // As the station dialog: the station is called at one address and calls back the four numbers
        // of the other, so a host name or a short address would silently become another address.
        uint32_t address = 0;
        if (!rpc::ParseIpv4(value, address)) {
            error = name + " takes an IPv4 address such as 192.168.1.20, not '" + value + "'";
            return false;
        }
        (name == "--station" ? options.stationIp : options.clientIp) = value;
    } else if (name == "--station-port" || name == "--callback-port") {
        int port = 0;
        if (!ReadWhole(value, port) || port < 1 || port > 65535) {
            error = name + " takes a TCP port from 1 to 65535, not " + value;
            return false;
        }
        (name == "--station-port" ? options.stationPort : options.callbackPort) = port;
    } else if (name == "--json") {
        options.json = true;
    } else if (name == "--timeout") {
        if (!ReadWhole(value, options.timeoutSeconds) || options.timeoutSeconds <= 0 ||
            options.timeoutSeconds > 86400) {
            error = "--timeout takes seconds above 0, not " + value;
            return false;
        }
    } else if (name == "--count") {
        if (!ReadWhole(value, options.count) || options.count < 1) {
            error = "--count takes a whole number of readings from 1, not " + value;
            return false;
        }
    } else if (name == "--format") {
        if (value == "text") {
            options.format = MonitorFormat::Text;
        } else if (value == "jsonl") {
            options.format = MonitorFormat::JsonLines;
        } else if (value == "csv") {
            options.format = MonitorFormat::Csv;
        } else {
            error = "--format is text, jsonl or csv, not " + value;
            return false;
        }
    } else if (name == "--yes") {
        options.yes = true;
    } else if (name == "--now") {
        options.clockNow = true;
    } else if (name == "--mqtt") {
        if (!ReadBroker(value, options)) {
            error = "--mqtt takes HOST or HOST:PORT, not " + value;
            return false;
        }
    } else if (name == "--id") {
        if (!IsValidLaserId(value)) {
            error = "--id takes 1 to 64 letters, digits, '_' or '-', not '" + value + "'";
            return false;
        }
        options.id = value;
    } else if (name == "--topic-prefix") {
        if (!IsValidTopicPrefix(value)) {
            error =
                "--topic-prefix takes topic levels without wildcards or empty levels, not '" + value + "'";
            return false;
        }
        options.topicPrefix = value;
    } else if (name == "--allow-control") {
        options.allowControl = true;
    } else if (name == "--record") {
        options.recordFile = value;
    } else if (name == "--record-dir") {
        options.recordDir = value;
    } else if (name == "--audit") {
        options.auditFile = value;
    } else if (name == "--reason") {
        options.reason = value;
    } else if (name == "--mqtt-user") {
        options.mqttUser = value;
    } else if (name == "--mqtt-password-file") {
        options.mqttPasswordFile = value;
    } else if (name == "--mqtt-tls-ca") {
        options.mqttTlsCa = value;
    } else if (name == "--since") {
        if (!ReadSince(value, options.sinceMs)) {
            error = "--since takes YYYY-MM-DD[THH:MM[:SS]], local time or UTC with Z, not " + value;
            return false;
        }
        options.hasSince = true;
    } else if (name == "--line-port") {
        if (!ReadWhole(value, options.linePort) || options.linePort < 0 || options.linePort > 65535) {
            error = "--line-port takes a TCP port from 1 to 65535 (0: any free one), not " + value;
            return false;
        }
    } else if (name == "--response-prefix") {
        options.responsePrefix = value;
    } else if (name == "--line-listen") {
        options.lineListen = value;
    }
    return true;
}

bool CheckCommand(CliOptions& options, std::string& error)
{
    switch (options.command) {
    case CliCommand::ClockSet:
        if (options.clockNow != !options.clockText.empty())
            break;
        error = "clock set takes --now or a date and time as YYYY-MM-DD HH:MM:SS";
        return false;
    case CliCommand::Serve:
        if (options.mqttHost.empty() && options.linePort < 0) {
            error = "serve needs --mqtt HOST[:PORT] or --line-port N";
            return false;
        }
        if (options.linePort < 0 && options.lineListen != CliOptions().lineListen) {
            error = "--line-listen goes with --line-port";
            return false;
        }
        if (!options.mqttHost.empty() && options.id.empty()) {
            error = "serve --mqtt needs --id NAME";
            return false;
        }
        if (!options.recordFile.empty() && !options.recordDir.empty()) {
            error = "--record and --record-dir exclude each other";
            return false;
        }
        // A service's password comes as its credential: a file only it can read, never in its environment.
        if (const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
            credentials != nullptr && *credentials != '\0' && !options.mqttUser.empty() &&
            options.mqttPasswordFile.empty())
            options.mqttPasswordFile = std::string(credentials) + "/mqtt-password";
        if (options.mqttUser.empty() != options.mqttPasswordFile.empty()) {
            error = "--mqtt-user and --mqtt-password-file go together";
            return false;
        }
        return true;
    default:
        return true;
    }
    if (!options.clockNow && !ReadDateTime(options.clockText, options)) {
        error = "not a date and time as YYYY-MM-DD HH:MM:SS: " + options.clockText;
        return false;
    }
    return true;
}

} // namespace

bool IsValidLaserId(const std::string& id)
{
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

bool ParseCliOptions(const std::vector<std::string>& arguments, CliOptions& options, std::string& error)
{
    options = CliOptions();
    std::vector<GivenOption> given;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string name = argument == "-h" ? "--help" : argument.substr(0, equals);
        const OptionRow* row = FindOption(name);
        if (row == nullptr) {
            error = "unknown option: " + argument;
            return false;
        }
        GivenOption option{row, {}};
        if (row->takesValue) {
            if (equals != std::string::npos) {
                option.value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                option.value = arguments[++i];
            } else {
                error = name + " needs a value";
                return false;
            }
        } else if (equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        if (name == "--help")
            options.help = true;
        if (name == "--version")
            options.version = true;
        given.push_back(option);
    }
    if (options.help || options.version)
        return true;
    if (words.empty()) {
        error = "no command given";
        return false;
    }
    if (!ReadCommand(words, options, error))
        return false;
    const unsigned scope = ScopeOf(options.command);
    for (const GivenOption& option : given) {
        if (option.row->scope != Any && (option.row->scope & scope) == 0) {
            error = std::string(option.row->name) + " does not go with '" + words.front() + "'";
            return false;
        }
        if (!ApplyOption(option, options, error))
            return false;
    }
    // --json asks for JSON; for monitor that is one object a line unless another format is named.
    if (options.command == CliCommand::Monitor && options.json &&
        std::none_of(given.begin(), given.end(),
                     [](const GivenOption& o) { return o.row->name == std::string("--format"); }))
        options.format = MonitorFormat::JsonLines;
    if ((!options.stationIp.empty() || !options.clientIp.empty() || options.stationPort != 0 ||
         options.callbackPort != 0) &&
        options.port != "Remote") {
        error = "--station, --client-ip, --station-port and --callback-port go with --port Remote";
        return false;
    }
    return CheckCommand(options, error);
}

const char* CliUsageText()
{
    return R"(Usage: varno-cli [--port NAME] [--json] [--timeout SECONDS] COMMAND [ARGS...]
  status                          one reading and the laser's state
  monitor [--count N] [--format text|jsonl|csv]
                                  one reading per poll until Ctrl+C or N readings
  set mode OFF|STANDBY|TEST|RUN
  set level PERCENT               0 to 100
  set beam MODULATED|FIXED [--yes]
  clock                           the laser's date and time
  clock set (--now | YYYY-MM-DD HH:MM:SS)
  timers                          the seven timer entries
  errors                          the laser's error history
  record FILE [--count N]         the same CSV as the window's recording
  send TEXT                       one raw line (no checksum), then every line the laser sends for 1 s
  version                         the program's version
  audit verify [FILE]             check the audit trail's chain; prints the last line's hash
  audit show [FILE] [--since TIME] [--json]
                                  the audit trail's entries, one a line (TIME: YYYY-MM-DD[THH:MM[:SS]],
                                  local time, or UTC with Z); FILE defaults to
                                  $XDG_STATE_HOME/varno-control/audit.jsonl (~/.local/state/...)
  serve --mqtt HOST[:PORT] --id NAME [--topic-prefix P] [--allow-control]
        [--record FILE | --record-dir DIR] [--mqtt-user U [--mqtt-password-file F]]
        [--mqtt-tls-ca FILE] [--response-prefix P]
                                  publish the laser to an MQTT broker until stopped; answers go
                                  to a request's response topic only outside the prefix's own
                                  topics, without wildcards, and under P when given;
                                  --record-dir: one CSV a day, DIR/YYYY-MM-DD.csv, appended to
                                  across restarts; without --mqtt-password-file the password is
                                  $CREDENTIALS_DIRECTORY/mqtt-password (a systemd credential)
  serve --line-port N [--line-listen ADDRESS] [--allow-control]
                                  the laser's line protocol on raw TCP (127.0.0.1 unless
                                  --line-listen says otherwise); with --mqtt too, both at once

Options may stand before or after the command.
  --port NAME         a device path, a by-id path, COMn, "Simulator", or "Remote" with
                      --station IP --client-ip IP; without it the port the window stored
  --station-port N    with Remote: the remote station's TCP port (default 1004)
  --callback-port N   with Remote: the TCP port the station calls back (default 1005); ports
                      below 1024 need root or the capability CAP_NET_BIND_SERVICE
  --json              status as one JSON object (monitor: one object a line)
  --timeout SECONDS   how long to wait for the laser (default 10)
  --audit FILE        the audit trail for commands that change the laser (default
                      $XDG_STATE_HOME/varno-control/audit.jsonl)
  --reason TEXT       the operator's reason, recorded with the command
  --help, --version

Exit status: 0 done; 1 the laser refused or reported an error (audit verify: the chain is broken);
2 usage; 3 the port (or the broker, or the audit file) could not be opened; 4 no answer within --timeout.
)";
}

} // namespace varno
