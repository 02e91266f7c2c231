/*
 * Sorts a program's arguments into options and plain words by the caller's table, and turns option
 * values into checked numbers. ReadCommandLine looks each option up by its exact name; a failed
 * lookup ends the reading, with a likely name added to the error. Stored options point into the
 * table, so it must outlive the result.
 */
#include "options/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace varno {

namespace {

const OptionSpec* FindOption(std::span<const OptionSpec> table, std::string_view name)
{
    for (const OptionSpec& candidate : table) {
        if (name == candidate.name)
            return &candidate;
    }
    return nullptr;
}

// The one option a mistyped name most likely meant: one it begins, or one within two edits of it.
std::string Suggestion(std::span<const OptionSpec> table, std::string_view name)
{
    const OptionSpec* best = nullptr;
    // Starting at 3 lets only distances 0 to 2 win.
    size_t bestDistance = 3;
    bool tied = false;
    for (const OptionSpec& candidate : table) {
        const std::string_view known = candidate.name;
        size_t distance = 0;
        // A beginning longer than two characters counts as distance 0 and beats any misspelling.
        // Shorter ones are measured, since "--" begins every long name.
        if (name.size() <= 2 || known.substr(0, name.size()) != name) {
            // Edit distance, bounded: names are short.
            std::vector<size_t> row(known.size() + 1);
            for (size_t j = 0; j <= known.size(); ++j)
                row[j] = j;
            for (size_t i = 1; i <= name.size(); ++i) {
                // A single row is reused: diagonal keeps the previous row's value at j - 1,
                // already overwritten in row. "--fimware" against "--firmware" ends at 1, for the
                // missing r.
                size_t diagonal = row[0];
                row[0] = i;
                for (size_t j = 1; j <= known.size(); ++j) {
                    const size_t above = row[j];
                    row[j] = std::min(
                        {row[j] + 1, row[j - 1] + 1, diagonal + (name[i - 1] == known[j - 1] ? 0 : 1)});
                    diagonal = above;
                }
            }
            distance = row[known.size()];
        }
        if (distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
            tied = false;
        } else if (distance == bestDistance) {
            // Equally near names give no suggestion: "--po" ties at 0 between "--port" and
            // "--poll". A nearer name found later clears the tie.
            tied = true;
        }
    }
    return best != nullptr && !tied ? std::string(" (did you mean ") + best->name + "?)" : std::string();
}

} // namespace

bool CommandLine::Has(std::string_view name) const
{
    for (const GivenOption& option : options) {
        if (option.Name() == name)
            return true;
    }
    return false;
}

bool ReadCommandLine(std::span<const OptionSpec> table, const std::vector<std::string>& arguments,
                     CommandLine& line, std::string& error)
{
    line = CommandLine();
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument is a word too, while "-5" is looked up as an option.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string name = argument == "-h" ? std::string("--help") : argument.substr(0, equals);
        const OptionSpec* entry = FindOption(table, name);
        if (entry == nullptr) {
            // Shows the name as typed, so an unknown "-h" is not reported as "--help".
            error = "unknown option: " + argument.substr(0, equals) + Suggestion(table, name);
            return false;
        }
        GivenOption option{entry, {}};
        if (entry->takesValue) {
            if (equals != std::string::npos) {
                // Only the first '=' splits: "--a=b=c" gives "b=c", and "--a=" an empty value.
                option.value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken even with a leading dash, so "--delay -5" gives "-5";
                // advancing i keeps it from being read again.
                option.value = arguments[++i];
            } else {
                error = name + " needs a value";
                return false;
            }
        } else if (equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        line.options.push_back(std::move(option));
    }
    return true;
}

bool ReadWholeNumber(std::string_view text, long long& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first unusable character, so "12x" fails here, though value is already
    // 12.
    return !text.empty() && failure == std::errc() && stop == end;
}

bool ReadDecimalNumber(std::string_view text, double& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    // from_chars accepts "inf" and "nan"; isfinite refuses them.
    return !text.empty() && failure == std::errc() && stop == end && std::isfinite(value);
}

bool ReadOptionNumber(const GivenOption& option, long long low, long long high, long long& value,
                      std::string& error, std::string_view what)
{
    // A local takes the number, so value stays unchanged on failure.
    long long number = 0;
    if (ReadWholeNumber(option.value, number) && number >= low && number <= high) {
        value = number;
        return true;
    }
    error = std::string(option.Name()) + " takes " +
            (what.empty() ? std::string("a whole number") : std::string(what)) + " from " +
            std::to_string(low) + " to " + std::to_string(high) + ", not '" + option.value + "'";
    return false;
}

bool ReadOptionNumber(const GivenOption& option, int low, int high, int& value, std::string& error,
                      std::string_view what)
{
    long long number = 0;
    if (!ReadOptionNumber(option, static_cast<long long>(low), static_cast<long long>(high), number, error,
                          what))
        return false;
    // Cannot overflow: number lies between two ints.
    value = static_cast<int>(number);
    return true;
}

} // namespace varno
