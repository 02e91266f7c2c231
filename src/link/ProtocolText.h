#pragma once

#include <string>
#include <string_view>

// Reading rules shared by every reply reader. The laser's lines are ASCII, tested case-sensitively.
namespace varno {

// True when text holds part anywhere; an empty part is held by every text.
inline bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

inline bool BeginsWith(std::string_view text, std::string_view part)
{
    return text.substr(0, part.size()) == part;
}

// A byte of the laser's line as a terminal shows it: a control byte or DEL as \xNN, so that a line
// cannot steer the terminal; with keepLineControl, tab, carriage return and line feed stay themselves.
std::string VisibleByte(unsigned char byte, bool keepLineControl);
// Every byte of text so.
std::string VisibleText(std::string_view text, bool keepLineControl);

// True when text holds word with no letter or digit touching it on either side: "ACK" is in
// "?STAT ACK" and "ACK!" but not in "NACK" or "ACKNOWLEDGED".
bool ContainsWord(std::string_view text, std::string_view word);

// Bounded substring: a start beyond the end gives "", a count past the end is cut there, a negative
// count gives "". A negative start counts as 0.
std::string Mid(std::string_view text, long start, long count);
// From start to the end of text, bounded the same way.
std::string Mid(std::string_view text, long start);

// Lenient decimal reading like the C library's: leading blanks and a sign allowed, reading stops at
// the first character that does not fit, no digits give 0. Never fails, never overflows.
long ReadInt(std::string_view text);
double ReadDouble(std::string_view text);

// A version text such as "4.1" or "3.20" read as a decimal fraction (so "3.20" equals "3.2").
inline double VersionValue(std::string_view version)
{
    return ReadDouble(version);
}

inline bool VersionAbove(std::string_view version, double limit)
{
    return VersionValue(version) > limit;
}

} // namespace varno
