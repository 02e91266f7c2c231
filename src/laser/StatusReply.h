#pragma once

#include <array>
#include <string>
#include <string_view>

namespace varno {

// The operating modes a "?STAT" reply reports with its "MD" token.
enum class OperatingMode
{
    Unknown,   // a value the laser is not known to send
    Off,       // "OF"
    Test,      // "SB"
    Ready,     // "SL"
    Run,       // "RN"
    Adjusting, // "TC"
    Error,     // "ER"
};

// The measured values of a status reply, in the order the laser sends them.
enum StatusValuePlace
{
    PowerValue,
    NloTemperatureValue,
    DiodeTemperatureValue,
    DiodeCurrentValue,
    HeatSinkTemperatureValue,
    StatusValueCount
};

// What a "?STAT" reply carried. The laser's fields are read in order and the first bad one stops the
// reading, so each flag says how far the line was good; everything before the failure counts.
struct StatusReply
{
    bool isStatus = false; // the line begins with "?STAT"
    bool hasMode = false;  // the mode token began with "MD" (even with an unknown value)
    std::string modeValue; // the two characters after "MD"
    OperatingMode mode = OperatingMode::Unknown;
    bool hasKey = false; // "KYON" or "KYOF"
    bool keyOn = false;
    bool hasInterlock = false; // "ILON" or "ILOF"
    bool interlockOn = false;
    int valueCount = 0; // measured values read, in StatusValuePlace order
    std::array<std::string, StatusValueCount> values;
};

StatusReply ReadStatusReply(std::string_view line);

// The mode text for the status bars; the RUN text carries the level the slider stands at. Unknown gives
// an empty text (the page then keeps its old text).
std::string OperatingModeText(OperatingMode mode, int sliderPosition);

// A measured value as shown: the laser's text with its unit, never converted to a number.
std::string StatusValueText(StatusValuePlace place, std::string_view value);

} // namespace varno
