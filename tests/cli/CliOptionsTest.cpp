/*
 * Checks how ParseCliOptions turns a list of words, without the program's name, into a filled
 * CliOptions or refuses it with an error text. Accepted lines go through Parse, which reports a
 * refusal as a test failure and hands the options back for a look at single fields. Refused lines
 * stand in two tables: one asks only that some reason is given, the other fixes the exact words.
 * Each parse starts from a new CliOptions, so a field whose option was not given shows its
 * default. One test sets an environment variable that the parser reads, and has to remove it
 * again.
 */
#include "CliOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace varno;

CliOptions Parse(const std::vector<std::string>& arguments)
{
    CliOptions options;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions. After a refusal the caller goes on with the options as they were left, and its
    // own checks may fail too.
    EXPECT_TRUE(ParseCliOptions(arguments, options, error)) << error;
    return options;
}

TEST(CliOptions, OptionsStandBeforeOrAfterTheCommand)
{
    // The same three settings in three orders must give one result; the last row also joins option
    // and value with an equals sign.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--port", "/dev/ttyUSB0", "--json", "status"},
             {"status", "--port", "/dev/ttyUSB0", "--json"},
             {"--json", "status", "--port=/dev/ttyUSB0"},
         }) {
        const CliOptions options = Parse(arguments);
        EXPECT_EQ(options.command, CliCommand::Status);
        EXPECT_EQ(options.port, "/dev/ttyUSB0");
        EXPECT_TRUE(options.json);
        // No row gives a timeout, so this is the default.
        EXPECT_EQ(options.timeoutSeconds, 10);
    }
}

TEST(CliOptions, CommandsAndTheirArguments)
{
    CliOptions options = Parse({"monitor", "--count", "3", "--format", "csv", "--timeout", "2.5"});
    EXPECT_EQ(options.command, CliCommand::Monitor);
    EXPECT_EQ(options.count, 3);
    EXPECT_EQ(options.format, MonitorFormat::Csv);
    // The timeout may be a fraction of a second. 2.5 has an exact binary form, so comparing with
    // == is sound.
    EXPECT_EQ(options.timeoutSeconds, 2.5);
    // With monitor, --json also picks the format, but a --format given by name wins over it, as
    // the next line shows.
    EXPECT_EQ(Parse({"--json", "monitor"}).format, MonitorFormat::JsonLines);
    EXPECT_EQ(Parse({"--json", "monitor", "--format", "text"}).format, MonitorFormat::Text);

    options = Parse({"set", "mode", "standby"});
    EXPECT_EQ(options.command, CliCommand::SetMode);
    // Modes are accepted in either case and kept in upper case, so code that uses the value has
    // one spelling to compare.
    EXPECT_EQ(options.value, "STANDBY");
    options = Parse({"set", "level", "100"});
    EXPECT_EQ(options.command, CliCommand::SetLevel);
    // 100 is the highest level accepted; the table of bad arguments has 101 as the first one
    // refused.
    EXPECT_EQ(options.level, 100);
    options = Parse({"set", "beam", "FIXED", "--yes"});
    EXPECT_EQ(options.command, CliCommand::SetBeam);
    EXPECT_TRUE(options.yes);
    EXPECT_FALSE(options.wait);
    options = Parse({"set", "mode", "run", "--level", "40", "--wait"});
    EXPECT_EQ(options.value, "RUN");
    // With set mode RUN the level goes into runLevel, while set level fills the field level.
    EXPECT_EQ(options.runLevel, 40);
    EXPECT_TRUE(options.wait);
    // -1 stands for no level given. It cannot be 0, which is a level a user may ask for.
    EXPECT_EQ(Parse({"set", "mode", "RUN"}).runLevel, -1) << "the level the laser reports";
    EXPECT_TRUE(Parse({"set", "level", "5", "--wait"}).wait);
    EXPECT_TRUE(Parse({"status", "--fail-on-errors"}).failOnErrors);
    EXPECT_TRUE(Parse({"errors", "--fail-on-errors"}).failOnErrors);

    // 2028 is a leap year, so 29 February exists; the same day in 2026 is refused in the table
    // below.
    options = Parse({"clock", "set", "2028-02-29", "23:59:58"});
    EXPECT_EQ(options.command, CliCommand::ClockSet);
    EXPECT_EQ(options.year, 2028);
    EXPECT_EQ(options.day, 29);
    EXPECT_EQ(options.second, 58);
    // Date and time may come as one quoted word or as two words, as above.
    EXPECT_EQ(Parse({"clock", "set", "2026-12-15 10:00:00"}).hour, 10);
    // --now takes the place of a written time; giving both is refused.
    EXPECT_TRUE(Parse({"clock", "set", "--now"}).clockNow);
    EXPECT_EQ(Parse({"clock"}).command, CliCommand::Clock);

    EXPECT_EQ(Parse({"record", "out.csv", "--count", "5"}).file, "out.csv");
    EXPECT_EQ(Parse({"send", "?STAT"}).value, "?STAT");
    // After "--" a line that starts like an option is still the line.
    EXPECT_EQ(Parse({"send", "--", "--x"}).value, "--x");
    EXPECT_EQ(
        Parse({"--port", "Remote", "--station", "10.0.0.2", "--client-ip", "10.0.0.1", "status"}).stationIp,
        "10.0.0.2");
    // The station and callback options are accepted only along with --port Remote, so it is part
    // of each of these lines.
    const CliOptions remote =
        Parse({"status", "--port", "Remote", "--station-port", "2004", "--callback-port", "2005"});
    EXPECT_EQ(remote.stationPort, 2004);
    EXPECT_EQ(remote.callbackPort, 2005);
    // Help needs no command, although a line with nothing but --json is refused for the lack of
    // one.
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"status", "--version"}).version);
    // The word version is a command of its own, apart from the --version flag, which can stand
    // beside another command.
    EXPECT_EQ(Parse({"version"}).command, CliCommand::Version);
}

