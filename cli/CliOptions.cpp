/*
 * Turns the arguments of varno-cli into a CliOptions, or into an error text when they do not form
 * a command. ParseCliOptions splits them into words and options by the table kOptions, reads the
 * command from the words, then matches each option to that command and stores its value. That
 * order matters: an option can be judged only once the command is known, and combinations only
 * once the options are stored, so CheckCommand comes last. The Read helpers answer false on bad
 * input and leave the wording of the error to their callers. Beyond the arguments, CheckCommand
 * reads the environment for serve's password file.
 */
#include "CliOptions.h"

#include "options/CommandLine.h"
#include "remote/RpcSocket.h"
#include "time/DateTime.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace varno {

namespace {

// Which commands take an option; Any for the options every command takes.
enum OptionScope : unsigned
{
    // Zero has no bit to share with a command, so ParseCliOptions tests for it by value before it
    // masks.
    Any = 0,
    // Each command has a bit of its own, so one table entry can name several commands with |.
    ForMonitor = 1u << 0,
    ForRecord = 1u << 1,
    ForSetBeam = 1u << 2,
    ForClockSet = 1u << 3,
    ForServe = 1u << 4,
    ForAuditShow = 1u << 5,
    ForSetMode = 1u << 6,
    ForSetLevel = 1u << 7,
    ForStatus = 1u << 8,
    ForErrors = 1u << 9,
    ForSet = ForSetMode | ForSetLevel | ForSetBeam,
};

// The tag is the commands that take the option.
constexpr OptionSpec kOptions[] = {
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
    {"--limits", true, Any},
    {"--count", true, ForMonitor | ForRecord},
    {"--format", true, ForMonitor},
    {"--yes", false, ForSetBeam},
    {"--now", false, ForClockSet},
    {"--mqtt", true, ForServe},
    {"--id", true, ForServe},
    {"--topic-prefix", true, ForServe},
    {"--allow-control", false, ForServe},
    {"--ha-discovery", false, ForServe},
    {"--record", true, ForServe},
    {"--record-dir", true, ForServe},
    {"--mqtt-user", true, ForServe},
    {"--mqtt-password-file", true, ForServe},
    {"--mqtt-tls-ca", true, ForServe},
    {"--since", true, ForAuditShow},
    {"--line-port", true, ForServe},
    {"--response-prefix", true, ForServe},
    {"--line-listen", true, ForServe},
    {"--metrics", true, ForServe},
    {"--allow-emission", false, ForServe},
    {"--wait", false, ForSet},
    {"--level", true, ForSetMode},
    {"--fail-on-errors", false, ForStatus | ForErrors},
};

// Gives the command's bit for the scope test in ParseCliOptions. A new command that takes options
// of its own needs a bit in OptionScope and a case here; without the case those options are
// refused.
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
    case CliCommand::SetMode:
        return ForSetMode;
    case CliCommand::SetLevel:
        return ForSetLevel;
    case CliCommand::Status:
        return ForStatus;
    case CliCommand::Errors:
        return ForErrors;
    // No bit at all, so commands such as timers, send and audit verify take just the options
    // tagged Any: a tag & 0 is 0, and the rest are refused.
    default:
        return Any;
    }
}

// Goes through long long so that a number outside int is refused instead of cut to fit: 3000000000
// is above an INT_MAX of 2147483647. When it answers false, value keeps what it held.
bool ReadWhole(const std::string& text, int& value)
{
    long long number = 0;
    if (!ReadWholeNumber(text, number) || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// Changes a to z alone and leaves other bytes as they are, whatever the locale. 'r' is 114 in
// ASCII, and 114 - 97 + 65 = 82 is 'R'.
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
    // The length is tested first, since the fixed positions read after it would lie outside a
    // shorter text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return false;
    // The parts go straight into options as they are read, so after a false result some of them
    // may already be changed.
    int* parts[] = {&options.year, &options.month,  &options.day,
                    &options.hour, &options.minute, &options.second};
    const int starts[] = {0, 5, 8, 11, 14, 17};
    const int lengths[] = {4, 2, 2, 2, 2, 2};
    // For "2024-05-06 07:08:09" the pass with i = 3 takes 2 characters from position 11, "07", and
    // stores 7 as the hour.
    for (int i = 0; i < 6; ++i) {
        const std::string part = text.substr(starts[i], lengths[i]);
        // The digit test keeps signs and blanks out of a part, whatever ReadWhole would accept.
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            !ReadWhole(part, *parts[i]))
            return false;
    }
    // The shape alone would let 2023-02-30 through, so the calendar has the last word.
    return CDateTime::FromParts(options.year, options.month, options.day, options.hour, options.minute,
                                options.second)
        .IsValid();
}

