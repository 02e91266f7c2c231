/*
 * Converts the arguments of the station calls and of the callback to stub bytes and back. The
 * encoders append to a growing vector, while the decoders move a bounds-checked reader over the
 * received bytes. Both sides align before a text's length, so arguments must be read in the order
 * they were written.
 */
#include "remote/RemoteCalls.h"

#include <algorithm>

namespace varno::rpc {

namespace {

void PutLong(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Longs are aligned to 4 bytes counted from the start of the stub; the padding is zero here.
void AlignTo4(std::vector<uint8_t>& out)
{
    // At size 34 this adds 2 bytes, at 33 it adds 3; the outer modulo turns 4 into 0 when the size
    // is already aligned.
    out.insert(out.end(), (4 - out.size() % 4) % 4, 0);
}

// length, then the conformant array: max_count and 2 * length bytes of text, zero, filler.
void PutText(std::vector<uint8_t>& out, std::string_view text)
{
    AlignTo4(out);
    const auto length = static_cast<uint32_t>(text.size());
    PutLong(out, length);
    PutLong(out, length);
    out.insert(out.end(), text.begin(), text.end());
    // "ABC" thus takes 14 bytes: two longs of 3, three characters and three zeros.
    out.insert(out.end(), text.size(), 0);
}

class CStubReader
{
public:
    // A null pointer counts as an empty stub, so the first read fails instead of touching memory.
    CStubReader(const uint8_t* bytes, size_t count) : data(bytes), size(bytes != nullptr ? count : 0) {}

    bool Long(uint32_t& value)
    {
        pos += (4 - pos % 4) % 4; // padding of any value
        // Skipping the padding can move the position past the end; testing that first keeps the
        // unsigned subtraction from wrapping to a huge remainder.
        if (pos > size || size - pos < 4)
            return false;
        value = static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
                static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
        pos += 4;
        return true;
    }

    bool Text(std::string& text)
    {
        uint32_t length = 0;
        uint32_t maxCount = 0;
        // A length that does not fit a signed long is negative on the sender's side.
        if (!Long(length) || !Long(maxCount) || length > 0x7FFFFFFF || maxCount != length)
            return false;
        const uint64_t bytes = uint64_t{length} * 2;
        if (bytes > size - pos)
            return false;
        const uint8_t* begin = data + pos;
        // Without a zero byte the text is the full 2 * length bytes.
        const uint8_t* end = std::find(begin, begin + bytes, uint8_t{0});
        text.assign(begin, end);
        // Moves past the whole array, filler included, since the next argument starts behind it
        // and not behind the text's zero.
        pos += static_cast<size_t>(bytes);
        return true;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

} // namespace

// The opnum isn't written to the stub; it only decides whether the text follows the name.
std::vector<uint8_t> EncodeStationCall(uint16_t opnum, const StationCall& call)
{
    std::vector<uint8_t> out;
    for (int32_t part : call.clientAddress)
        PutLong(out, static_cast<uint32_t>(part));
    PutLong(out, static_cast<uint32_t>(call.clientValue));
    PutText(out, call.name);
    if (opnum == ClientSend)
        PutText(out, call.text);
    return out;
}

bool DecodeStationCall(uint16_t opnum, const uint8_t* stub, size_t size, StationCall& call)
{
    CStubReader reader(stub, size);
    // Clears what an earlier call left, such as a text that this opnum doesn't carry. After a
    // failure the call may be partly filled.
    call = StationCall{};
    for (int32_t& part : call.clientAddress) {
        uint32_t value = 0;
        if (!reader.Long(value))
            return false;
        part = static_cast<int32_t>(value);
    }
    uint32_t value = 0;
    if (!reader.Long(value) || !reader.Text(call.name))
        return false;
    call.clientValue = static_cast<int32_t>(value);
    return opnum != ClientSend || reader.Text(call.text);
}

std::vector<uint8_t> EncodeDeliverText(std::string_view text)
{
    std::vector<uint8_t> out;
    PutText(out, text);
    return out;
}

bool DecodeDeliverText(const uint8_t* stub, size_t size, std::string& text)
{
    CStubReader reader(stub, size);
    return reader.Text(text);
}

} // namespace varno::rpc
