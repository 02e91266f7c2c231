// varno-cli's command line, as a script or a service unit hands it over: the input is the arguments,
// separated by zero bytes. A command line is taken whole with values in their ranges, or refused with
// a reason.
#include "FuzzSupport.h"

#include "CliOptions.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Arguments beyond these are more than any caller passes.
constexpr size_t MaxArguments = 64;

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool environment = [] {
        // The password file that a service's credential names must not depend on the fuzzer's shell.
        unsetenv("CREDENTIALS_DIRECTORY");
        return true;
    }();
    (void)environment;
    std::vector<std::string> arguments;
    std::string current;
    for (const char c : varno::fuzz::AsText(data, size)) {
        if (c != '\0') {
            current += c;
            continue;
        }
        arguments.push_back(current);
        current.clear();
        if (arguments.size() == MaxArguments)
            return 0;
    }
    arguments.push_back(current);

    varno::CliOptions options;
    std::string error;
    if (!varno::ParseCliOptions(arguments, options, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(options.help || options.version || options.command != varno::CliCommand::None);
    FUZZ_CHECK(options.stationPort == 0 || InRange(options.stationPort, 1, 65535));
    FUZZ_CHECK(options.callbackPort == 0 || InRange(options.callbackPort, 1, 65535));
    FUZZ_CHECK(std::isfinite(options.timeoutSeconds) && options.timeoutSeconds >= 0);
    FUZZ_CHECK(options.count >= 0);
    if (options.command == varno::CliCommand::SetLevel)
        FUZZ_CHECK(InRange(options.level, 0, 100));
    if (options.command == varno::CliCommand::Serve) {
        FUZZ_CHECK(InRange(options.linePort, -1, 65535));
        FUZZ_CHECK(!options.mqttHost.empty() || options.linePort >= 0);
        if (!options.mqttHost.empty()) {
            FUZZ_CHECK(InRange(options.mqttPort, 1, 65535));
            // The id is one topic level and a systemd instance name.
            FUZZ_CHECK(varno::IsValidLaserId(options.id));
        }
        FUZZ_CHECK(options.topicPrefix.find_first_of("+#") == std::string::npos);
        FUZZ_CHECK(!options.topicPrefix.empty() && options.topicPrefix.front() != '/' &&
                   options.topicPrefix.back() != '/');
        FUZZ_CHECK(options.mqttUser.empty() == options.mqttPasswordFile.empty());
        FUZZ_CHECK(options.recordFile.empty() || options.recordDir.empty());
    }
    return 0;
}