// audit show --since: YYYY-MM-DD, then optionally 'T' or ' ' and HH:MM[:SS]; local time, or UTC with Z.
bool ReadSince(std::string text, long long& ms)
{
    // Z is taken off before the lengths are compared, so both zones share the steps below:
    // "2024-05-06T07:08Z" drops to 16 characters, gains ":00" and ends with 19.
    const bool utc = !text.empty() && text.back() == 'Z';
    if (utc)
        text.pop_back();
    // A bare date means midnight and missing seconds are 0. Both short forms reach the one length
    // ReadDateTime takes: 10 + 9 and 16 + 3 make 19.
    if (text.size() == 10)
        text += " 00:00:00";
    else if (text.size() == 16)
        text += ":00";
    if (text.size() != 19 || (text[10] != 'T' && text[10] != ' '))
        return false;
    // ReadDateTime accepts only a blank between date and time, so a 'T' has to go first.
    text[10] = ' ';
    // A scratch object takes the parts, so the caller's year to second, which belong to clock set,
    // stay untouched.
    CliOptions parts;
    if (!ReadDateTime(text, parts))
        return false;
    std::tm time = {};
    // std::tm counts years from 1900 and months from 0: May 2024 is tm_year 124 and tm_mon 4.
    time.tm_year = parts.year - 1900;
    time.tm_mon = parts.month - 1;
    time.tm_mday = parts.day;
    time.tm_hour = parts.hour;
    time.tm_min = parts.minute;
    time.tm_sec = parts.second;
    // A negative value lets mktime work out whether summer time holds on that date; 0 would read a
    // summer date as standard time and shift the result.
    time.tm_isdst = -1;
    // timegm reads the parts as UTC, mktime in the process's own time zone. 2024-01-01Z is
    // 1704067200 seconds, so ms becomes 1704067200000.
    const std::time_t seconds = utc ? ::timegm(&time) : std::mktime(&time);
    ms = static_cast<long long>(seconds) * 1000;
    return true;
}

// HOST, HOST:PORT or [IPV6]:PORT.
bool ReadBroker(const std::string& text, CliOptions& options)
{
    std::string host = text;
    std::string port;
    // Brackets mark where an IPv6 address ends, as its own colons would hide the one before the
    // port. In "[::1]:1884" the bracket closes at position 4, the port starts at 6, and the host
    // is the 3 characters from position 1, "::1".
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 < host.size()) {
            // What follows the bracket must start with a colon, so "[::1]1884" is refused.
            if (host[close + 1] != ':')
                return false;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
        // Reached when the text holds exactly one colon. With several and no brackets the whole
        // text stays the host, since no colon can be told to be the one before a port.
        port = host.substr(colon + 1);
        host.resize(colon);
    }
    if (host.empty())
        return false;
    options.mqttHost = host;
    // Without a port the default in mqttPort stays, but a colon with nothing after it, as in
    // "broker:", is refused. text cannot be empty here because host is not, so back() is valid.
    if (port.empty())
        return text.back() != ':';
    // ReadWhole stores the number before the range is tested, so mqttPort may hold a refused port
    // after false.
    return ReadWhole(port, options.mqttPort) && options.mqttPort > 0 && options.mqttPort < 65536;
}

// "ADDRESS:PORT", or a bare PORT on loopback: a plant's scraper is let in only where it is said.
bool ReadMetricsAddress(const std::string& text, CliOptions& options)
{
    const size_t colon = text.rfind(':');
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (colon != std::string::npos) {
        // ":9100" names no address and is refused, so a forgotten address does not pass for a
        // choice.
        if (colon == 0)
            return false;
        options.metricsAddress = text.substr(0, colon);
    }
    // 0 is in range, unlike for --station-port, because it asks for any free port; -1 stays
    // reserved for no metrics.
    return ReadWhole(port, options.metricsPort) && options.metricsPort >= 0 && options.metricsPort < 65536;
}