TEST(CliOptions, ServeTakesTheBrokerAndTheLaserId)
{
    CliOptions options =
        Parse({"--port", "Simulator", "serve", "--mqtt", "broker.local", "--id", "laser_07"});
    EXPECT_EQ(options.command, CliCommand::Serve);
    EXPECT_EQ(options.mqttHost, "broker.local");
    // The broker was given without a port, so the default is filled in.
    EXPECT_EQ(options.mqttPort, 1883);
    EXPECT_EQ(options.topicPrefix, "varno");
    // Control over the network and discovery both stay off unless their flags are given.
    EXPECT_FALSE(options.allowControl);
    EXPECT_FALSE(options.haDiscovery);
    EXPECT_TRUE(Parse({"serve", "--mqtt", "h", "--id", "a", "--ha-discovery"}).haDiscovery);
    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:18830" gives host "::1" and port 18830. The user comes with a password file, as a
    // user alone is refused when no credential folder is set.
    options = Parse({"serve", "--mqtt", "[::1]:18830", "--id", "a", "--topic-prefix", "plant/hall2",
                     "--allow-control", "--record", "r.csv", "--mqtt-user", "u", "--mqtt-password-file",
                     "/etc/pw", "--mqtt-tls-ca", "/etc/ca.pem"});
    EXPECT_EQ(options.mqttHost, "::1");
    EXPECT_EQ(options.mqttPort, 18830);
    // A slash is fine in the prefix, which may span several topic levels, but not in the id.
    EXPECT_EQ(options.topicPrefix, "plant/hall2");
    EXPECT_TRUE(options.allowControl);
    EXPECT_EQ(options.recordFile, "r.csv");
    EXPECT_EQ(options.mqttPasswordFile, "/etc/pw");
    // 64 characters is the longest id accepted; 65 are refused in the table below.
    EXPECT_EQ(Parse({"serve", "--mqtt", "127.0.0.1:1884", "--id", std::string(64, 'x')}).mqttPort, 1884);
    options = Parse({"serve", "--line-port", "5025", "--line-listen", "0.0.0.0", "--allow-control"});
    EXPECT_EQ(options.linePort, 5025);
    EXPECT_EQ(options.lineListen, "0.0.0.0");
    EXPECT_TRUE(options.mqttHost.empty()) << "the gateway alone needs no broker and no id";
    // Port 0 counts as a port given here, unlike for the station or the broker, where it is
    // refused. Without --line-listen the gateway stays on loopback, so other machines reach it
    // only when asked for.
    EXPECT_EQ(Parse({"serve", "--line-port", "0"}).lineListen, "127.0.0.1");
    options = Parse({"serve", "--metrics", "0.0.0.0:9464"});
    EXPECT_EQ(options.metricsAddress, "0.0.0.0");
    EXPECT_EQ(options.metricsPort, 9464);
    // -1 means the gateway was not asked for, which keeps it apart from port 0.
    EXPECT_EQ(options.linePort, -1) << "metrics alone need neither broker nor gateway";
    options = Parse({"serve", "--metrics", "9464"});
    EXPECT_EQ(options.metricsAddress, "127.0.0.1") << "a bare port is served on loopback only";
    EXPECT_EQ(options.metricsPort, 9464);
    // The same mark for metrics: -1 while no --metrics is given.
    EXPECT_EQ(Parse({"serve", "--line-port", "0"}).metricsPort, -1);
}

