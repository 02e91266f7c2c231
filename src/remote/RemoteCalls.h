#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The stubs (NDR 2.0, little-endian) of the station's three calls and the program's callback.
//
// Texts travel as conformant arrays of 16-bit elements sized by the length before them, but carry
// single-byte text: length = the text's bytes; the array's 2 * length bytes hold the text, a zero
// byte and zero filler. A receiver takes the bytes up to the first zero, never more than 2 * length.
namespace varno::rpc {

inline constexpr uint16_t ClientConnect = 0;
inline constexpr uint16_t ClientDisconnect = 1;
inline constexpr uint16_t ClientSend = 2;
inline constexpr uint16_t StationOperations = 3;

inline constexpr uint16_t DeliverText = 0;
inline constexpr uint16_t CallbackOperations = 1;

// The arguments of ClientConnect, ClientDisconnect and ClientSend (text only for ClientSend).
struct StationCall
{
    std::array<int32_t, 4> clientAddress{};
    int32_t clientValue = 0;
    std::string name;
    std::string text;
};

std::vector<uint8_t> EncodeStationCall(uint16_t opnum, const StationCall& call);
// False when the stub does not hold the call: too short, a negative length, or an array count that
// differs from the length it belongs to. Bytes after the last argument are ignored.
bool DecodeStationCall(uint16_t opnum, const uint8_t* stub, size_t size, StationCall& call);

std::vector<uint8_t> EncodeDeliverText(std::string_view text);
bool DecodeDeliverText(const uint8_t* stub, size_t size, std::string& text);

} // namespace varno::rpc