// "plant/laser" passes; "/plant", "plant/", "a//b" and "plant/+" do not. The search set is built
// with its length, 3, because a plain literal would end at the zero byte and leave that byte out.
bool IsValidTopicPrefix(const std::string& prefix)
{
    // A wildcard or an empty level would make the bridge's topics ambiguous or unsubscribable.
    return !prefix.empty() && prefix.front() != '/' && prefix.back() != '/' &&
           prefix.find_first_of(std::string("+#\0", 3)) == std::string::npos &&
           prefix.find("//") == std::string::npos;
}

// Fills in the command and its arguments from the words that are not options. words must hold at
// least one entry, which ParseCliOptions makes sure of. The command is often set before its
// arguments are tested, so options.command means nothing after a false result.
bool ReadCommand(const std::vector<std::string>& words, CliOptions& options, std::string& error)
{
    const std::string& word = words.front();
    const size_t extra = words.size() - 1;
    // The shared ending of the commands that are a single word; it names the first word too many
    // in the error.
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
        // A missing date is let through here, because --now may stand in its place and the options
        // have not been applied yet; CheckCommand settles it.
        options.command = CliCommand::ClockSet;
        // The date and time as one argument or as two.
        std::string text;
        // Joining with one blank makes 2024-05-06 07:08:09 the same 19 characters whether or not
        // it was quoted. Surplus words make the text longer, and ReadDateTime then refuses it.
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
        // extra is 1 for the verb alone and 2 for the verb with a FILE. The test for extra < 1
        // must stand first, as words[1] does not exist without it.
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
        // Several words are refused rather than joined as for clock set: the number of blanks the
        // shell dropped between them is lost, so the text could not be rebuilt as typed.
        if (extra != 1 || words[1].empty()) {
            error = "send takes one TEXT (quote it when it holds blanks)";
            return false;
        }
        options.value = words[1];
        // A quoted argument can still hold a line break, which would turn the one line into
        // several.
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
        // Folding the case makes "run" work in the comparisons below, while the error texts quote
        // words[2] as typed. For set level the number that counts is options.level, not this text.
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
            // Both ends, 0 and 100, are allowed. options.level may already hold the refused number
            // when this fails.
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
    // The comparisons above are exact, so "Status" with a capital ends here too; only the value of
    // set is taken in any case.
    error = "unknown command: " + word;
    return false;
}

