/*
 * Decodes one raw settings value in a single pass over its characters, then trims the result.
 */
#include "options/SettingsText.h"

namespace varno {

std::string_view TrimmedSettingsText(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    // Past this test a last non-blank character surely exists.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string SettingsValue(std::string_view raw)
{
    std::string value;
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < raw.size()) {
            // Taking the escaped character here keeps \" from toggling quoted. A backslash at the
            // very end stays as itself.
            const char next = raw[++i];
            value += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else if (!quoted && (c == ';' || c == '#')) {
            // "a;b" ; note yields a;b, as only the second semicolon is outside quotes.
            break;
        } else {
            value += c;
        }
    }
    return quoted ? std::string() : std::string(TrimmedSettingsText(value));
}

} // namespace varno
