#include "alarms/CommandLimits.h"

#include <algorithm>
#include <cctype>

namespace varno {

namespace {

std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number after a command word: blanks first, then digits; none when no digit follows.
bool NumberAfter(std::string_view rest, int& number)
{
    const size_t first = rest.find_first_not_of(' ');
    if (first == std::string_view::npos || !IsDigit(rest[first]))
        return false;
    // Every digit counts ("!LEV 0090" is 90); a long number saturates instead of wrapping.
    number = 0;
    for (size_t i = first; i < rest.size() && IsDigit(rest[i]); ++i)
        number = std::min(1000000, number * 10 + (rest[i] - '0'));
    return true;
}

// A word of a timer command: "XRN100", "BF".
void ReadTimerWords(std::string_view rest, CommandDemand& demand)
{
    size_t position = 0;
    while (position < rest.size()) {
        const size_t end = std::min(rest.find(' ', position), rest.size());
        const std::string_view word = rest.substr(position, end - position);
        if (word.size() >= 3 && word.substr(0, 3) == "XRN") {
            demand.run = true;
            int level = 0;
            if (NumberAfter(word.substr(3), level)) {
                demand.carriesLevel = true;
                demand.level = level;
            }
        } else if (word == "BF") {
            demand.fixed = true;
        }
        position = end + 1;
    }
}

} // namespace

CommandDemand ReadCommandDemand(std::string_view line)
{
    CommandDemand demand;
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return demand;
    const std::string text = Upper(line.substr(first));
    const auto startsWith = [&](std::string_view word) { return text.compare(0, word.size(), word) == 0; };
    // The word must end where the command word ends: "!RUNX" is not "!RUN", but "!RUN40" is read as it.
    const auto wordEnds = [&](std::string_view word) {
        return text.size() == word.size() || !std::isalpha(static_cast<unsigned char>(text[word.size()]));
    };
    if (startsWith("!LEV") && wordEnds("!LEV")) {
        demand.carriesLevel = NumberAfter(std::string_view(text).substr(4), demand.level);
    } else if (startsWith("!RUN") && wordEnds("!RUN")) {
        demand.run = true;
        demand.carriesLevel = NumberAfter(std::string_view(text).substr(4), demand.level);
    } else if (startsWith("!STBY") && wordEnds("!STBY")) {
        demand.test = true;
    } else if (startsWith("!FIXED") && wordEnds("!FIXED")) {
        demand.fixed = true;
    } else if (startsWith("/TIMR") && wordEnds("/TIMR")) {
        ReadTimerWords(std::string_view(text).substr(5), demand);
    }
    return demand;
}

bool IsRemoteSource(std::string_view source)
{
    return source != "window" && source != "terminal" && source != "cli";
}

std::string AboveLimitText(int maxLevel)
{
    return "above the limit of " + std::to_string(maxLevel) + " %";
}

std::string LimitRefusal(std::string_view line, const LimitSettings& limits, const LimitAsker& asker)
{
    const CommandDemand demand = ReadCommandDemand(line);
    if (demand.carriesLevel && demand.level > limits.maxLevel)
        return AboveLimitText(limits.maxLevel);
    // A bare "!RUN" runs at the laser's own level: it is held to the limit too, and to the safe side
    // while that level is not known.
    if (demand.run && !demand.carriesLevel && limits.maxLevel < 100 &&
        (!asker.levelKnown || asker.level > limits.maxLevel))
        return AboveLimitText(limits.maxLevel);
    if (asker.remote && demand.Emission()) {
        if (limits.remoteEmission == RemoteEmission::Deny)
            return std::string(EmissionDeniedText);
        if (limits.remoteEmission == RemoteEmission::Confirm && !asker.emissionConfirmed)
            return std::string(EmissionUnconfirmedText);
    }
    return {};
}

} // namespace varno