// Stores one option that ParseCliOptions has already matched to the command. Options with a
// checked value answer false and set error; flags and free texts such as --reason cannot fail. A
// name without a branch here is passed over as accepted, so a new entry in kOptions needs a branch
// as well.
bool ApplyOption(const GivenOption& given, CliOptions& options, std::string& error)
{
    const std::string name(given.Name());
    const std::string& value = given.value;
    if (name == "--port") {
        options.port = value;
    } else if (name == "--station" || name == "--client-ip") {
        // As the station dialog: the station is called at one address and calls back the four numbers
        // of the other, so a host name or a short address would silently become another address.
        uint32_t address = 0;
        // The parse serves as a test: address is not used afterwards, and the text is stored as
        // given.
        if (!rpc::ParseIpv4(value, address)) {
            error = name + " takes an IPv4 address such as 192.168.1.20, not '" + value + "'";
            return false;
        }
        (name == "--station" ? options.stationIp : options.clientIp) = value;
    } else if (name == "--station-port" || name == "--callback-port") {
        int port = 0;
        // 0 is refused because CliOptions keeps it for the default port, and ParseCliOptions takes
        // it to mean that the option was not given.
        if (!ReadWhole(value, port) || port < 1 || port > 65535) {
            error = name + " takes a TCP port from 1 to 65535, not " + value;
            return false;
        }
        (name == "--station-port" ? options.stationPort : options.callbackPort) = port;
    } else if (name == "--json") {
        options.json = true;
    } else if (name == "--timeout") {
        // The range is above 0 and up to 86400, one day in seconds, with 86400 itself allowed.
        if (!ReadDecimalNumber(value, options.timeoutSeconds) || options.timeoutSeconds <= 0 ||
            options.timeoutSeconds > 86400) {
            error = "--timeout takes seconds above 0, not " + value;
            return false;
        }
    } else if (name == "--count") {
        // 0 is refused because CliOptions uses it for running until stopped, which is asked for by
        // leaving --count out.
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
    } else if (name == "--ha-discovery") {
        options.haDiscovery = true;
    } else if (name == "--record") {
        options.recordFile = value;
    } else if (name == "--record-dir") {
        options.recordDir = value;
    } else if (name == "--audit") {
        options.auditFile = value;
    } else if (name == "--reason") {
        options.reason = value;
    } else if (name == "--limits") {
        options.limitsFile = value;
    } else if (name == "--allow-emission") {
        options.allowEmission = true;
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
        // sinceMs alone could not tell a missing --since from a time that is 0 itself, the start
        // of 1970 in UTC, so this flag says that one was given.
        options.hasSince = true;
    } else if (name == "--line-port") {
        // linePort is -1 when there is no gateway, so a negative number must not get in; 0 passes
        // and asks for any free port.
        if (!ReadWhole(value, options.linePort) || options.linePort < 0 || options.linePort > 65535) {
            error = "--line-port takes a TCP port from 1 to 65535 (0: any free one), not " + value;
            return false;
        }
    } else if (name == "--response-prefix") {
        options.responsePrefix = value;
    } else if (name == "--line-listen") {
        options.lineListen = value;
    } else if (name == "--metrics") {
        if (!ReadMetricsAddress(value, options)) {
            error = "--metrics takes ADDRESS:PORT or PORT (0: any free one), not " + value;
            return false;
        }
    } else if (name == "--wait") {
        options.wait = true;
    } else if (name == "--level") {
        // ReadOptionNumber is handed both runLevel and error, so its result goes back as it is.
        // The range from 0 leaves -1 free to mean that --level is absent.
        return ReadOptionNumber(given, 0, 100, options.runLevel, error, "a whole percent");
    } else if (name == "--fail-on-errors") {
        options.failOnErrors = true;
    }
    return true;
}

// Checks what holds between options, which no single one can tell, so it must run after all of
// them are applied. A good clock set breaks out of the switch to the date check at the end, while
// the other paths return inside it. It also writes to options: serve's password file and the parts
// of the date.
bool CheckCommand(CliOptions& options, std::string& error)
{
    switch (options.command) {
    case CliCommand::ClockSet:
        // True when exactly one of the two is given. --now alone compares true with false and goes
        // on; neither gives false and false, both give true and true, and each of these ends in
        // the error.
        if (options.clockNow != !options.clockText.empty())
            break;
        error = "clock set takes --now or a date and time as YYYY-MM-DD HH:MM:SS";
        return false;
    case CliCommand::Serve:
        // -1 marks a port that was not given, so port 0, any free one, counts as asked for.
        if (options.mqttHost.empty() && options.linePort < 0 && options.metricsPort < 0) {
            error = "serve needs --mqtt HOST[:PORT], --line-port N or --metrics ADDRESS:PORT";
            return false;
        }
        // The default address is taken from a fresh CliOptions, so a changed default in the header
        // is followed here.
        if (options.linePort < 0 && options.lineListen != CliOptions().lineListen) {
            error = "--line-listen goes with --line-port";
            return false;
        }
        // Only the broker needs the name; serve with just --line-port or --metrics is accepted
        // without --id.
        if (!options.mqttHost.empty() && options.id.empty()) {
            error = "serve --mqtt needs --id NAME";
            return false;
        }
        if (options.mqttHost.empty() && options.haDiscovery) {
            error = "--ha-discovery goes with --mqtt";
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
        // Must follow the credential step, so that --mqtt-user alone passes under a service: with
        // CREDENTIALS_DIRECTORY=/run/c the file becomes /run/c/mqtt-password. Comparing the two
        // empty() results refuses either option without the other.
        if (options.mqttUser.empty() != options.mqttPasswordFile.empty()) {
            error = "--mqtt-user and --mqtt-password-file go together";
            return false;
        }
        return true;
    default:
        return true;
    }
    // Reading the text also fills year to second. With --now there is no text to read, and they
    // stay 0.
    if (!options.clockNow && !ReadDateTime(options.clockText, options)) {
        error = "not a date and time as YYYY-MM-DD HH:MM:SS: " + options.clockText;
        return false;
    }
    return true;
}

} // namespace

