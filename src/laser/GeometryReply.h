#pragma once

#include <string_view>

namespace varno {

// The laser values of a "?BL" or "?WD" reply, e.g. "?BL L255 R0 U255 O0 ACK", in the order the laser
// sends them: left, right, lower, upper. Each value follows one letter that is not read and counts
// only when the blank that ends it is present, so a line cut short gives the values before the cut.
struct WindowReply
{
    enum Place
    {
        Left,
        Right,
        Lower,
        Upper,
        PlaceCount,
    };
    int count = 0;              // values read, from Left on
    int laser[PlaceCount] = {}; // within 0..255
};

// queryWord is "?BL" or "?WD"; a line without it gives nothing.
WindowReply ReadWindowReply(std::string_view line, std::string_view queryWord);

// The laser gains of a "?GAIN" reply, e.g. "?GAIN X255 Y128 ACK", read the same way.
struct GainReply
{
    bool hasX = false;
    bool hasY = false;
    int x = 0; // within -255..255
    int y = 0;
};

GainReply ReadGainReply(std::string_view line);

} // namespace varno