TEST(CliOptions, BadArgumentsAreRefusedWithAReason)
{
    // Each row is meant to break one rule and to keep the others, so that the refusal comes from
    // the rule in its name. The rows with a bad station address therefore also give --port Remote,
    // and those with a bad id also give a broker. Limits are tried one step outside: level 101,
    // port 65536, an id of 65 characters. A new row should follow this, as the loop cannot tell a
    // refusal for the wrong reason from the right one.
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"no command", {"--json"}},
        {"unknown command", {"reboot"}},
        {"unknown option", {"status", "--verbose"}},
        {"option of another command", {"status", "--count", "2"}},
        {"yes outside set beam", {"set", "mode", "RUN", "--yes"}},
        {"missing value", {"status", "--port"}},
        {"status with an argument", {"status", "now"}},
        {"count zero", {"monitor", "--count", "0"}},
        {"count not a number", {"monitor", "--count", "2x"}},
        {"unknown format", {"monitor", "--format", "xml"}},
        {"timeout zero", {"--timeout", "0", "status"}},
        {"timeout not a number", {"--timeout", "soon", "status"}},
        {"unknown mode", {"set", "mode", "FAST"}},
        {"level above 100", {"set", "level", "101"}},
        {"level negative", {"set", "level", "-1"}},
        {"level with a fraction", {"set", "level", "50.5"}},
        {"unknown beam", {"set", "beam", "PULSED"}},
        {"unknown setting", {"set", "colour", "red"}},
        {"set without a value", {"set", "mode"}},
        {"clock set without a time", {"clock", "set"}},
        {"clock set with both", {"clock", "set", "--now", "2026-12-15 10:00:00"}},
        {"clock set 30 February", {"clock", "set", "2026-02-30 10:00:00"}},
        {"clock set 29 February 2026", {"clock", "set", "2026-02-29 10:00:00"}},
        {"clock set hour 24", {"clock", "set", "2026-12-15 24:00:00"}},
        {"record without a file", {"record"}},
        {"send two words", {"send", "?STAT", "?VER"}},
        {"station without Remote", {"--station", "10.0.0.2", "status"}},
        // Read leniently, 10.0.5 would call 10.0.0.5 and a host name 0.0.0.0.
        {"station with three parts", {"--port", "Remote", "--station", "10.0.5", "status"}},
        {"client ip a host name", {"--port", "Remote", "--client-ip", "host.example", "status"}},
        {"client ip with a port", {"--port", "Remote", "--client-ip", "10.0.0.1:1005", "status"}},
        {"callback port without Remote", {"--callback-port", "2005", "status"}},
        {"station port zero", {"--port", "Remote", "--station-port", "0", "status"}},
        {"callback port too high", {"--port", "Remote", "--callback-port", "65536", "status"}},
        {"serve without a broker", {"serve", "--id", "a"}},
        {"serve without an id", {"serve", "--mqtt", "h"}},
        {"id too long", {"serve", "--mqtt", "h", "--id", std::string(65, 'x')}},
        {"id with a slash", {"serve", "--mqtt", "h", "--id", "a/b"}},
        {"id with a wildcard", {"serve", "--mqtt", "h", "--id", "a+"}},
        {"broker port zero", {"serve", "--mqtt", "h:0", "--id", "a"}},
        {"broker port too high", {"serve", "--mqtt", "h:65536", "--id", "a"}},
        {"prefix with a wildcard", {"serve", "--mqtt", "h", "--id", "a", "--topic-prefix", "plant/#"}},
        {"user without a password file", {"serve", "--mqtt", "h", "--id", "a", "--mqtt-user", "u"}},
        {"a recording file and a folder",
         {"serve", "--mqtt", "h", "--id", "a", "--record", "r.csv", "--record-dir", "d"}},
        {"allow-control outside serve", {"status", "--allow-control"}},
        {"serve with neither broker nor line port", {"serve", "--allow-control"}},
        {"line port too high", {"serve", "--line-port", "65536"}},
        {"line port not a number", {"serve", "--line-port", "5025x"}},
        {"line port outside serve", {"status", "--line-port", "5025"}},
        {"line listen without a line port",
         {"serve", "--mqtt", "h", "--id", "a", "--line-listen", "0.0.0.0"}},
        {"metrics port too high", {"serve", "--metrics", "127.0.0.1:65536"}},
        {"metrics without a port", {"serve", "--metrics", "127.0.0.1"}},
        {"metrics with an empty address", {"serve", "--metrics", ":9464"}},
        {"metrics outside serve", {"status", "--metrics", "9464"}},
        {"discovery without a broker", {"serve", "--line-port", "5025", "--ha-discovery"}},
        {"level with a mode other than RUN", {"set", "mode", "TEST", "--level", "10"}},
        {"level above 100 for RUN", {"set", "mode", "RUN", "--level", "101"}},
        {"level option for set level", {"set", "level", "10", "--level", "10"}},
        {"wait outside set", {"status", "--wait"}},
        {"fail-on-errors outside status and errors", {"monitor", "--fail-on-errors"}},
        {"a flag given a value", {"status", "--json=yes"}},
        {"an abbreviated option", {"status", "--js"}},
    };
    for (const auto& row : cases) {
        CliOptions options;
        // A new string for each row, so that a reason left by an earlier row cannot pass for this
        // one's.
        std::string error;
        EXPECT_FALSE(ParseCliOptions(row.arguments, options, error)) << row.name;
        EXPECT_FALSE(error.empty()) << row.name;
    }
}