// Folds the case only. Whether the word is one that set knows is not tested, so the caller has to
// compare it.
std::string SetValueWord(const std::string& value)
{
    return Upper(value);
}

// The ranges are plain ASCII and do not follow the locale, so a UTF-8 letter such as é fails on
// its first byte. The length counts bytes, and 64 is still allowed.
bool IsValidLaserId(const std::string& id)
{
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

// Stops at the first problem, with error telling of that one. options may be partly filled by then
// and is usable only after true.
bool ParseCliOptions(const std::vector<std::string>& arguments, CliOptions& options, std::string& error)
{
    // Starts from the defaults, so nothing from an earlier call with the same object remains.
    options = CliOptions();
    CommandLine line;
    if (!ReadCommandLine(kOptions, arguments, line, error))
        return false;
    options.help = line.Has("--help");
    options.version = line.Has("--version");
    // Stands before the command is read, so --help works without a command or with a wrong one.
    // command is then still None, so the caller has to look at help and version first.
    if (options.help || options.version)
        return true;
    const std::vector<std::string>& words = line.words;
    if (words.empty()) {
        error = "no command given";
        return false;
    }
    if (!ReadCommand(words, options, error))
        return false;
    // The command is known by now even when options stood before it, because ReadCommandLine keeps
    // words and options apart.
    const unsigned scope = ScopeOf(options.command);
    for (const GivenOption& option : line.options) {
        // For serve with --count the tag is 1 | 2 = 3 and the scope is 16; 3 & 16 is 0, so the
        // option is refused. Testing this before ApplyOption means a misplaced option is reported
        // as such, not for its value.
        if (option.entry->tag != Any && (option.entry->tag & scope) == 0) {
            error = std::string(option.Name()) + " does not go with '" + words.front() +
                    (words.front() == "set" && words.size() > 1 ? " " + words[1] : std::string()) + "'";
            return false;
        }
        if (!ApplyOption(option, options, error))
            return false;
    }
    // --json asks for JSON; for monitor that is one object a line unless another format is named.
    if (options.command == CliCommand::Monitor && options.json && !line.Has("--format"))
        options.format = MonitorFormat::JsonLines;
    // Waits until the loop is done, as --port may come after --station. The name is compared
    // exactly, so "remote" does not count as Remote.
    if ((!options.stationIp.empty() || !options.clientIp.empty() || options.stationPort != 0 ||
         options.callbackPort != 0) &&
        options.port != "Remote") {
        error = "--station, --client-ip, --station-port and --callback-port go with --port Remote";
        return false;
    }
    // value holds the mode in capitals from ReadCommand, so "set mode run" qualifies. --level 0 is
    // a level like the others; only -1 means none was given.
    if (options.runLevel >= 0 && options.value != "RUN") {
        error = "--level goes with set mode RUN";
        return false;
    }
    return CheckCommand(options, error);
}

// The text is written by hand and not built from kOptions, so a changed option, range or default
// has to be changed here too. The pointer is to a string literal, which lives as long as the
// program and must not be freed.
const char* CliUsageText()
{
    // The text starts right after the opening bracket, which avoids an empty first line. A closing
    // bracket followed directly by a double quote would end the literal early.
    return R"(Usage: varno-cli [--port NAME] [--json] [--timeout SECONDS] COMMAND [ARGS...]
  status [--fail-on-errors]       one reading and the laser's state
  monitor [--count N] [--format text|jsonl|csv]
                                  one reading per poll until Ctrl+C or N readings
  set mode OFF|STANDBY|TEST|RUN [--level PERCENT] [--wait]
                                  a mode other than OFF is refused while the key switch is off or
                                  the interlock open; RUN goes on at --level, else at the level
                                  the laser reported (refused when it told none)
  set level PERCENT [--wait]      0 to 100
  set beam MODULATED|FIXED [--yes] [--wait]
  clock                           the laser's date and time
  clock set (--now | YYYY-MM-DD HH:MM:SS)
  timers                          the seven timer entries
  errors [--fail-on-errors]       the laser's active errors and its warning
  record FILE [--count N]         the same CSV as the window's recording
  send TEXT                       one raw line (no checksum), then every line the laser sends for 1 s;
                                  exit 1 when the laser answers it with ERR
  version                         the program's version
  audit verify [FILE]             check the audit trail's chain; prints the last line's hash
  audit show [FILE] [--since TIME] [--json]
                                  the audit trail's entries, one a line (TIME: YYYY-MM-DD[THH:MM[:SS]],
                                  local time, or UTC with Z); FILE defaults to
                                  $XDG_STATE_HOME/varno-control/audit.jsonl (~/.local/state/...)
  serve --mqtt HOST[:PORT] --id NAME [--topic-prefix P] [--allow-control]
        [--record FILE | --record-dir DIR] [--mqtt-user U [--mqtt-password-file F]]
        [--mqtt-tls-ca FILE] [--response-prefix P] [--ha-discovery]
                                  publish the laser to an MQTT broker until stopped; answers go
                                  to a request's response topic only outside the prefix's own
                                  topics, without wildcards, and under P when given;
                                  --record-dir: one CSV a day, DIR/YYYY-MM-DD.csv, appended to
                                  across restarts; without --mqtt-password-file the password is
                                  $CREDENTIALS_DIRECTORY/mqtt-password (a systemd credential);
                                  --ha-discovery: Home Assistant's discovery configs too
  serve --line-port N [--line-listen ADDRESS] [--allow-control] [--allow-emission]
                                  the laser's line protocol on raw TCP (127.0.0.1 unless
                                  --line-listen says otherwise); --allow-emission: its TEST, RUN
                                  and FIXED count as confirmed under RemoteEmission=confirm
  serve --metrics ADDRESS:PORT    the laser as Prometheus metrics on http://ADDRESS:PORT/metrics
                                  (a bare PORT: on 127.0.0.1); --mqtt, --line-port and
                                  --metrics go together in any mix, one at least

