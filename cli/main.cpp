// varno-cli: reads and sets the laser from the shell, and bridges it to an MQTT broker (`serve`).

#include "CliOptions.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    varno::CliOptions options;
    std::string error;
    if (!varno::ParseCliOptions(arguments, options, error)) {
        std::fprintf(stderr, "varno-cli: %s\n(varno-cli --help lists the commands)\n", error.c_str());
        return varno::ExitUsage;
    }
    if (options.help) {
        std::fputs(varno::CliUsageText(), stdout);
        return varno::ExitDone;
    }
    if (options.version || options.command == varno::CliCommand::Version) {
        std::puts("varno-cli " VARNO_VERSION);
        return varno::ExitDone;
    }
    std::fprintf(stderr, "varno-cli: not available yet\n");
    return varno::ExitRefused;
}