TEST(CliOptions, ErrorsNameTheOptionAndWhatWasMeant)
{
    // These texts are compared whole, so a change of wording in the parser has to be made here as
    // well. "--tim" is the beginning of --timeout and still refused: a shortened option earns a
    // hint, not acceptance. The two rows on a misplaced --level differ because set mode does take
    // the option, though only for RUN, while set level never does.
    const struct
    {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"status", "--jsn"}, "unknown option: --jsn (did you mean --json?)"},
        {{"status", "--tim", "3"}, "unknown option: --tim (did you mean --timeout?)"},
        {{"status", "--json=1"}, "--json takes no value"},
        {{"status", "--port"}, "--port needs a value"},
        {{"set", "mode", "RUN", "--level", "x"}, "--level takes a whole percent from 0 to 100, not 'x'"},
        {{"set", "mode", "OFF", "--level", "3"}, "--level goes with set mode RUN"},
        {{"status", "--wait"}, "--wait does not go with 'status'"},
        {{"set", "level", "3", "--level", "3"}, "--level does not go with 'set level'"},
    };
    for (const auto& row : cases) {
        CliOptions options;
        std::string error;
        // The expected text also serves as the row's name in a failure message.
        EXPECT_FALSE(ParseCliOptions(row.arguments, options, error)) << row.error;
        EXPECT_EQ(error, row.error);
    }
}

// Under systemd the password is the service's credential "mqtt-password"; a file given still counts.
TEST(CliOptions, AServicesBrokerPasswordIsItsCredential)
{
    // The last argument replaces a value already set, for instance when the tests themselves run
    // as a service. The folder is not created here, as only the path put together from it is
    // compared.
    setenv("CREDENTIALS_DIRECTORY", "/run/credentials/varno-agent@a.service", 1);
    const CliOptions options = Parse({"serve", "--mqtt", "h", "--id", "a", "--mqtt-user", "u"});
    EXPECT_EQ(options.mqttPasswordFile, "/run/credentials/varno-agent@a.service/mqtt-password");
    EXPECT_EQ(
        Parse({"serve", "--mqtt", "h", "--id", "a", "--mqtt-user", "u", "--mqtt-password-file", "/etc/pw"})
            .mqttPasswordFile,
        "/etc/pw");
    // The credential is taken up only when a user is named.
    EXPECT_TRUE(Parse({"serve", "--mqtt", "h", "--id", "a"}).mqttPasswordFile.empty())
        << "no user, no password: a broker without passwords";
    // The variable belongs to the whole process. Left set, it would give the row "user without a
    // password file" a password file, and that line would be accepted if its test ran later or was
    // repeated.
    unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_EQ(Parse({"serve", "--mqtt", "h", "--id", "a", "--record-dir", "/var/lib/x"}).recordDir,
              "/var/lib/x");
}

TEST(CliOptions, LaserIds)
{
    // Upper and lower case letters, digits, hyphen and underscore are all accepted.
    EXPECT_TRUE(IsValidLaserId("Laser-01_b"));
    EXPECT_FALSE(IsValidLaserId(""));
    EXPECT_FALSE(IsValidLaserId("a b"));
    // A letter outside ASCII is refused, even though it is a letter.
    EXPECT_FALSE(IsValidLaserId("l\u00e4ser"));
}

} // namespace