Options may stand before or after the command.
  --port NAME         a device path, a by-id path, COMn, "Simulator", or "Remote" with
                      --station IP --client-ip IP; without it the port the window stored
  --station-port N    with Remote: the remote station's TCP port (default 1004)
  --callback-port N   with Remote: the TCP port the station calls back (default 1005); ports
                      below 1024 need root or the capability CAP_NET_BIND_SERVICE
  --json              status, set, clock, timers and errors as one JSON object (monitor: one
                      object a line; send: one object with the line, its time, the result and
                      the answers with their times)
  --timeout SECONDS   how long to wait for the laser (default 10); a command other than monitor,
                      record and serve ends, leaving remote mode included, within SECONDS and 1 more
  --wait              set: wait until the laser reports the mode, level or beam mode asked
  --fail-on-errors    status, errors: exit 1 while the laser reports an active error
  --audit FILE        the audit trail for commands that change the laser (default
                      $XDG_STATE_HOME/varno-control/audit.jsonl)
  --reason TEXT       the operator's reason, recorded with the command
  --limits FILE       [Limits] (MaxLevel, RemoteEmission) and [Alarms] from FILE instead of the
                      window's settings file ~/.config/Kandrel/VARNO Control.conf
  --help, --version

Readings (status --json, monitor --format jsonl, the bridge's state; the same names are the columns
of monitor --format csv): time (ISO 8601 local time with milliseconds and offset), port, connected,
reason (why not connected), version, mode (OFF, STANDBY, TEST, RUN, ADJUSTING, ERROR),
level_percent, beam_mode (MODULATED, FIXED), output_power_W, diode_current_A,
diode_temperature_C, heat_sink_temperature_C, nlo_temperature_C, key_on, interlock_closed,
errors (a list of {"device", "text"}), warning, alarms (not in the CSV: an alarm's change is a
row of its own there). A value the laser did not send is null, never 0.
errors --json gives errors, warning and last_output; clock --json {"clock": "YYYY-MM-DDTHH:MM:SS"}
(the laser's own time, no offset); timers --json a list of index, active, time (HH:MM:SS),
daily, date (YYYY-MM-DD), mode, level_percent, beam_mode.

Exit status: 0 done; 1 the laser refused or cannot take what was asked, reported another mode,
level or beam mode at the end of --wait, or (--fail-on-errors) reports errors; audit verify: the
chain is broken; 2 usage; 3 the port (or the broker, or the audit file) could not be opened; 4 no
answer within --timeout; 128 + N stopped by signal N (130: Ctrl+C).
)";
}

} // namespace varno
