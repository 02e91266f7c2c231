/*
 * Cuts, parses and searches protocol text and makes control bytes visible. The number readers skip
 * blanks, take a sign and digits and ignore whatever follows, so text without a number gives 0,
 * the same as a real zero. No state is kept, and characters are tested by fixed ASCII ranges, so
 * the locale has no influence.
 */
#include "link/ProtocolText.h"

#include <cctype>
#include <climits>
#include <cmath>

namespace varno {

// Start counts from 0. A negative start is moved to 0 without shortening count: Mid("ABCD", -2, 3)
// gives "ABC". The size check must precede substr, which throws when start lies past the end.
std::string Mid(std::string_view text, long start, long count)
{
    if (start < 0)
        start = 0;
    if (count <= 0 || static_cast<size_t>(start) >= text.size())
        return {};
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

std::string Mid(std::string_view text, long start)
{
    return Mid(text, start, static_cast<long>(text.size()));
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips leading blanks and an optional sign; returns the sign.
int SkipBlanksAndSign(std::string_view text, size_t& i)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    int sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            sign = -1;
        ++i;
    }
    return sign;
}

} // namespace

long ReadInt(std::string_view text)
{
    size_t i = 0;
    const int sign = SkipBlanksAndSign(text, i);
    long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // With a 32-bit long, 214748364 can still take a 7 but not an 8, since (2147483647 - 8) /
        // 10 is 214748363.
        const int digit = text[i] - '0';
        // Saturate instead of overflowing on absurdly long digit runs (noise on the line).
        if (value > (LONG_MAX - digit) / 10)
            return sign > 0 ? LONG_MAX : LONG_MIN;
        value = value * 10 + digit;
    }
    return sign * value;
}

double ReadDouble(std::string_view text)
{
    size_t i = 0;
    const int sign = SkipBlanksAndSign(text, i);
    double value = 0.0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = value * 10.0 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && IsDigit(text[i]); ++i, scale /= 10.0)
            value += (text[i] - '0') * scale;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with its own index: an "e" without a digit after it or its sign is ignored,
        // so "2e+" reads as 2.
        size_t j = i + 1;
        int expSign = 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            expSign = text[j] == '-' ? -1 : 1;
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            int exponent = 0;
            // Digits stop counting once the exponent reaches 10000, so it stays at or below 99999
            // and cannot overflow.
            for (; j < text.size() && IsDigit(text[j]); ++j)
                exponent = exponent < 10000 ? exponent * 10 + (text[j] - '0') : exponent;
            value *= std::pow(10.0, expSign * exponent);
        }
    }
    return sign * value;
}

bool ContainsWord(std::string_view text, std::string_view word)
{
    // An empty word matches every text; CLaserLink relies on this when it clears currentEcho to
    // accept any "ACK" or "ERR".
    if (word.empty())
        return true;
    const auto isWordByte = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    // A hit inside a longer word does not end the search: in "NACK ACK" the hit at 1 fails on the
    // "N" before it, and the one at 5 counts.
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end])))
            return true;
    }
    return false;
}

std::string VisibleByte(unsigned char byte, bool keepLineControl)
{
    const bool lineControl = byte == '\t' || byte == '\r' || byte == '\n';
    // Bytes from 0x80 up pass unchanged; 0x1B becomes the four characters "\x1B".
    if ((byte >= 0x20 && byte != 0x7F) || (keepLineControl && lineControl))
        return std::string(1, static_cast<char>(byte));
    static constexpr char Hex[] = "0123456789ABCDEF";
    return {'\\', 'x', Hex[byte >> 4], Hex[byte & 0x0F]};
}

std::string VisibleText(std::string_view text, bool keepLineControl)
{
    std::string shown;
    shown.reserve(text.size());
    for (const unsigned char byte : text)
        shown += VisibleByte(byte, keepLineControl);
    return shown;
}

} // namespace varno
