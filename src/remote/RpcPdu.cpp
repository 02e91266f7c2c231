#include "remote/RpcPdu.h"

#include <algorithm>
#include <cstdio>

namespace varno::rpc {

namespace {

constexpr uint8_t RpcVersion = 5;
constexpr uint8_t LittleEndianAscii = 0x10;
// 16 bytes of UUID and one 32-bit version word.
constexpr size_t SyntaxSize = 20;
constexpr size_t ContextResultSize = 4 + SyntaxSize;
constexpr size_t FaultMinimum = 28; // some servers leave out the reserved word after the status
constexpr size_t SecurityTrailerSize = 8;

// Reads little-endian fields from a bounded range; every read past the end fails.
class CReader
{
public:
    // end and at are offsets from the start of the PDU, not from the start of the body, so
    // Position() can be used for alignment.
    CReader(const uint8_t* bytes, size_t end, size_t at) : data(bytes), size(end), pos(at) {}

    // Compares with what is left instead of adding count to pos, so a huge count cannot wrap
    // round; the first test keeps the subtraction from doing so.
    bool Has(size_t count) const { return pos <= size && size - pos >= count; }
    bool U8(uint8_t& value)
    {
        if (!Has(1))
            return false;
        value = data[pos++];
        return true;
    }
    bool U16(uint16_t& value)
    {
        if (!Has(2))
            return false;
        value = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return true;
    }
    bool U32(uint32_t& value)
    {
        if (!Has(4))
            return false;
        // Each byte is widened before its shift: promoted to a signed int, a top byte of 0x80 or
        // more would overflow when shifted by 24.
        value = static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
                static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
        pos += 4;
        return true;
    }
    bool Bytes(uint8_t* out, size_t count)
    {
        if (!Has(count))
            return false;
        std::copy_n(data + pos, count, out);
        pos += count;
        return true;
    }
    bool Skip(size_t count)
    {
        if (!Has(count))
            return false;
        pos += count;
        return true;
    }
    bool Syntax(SyntaxId& syntax)
    {
        // On the wire the version is a single word with the major version in its low half: 02 00
        // 00 00 is version 2.0. When this fails, the UUID may already have been overwritten.
        uint32_t version = 0;
        if (!Bytes(syntax.uuid.data(), syntax.uuid.size()) || !U32(version))
            return false;
        syntax.major = static_cast<uint16_t>(version & 0xFFFF);
        syntax.minor = static_cast<uint16_t>(version >> 16);
        return true;
    }
    size_t Position() const { return pos; }
    size_t Remaining() const { return pos <= size ? size - pos : 0; }
    const uint8_t* Here() const { return data + pos; }

private:
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void PutU8(std::vector<uint8_t>& out, uint8_t value)
{
    out.push_back(value);
}
void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutSyntax(std::vector<uint8_t>& out, const SyntaxId& syntax)
{
    out.insert(out.end(), syntax.uuid.begin(), syntax.uuid.end());
    PutU32(out, static_cast<uint32_t>(syntax.major) | static_cast<uint32_t>(syntax.minor) << 16);
}

bool ReadContexts(CReader& reader, Pdu& pdu)
{
    uint8_t count = 0;
    if (!reader.U16(pdu.maxXmitFrag) || !reader.U16(pdu.maxRecvFrag) || !reader.U32(pdu.assocGroup) ||
        !reader.U8(count) || !reader.Skip(3))
        return false;
    // The count is one byte, so this makes at most 255 elements even when the bytes for them are
    // not there; the loop then fails at the first element that is cut short.
    pdu.contexts.resize(count);
    for (ContextElement& element : pdu.contexts) {
        uint8_t syntaxes = 0;
        if (!reader.U16(element.contextId) || !reader.U8(syntaxes) || !reader.Skip(1) ||
            !reader.Syntax(element.abstractSyntax))
            return false;
        // At most 255 syntaxes of 20 bytes: checked against what is there before anything grows.
        if (!reader.Has(SyntaxSize * syntaxes))
            return false;
        element.transferSyntaxes.resize(syntaxes);
        // The results can be ignored because the check above covers all of these reads.
        for (SyntaxId& syntax : element.transferSyntaxes)
            reader.Syntax(syntax);
    }
    return true;
}

bool ReadResults(CReader& reader, Pdu& pdu)
{
    uint16_t addressLength = 0;
    if (!reader.U16(pdu.maxXmitFrag) || !reader.U16(pdu.maxRecvFrag) || !reader.U32(pdu.assocGroup) ||
        !reader.U16(addressLength) || !reader.Has(addressLength))
        return false;
    const char* address = reinterpret_cast<const char*>(reader.Here());
    // Stops at the first zero, or takes the whole length if there is none; a length of zero gives
    // an empty string.
    pdu.secondaryAddress.assign(address, std::find(address, address + addressLength, '\0'));
    reader.Skip(addressLength);
    // Padding to a multiple of 4 from the start of the PDU; its value means nothing.
    uint8_t count = 0;
    // With the address "135" and its zero, the fields end at 16 + 8 + 2 + 4 = 30, so 2 bytes are
    // skipped and the count is at 32. The outer remainder turns a skip of 4 into 0 when the
    // position is already aligned.
    if (!reader.Skip((4 - reader.Position() % 4) % 4) || !reader.U8(count) || !reader.Skip(3) ||
        !reader.Has(ContextResultSize * count))
        return false;
    pdu.results.resize(count);
    for (ContextResult& result : pdu.results) {
        if (!reader.U16(result.result) || !reader.U16(result.reason) || !reader.Syntax(result.transferSyntax))
            return false;
    }
    return true;
}

bool ReadBody(CReader& reader, Pdu& pdu)
{
    switch (pdu.type) {
    case PduType::Bind:
    case PduType::AlterContext:
        return ReadContexts(reader, pdu);
    case PduType::BindAck:
    case PduType::AlterContextResp:
        return ReadResults(reader, pdu);
    case PduType::BindNak:
        // The list of supported versions that may follow is not read.
        return reader.U16(pdu.rejectReason);
    case PduType::Request:
        if (!reader.U32(pdu.allocHint) || !reader.U16(pdu.contextId) || !reader.U16(pdu.opnum))
            return false;
        // The object UUID is on the wire only when its flag is set, and it comes before the stub,
        // so missing it would shift the stub by 16 bytes.
        if ((pdu.flags & ObjectUuid) != 0 && !reader.Bytes(pdu.object.data(), pdu.object.size()))
            return false;
        // The stub is whatever remains of the body, possibly nothing; allocHint is stored but
        // sizes nothing.
        pdu.stub.assign(reader.Here(), reader.Here() + reader.Remaining());
        return true;
    case PduType::Response:
        if (!reader.U32(pdu.allocHint) || !reader.U16(pdu.contextId) || !reader.U8(pdu.cancelCount) ||
            !reader.Skip(1))
            return false;
        pdu.stub.assign(reader.Here(), reader.Here() + reader.Remaining());
        return true;
    case PduType::Fault:
        // Needs 12 bytes after the header: hint 4, context id 2, cancel count 1, reserved 1,
        // status 4.
        if (!reader.Has(FaultMinimum - HeaderSize))
            return false;
        return reader.U32(pdu.allocHint) && reader.U16(pdu.contextId) && reader.U8(pdu.cancelCount) &&
               reader.Skip(1) && reader.U32(pdu.status);
    default:
        // shutdown, co_cancel, orphaned, auth3 and types of other protocols: the header says it all.
        return true;
    }
}

} // namespace

std::string FaultText(uint32_t status)
{
    switch (status) {
    case StatusAccessDenied:
        return "access denied";
    case StatusServerUnavailable:
        return "server unavailable";
    case StatusServerTooBusy:
        return "server too busy";
    case StatusBadStubData:
        return "bad stub data";
    case StatusOperationRange:
        return "unknown operation";
    case StatusUnknownInterface:
        return "unknown interface";
    case StatusProtocolError:
        return "protocol error";
    default:
        break;
    }
    char text[24];
    std::snprintf(text, sizeof text, "fault 0x%08X", status);
    return text;
}

bool IsBindTimeFeatureSyntax(const SyntaxId& syntax)
{
    // The last eight bytes hold the offered feature bits and differ between clients, so they are
    // left out of the comparison, as is the version.
    return std::equal(BindTimeFeaturePrefix.begin(), BindTimeFeaturePrefix.end(), syntax.uuid.begin());
}

DecodeStatus DecodePdu(const uint8_t* data, size_t size, Pdu& pdu, size_t& length)
{
    // Set before the first check so that a caller with fewer than 16 bytes learns how many the
    // header needs.
    length = HeaderSize;
    if (data == nullptr || size < HeaderSize)
        return DecodeStatus::Incomplete;
    // The header's own lengths are in the sender's byte order: only little-endian senders are read.
    if (data[0] != RpcVersion || (data[4] & 0xF0) != LittleEndianAscii)
        return DecodeStatus::Invalid;
    // Clears what an earlier PDU left behind, since a caller may pass the same object again and
    // the body readers fill only the fields of their own type.
    pdu = Pdu{};
    // Starts at the type byte; the two version bytes are read directly. The reads up to callId end
    // exactly at byte 16, which is known to be present, so their results are not checked.
    CReader header(data, HeaderSize, 2);
    uint8_t type = 0;
    header.U8(type);
    header.U8(pdu.flags);
    header.Skip(4);
    header.U16(pdu.fragLength);
    header.U16(pdu.authLength);
    header.U32(pdu.callId);
    // Any byte value is allowed here; one without an enumerator ends in the default case of
    // ReadBody.
    pdu.type = static_cast<PduType>(type);
    pdu.versionMinor = data[1];
    // A shorter length would make the subtraction from bodyEnd below wrap round.
    if (pdu.fragLength < HeaderSize)
        return DecodeStatus::Invalid;
    length = pdu.fragLength;
    if (size < pdu.fragLength)
        return DecodeStatus::Incomplete;
    // An authentication trailer (security trailer and token) ends the PDU and is not part of the body.
    size_t bodyEnd = pdu.fragLength;
    if (pdu.authLength > 0) {
        // A PDU of 100 bytes with a 16-byte token has a trailer of 8 + 16 = 24, so its body ends
        // at 76.
        const size_t trailer = SecurityTrailerSize + pdu.authLength;
        if (trailer > bodyEnd - HeaderSize)
            return DecodeStatus::Invalid;
        bodyEnd -= trailer;
    }
    CReader body(data, bodyEnd, HeaderSize);
    // Bytes left over after the fields of a type do not make the PDU invalid.
    return ReadBody(body, pdu) ? DecodeStatus::Complete : DecodeStatus::Invalid;
}

// fragLength and authLength of the argument are not used: the length is taken from the bytes
// produced, and the authentication length is written as zero.
std::vector<uint8_t> EncodePdu(const Pdu& pdu)
{
    std::vector<uint8_t> out;
    out.reserve(HeaderSize + RequestHeaderSize + pdu.stub.size());
    PutU8(out, RpcVersion);
    PutU8(out, pdu.versionMinor);
    PutU8(out, static_cast<uint8_t>(pdu.type));
    PutU8(out, pdu.flags);
    PutU32(out, LittleEndianAscii);
    PutU16(out, 0); // frag_length, below
    PutU16(out, 0); // no authentication
    PutU32(out, pdu.callId);
    switch (pdu.type) {
    case PduType::Bind:
    case PduType::AlterContext:
        PutU16(out, pdu.maxXmitFrag);
        PutU16(out, pdu.maxRecvFrag);
        PutU32(out, pdu.assocGroup);
        // The count and the loop stop at the same 255, so the count byte matches the elements that
        // follow; anything beyond is dropped.
        PutU8(out, static_cast<uint8_t>(std::min<size_t>(pdu.contexts.size(), 255)));
        out.insert(out.end(), 3, 0);
        for (size_t i = 0; i < pdu.contexts.size() && i < 255; ++i) {
            const ContextElement& element = pdu.contexts[i];
            PutU16(out, element.contextId);
            PutU8(out, static_cast<uint8_t>(std::min<size_t>(element.transferSyntaxes.size(), 255)));
            PutU8(out, 0);
            PutSyntax(out, element.abstractSyntax);
            for (size_t j = 0; j < element.transferSyntaxes.size() && j < 255; ++j)
                PutSyntax(out, element.transferSyntaxes[j]);
        }
        break;
    case PduType::BindAck:
    case PduType::AlterContextResp: {
        PutU16(out, pdu.maxXmitFrag);
        PutU16(out, pdu.maxRecvFrag);
        PutU32(out, pdu.assocGroup);
        // The length counts the terminating zero; an empty address has neither.
        const size_t addressLength = pdu.secondaryAddress.empty() ? 0 : pdu.secondaryAddress.size() + 1;
        // An address too long for this field also takes the PDU past 65535 bytes, so the shortened
        // length is never returned to a caller.
        PutU16(out, static_cast<uint16_t>(addressLength));
        out.insert(out.end(), pdu.secondaryAddress.begin(), pdu.secondaryAddress.end());
        if (addressLength > 0)
            PutU8(out, 0);
        // out begins with the header, so its size is the offset from the start of the PDU, which
        // is what the alignment counts from.
        out.insert(out.end(), (4 - out.size() % 4) % 4, 0);
        PutU8(out, static_cast<uint8_t>(std::min<size_t>(pdu.results.size(), 255)));
        out.insert(out.end(), 3, 0);
        for (size_t i = 0; i < pdu.results.size() && i < 255; ++i) {
            PutU16(out, pdu.results[i].result);
            PutU16(out, pdu.results[i].reason);
            PutSyntax(out, pdu.results[i].transferSyntax);
        }
        break;
    }
    case PduType::BindNak:
        // One supported protocol version, 5.0, then padding to 24 bytes as Windows sends it.
        PutU16(out, pdu.rejectReason);
        PutU8(out, 1);
        PutU8(out, RpcVersion);
        PutU8(out, 0);
        out.insert(out.end(), 3, 0);
        break;
    case PduType::Request:
        PutU32(out, pdu.allocHint);
        PutU16(out, pdu.contextId);
        PutU16(out, pdu.opnum);
        // The same flag test as in ReadBody; the two have to agree or the stub would be read from
        // the wrong place.
        if ((pdu.flags & ObjectUuid) != 0)
            out.insert(out.end(), pdu.object.begin(), pdu.object.end());
        out.insert(out.end(), pdu.stub.begin(), pdu.stub.end());
        break;
    case PduType::Response:
        PutU32(out, pdu.allocHint);
        PutU16(out, pdu.contextId);
        PutU8(out, pdu.cancelCount);
        PutU8(out, 0);
        out.insert(out.end(), pdu.stub.begin(), pdu.stub.end());
        break;
    case PduType::Fault:
        PutU32(out, pdu.allocHint);
        PutU16(out, pdu.contextId);
        PutU8(out, pdu.cancelCount);
        PutU8(out, 0);
        PutU32(out, pdu.status);
        PutU32(out, 0);
        break;
    default:
        break;
    }
    if (out.size() > 0xFFFF)
        return {};
    // The low byte goes first. A bind with one context and one transfer syntax is 72 bytes long
    // and gets 48 00.
    out[8] = static_cast<uint8_t>(out.size());
    out[9] = static_cast<uint8_t>(out.size() >> 8);
    return out;
}

std::vector<std::vector<uint8_t>> EncodeFragments(const Pdu& header, const std::vector<uint8_t>& stub,
                                                  size_t maxFragment)
{
    // The object UUID is repeated in each fragment because the flag is kept, so it counts against
    // the space of each.
    const size_t overhead = RequestHeaderSize + ((header.flags & ObjectUuid) != 0 ? 16 : 0);
    // For a limit of 1432 and an overhead of 24, a piece is 1408 bytes: a stub of 3000 goes out as
    // 1408, 1408 and 184, with hints of 3000, 1592 and 184.
    maxFragment = std::min<size_t>(maxFragment, 0xFFFF);
    // Some stub in every fragment, whatever the peer claims it can take.
    const size_t piece =
        std::max<size_t>(8, (maxFragment > overhead ? maxFragment - overhead : 0) & ~size_t{7});
    std::vector<std::vector<uint8_t>> fragments;
    size_t offset = 0;
    // The body runs once even for an empty stub, which gives one fragment that is both first and
    // last.
    do {
        const size_t count = std::min(piece, stub.size() - offset);
        Pdu fragment = header;
        fragment.flags = static_cast<uint8_t>(header.flags & ~(FirstFragment | LastFragment));
        if (offset == 0)
            fragment.flags |= FirstFragment;
        // Tested against the end of the stub, so a length that is an exact multiple of the piece
        // marks its last full piece and adds no empty fragment.
        if (offset + count == stub.size())
            fragment.flags |= LastFragment;
        fragment.allocHint = static_cast<uint32_t>(stub.size() - offset);
        fragment.stub.assign(stub.begin() + static_cast<std::ptrdiff_t>(offset),
                             stub.begin() + static_cast<std::ptrdiff_t>(offset + count));
        fragments.push_back(EncodePdu(fragment));
        offset += count;
    } while (offset < stub.size());
    return fragments;
}

} // namespace varno::rpc
