#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// One option a program takes: "--name" alone, or with a value as "--name VALUE" or "--name=VALUE".
struct OptionSpec
{
    const char* name; // with its dashes: "--port"
    bool takesValue = false;
    unsigned tag = 0; // the program's own use (varno-cli: the commands that take it)
};

struct GivenOption
{
    const OptionSpec* entry = nullptr;
    std::string value;

    std::string_view Name() const { return entry->name; }
};

// The arguments sorted: the options given, in order (an option given twice is there twice), and the
// other words, in order.
struct CommandLine
{
    std::vector<GivenOption> options;
    std::vector<std::string> words;

    bool Has(std::string_view name) const;
};

// Reads the arguments (without the program's name) against the table. "--" ends the options; "-h" is
// "--help" where the table has it; a lone "-" is a word. False with an error for standard error:
// "unknown option: --fimware (did you mean --firmware?)", "--port needs a value", "--json takes no
// value". Options are never abbreviated: a prefix is unknown, and the error names what it begins.
bool ReadCommandLine(std::span<const OptionSpec> table, const std::vector<std::string>& arguments,
                     CommandLine& line, std::string& error);

// The whole text as a number in decimal, nothing before or after it.
bool ReadWholeNumber(std::string_view text, long long& value);
bool ReadDecimalNumber(std::string_view text, double& value);

// An option's value as a whole number from low to high: false with "--delay takes a whole number from 0
// to 60000, not 'soon'" (what, when given, names the value: "a TCP port").
bool ReadOptionNumber(const GivenOption& option, long long low, long long high, long long& value,
                      std::string& error, std::string_view what = {});
bool ReadOptionNumber(const GivenOption& option, int low, int high, int& value, std::string& error,
                      std::string_view what = {});

} // namespace varno
