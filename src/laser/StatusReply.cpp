/*
 * Takes a "?STAT" reply apart and turns modes and measured values into display text. Reading goes
 * from left to right and stops at the first token that does not fit; what was read before it stays
 * in the reply, and the has-flags and valueCount tell how far it got. The measured values remain
 * text, to which StatusValueText adds the unit.
 */
#include "laser/StatusReply.h"

#include "link/ProtocolText.h"

namespace varno {

namespace {

struct ModeRow
{
    const char* value;
    OperatingMode mode;
};

constexpr ModeRow kModes[] = {
    {"OF", OperatingMode::Off}, {"SB", OperatingMode::Test},      {"SL", OperatingMode::Ready},
    {"RN", OperatingMode::Run}, {"TC", OperatingMode::Adjusting}, {"ER", OperatingMode::Error},
};

struct ValueRow
{
    const char* key;
    long length; // characters taken after the key
    const char* unit;
};

// Indexed by StatusValuePlace.
constexpr ValueRow kValues[StatusValueCount] = {
    {"PW", 3, " W"}, {"NT", 4, " \u00b0C"}, {"DT", 4, " \u00b0C"}, {"DC", 4, " A"}, {"HT", 4, " \u00b0C"},
};

// A "KY"/"IL" token: only "ON" and "OF" are values the laser sends.
bool ReadSwitch(std::string_view line, long offset, std::string_view key, bool& on)
{
    const std::string token = Mid(line, offset, 4);
    if (!BeginsWith(token, key))
        return false;
    const std::string value = Mid(token, 2, 2);
    // Any other value returns before on is written, so the caller's flag keeps its default.
    if (value != "ON" && value != "OF")
        return false;
    on = value == "ON";
    return true;
}

} // namespace

StatusReply ReadStatusReply(std::string_view line)
{
    StatusReply reply;
    if (!BeginsWith(line, "?STAT"))
        return reply;
    reply.isStatus = true;

    // Fixed positions up to offset 21: "?STAT MDxx KYxx ILxx ".
    const std::string modeToken = Mid(line, 6, 4);
    if (!BeginsWith(modeToken, "MD"))
        return reply;
    reply.hasMode = true;
    reply.modeValue = Mid(modeToken, 2, 2);
    for (const ModeRow& row : kModes) {
        if (reply.modeValue == row.value)
            reply.mode = row.mode;
    }
    // An unknown mode ends the reading here, but hasMode and modeValue are already set, so the
    // caller can still see the two characters received.
    if (reply.mode == OperatingMode::Unknown)
        return reply;

    if (!ReadSwitch(line, 11, "KY", reply.keyOn))
        return reply;
    reply.hasKey = true;
    if (!ReadSwitch(line, 16, "IL", reply.interlockOn))
        return reply;
    reply.hasInterlock = true;

    // Blank-terminated tokens: one without a blank after it is incomplete, so the last value only
    // counts when the "ACK" follows it.
    size_t position = 21;
    for (int place = 0; place < StatusValueCount; ++place) {
        // The position may equal the line's size, where find simply reports no blank; beyond it
        // there is nothing left to read.
        if (position > line.size())
            break;
        const size_t blank = line.find(' ', position);
        if (blank == std::string_view::npos)
            break;
        const std::string_view token = line.substr(position, blank - position);
        // The keys must come in table order without gaps: a missing "NT" also ends the reading of
        // "DT" and all that follow.
        if (!BeginsWith(token, kValues[place].key))
            break;
        // With "PW025 " at offset 21 the blank is at 26, the value is "025" and the next token
        // starts at 27.
        reply.values[place] = Mid(token, 2, kValues[place].length);
        reply.valueCount = place + 1;
        position = blank + 1;
    }
    return reply;
}

std::string OperatingModeText(OperatingMode mode, int sliderPosition)
{
    switch (mode) {
    case OperatingMode::Off:
        return "OFF";
    case OperatingMode::Test:
        return "TEST 10%";
    case OperatingMode::Ready:
        return "READY";
    case OperatingMode::Run:
        // Only this mode uses the slider position; the other texts are fixed.
        return "RUN " + std::to_string(sliderPosition) + "%";
    case OperatingMode::Adjusting:
        return "ADJUSTING";
    case OperatingMode::Error:
        return "Error";
    case OperatingMode::Unknown:
        break;
    }
    return {};
}

std::string StatusValueText(StatusValuePlace place, std::string_view value)
{
    // The place is used as an index into kValues, so one outside the table gives the value back
    // without a unit.
    if (place < 0 || place >= StatusValueCount)
        return std::string(value);
    return std::string(value) + kValues[place].unit;
}

} // namespace varno
