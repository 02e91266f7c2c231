#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Connection-oriented DCE RPC, protocol 5.0, as the station and its callback speak it over TCP: no
// authentication, little-endian NDR 2.0. Pure data and pure functions; no I/O here.
namespace varno::rpc {

// An interface or a transfer syntax: the UUID in its wire order (first three fields little-endian,
// the last eight bytes as written) and the version.
struct SyntaxId
{
    std::array<uint8_t, 16> uuid{};
    uint16_t major = 0;
    uint16_t minor = 0;

    bool operator==(const SyntaxId&) const = default;
};

namespace detail {
constexpr uint8_t HexDigit(char c)
{
    return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}
constexpr uint8_t HexByte(const char* text)
{
    return static_cast<uint8_t>(HexDigit(text[0]) << 4 | HexDigit(text[1]));
}
} // namespace detail

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in its wire order, at compile time.
constexpr SyntaxId MakeSyntax(const char (&uuid)[37], uint16_t major, uint16_t minor)
{
    // Text positions of the wire bytes: the first three fields reversed, the rest as written.
    constexpr int at[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    SyntaxId id;
    for (int i = 0; i < 16; ++i)
        id.uuid[static_cast<size_t>(i)] = detail::HexByte(uuid + at[i]);
    id.major = major;
    id.minor = minor;
    return id;
}

inline constexpr SyntaxId StationInterface = MakeSyntax("86640837-5de8-4462-8c52-373b44d61d02", 1, 0);
inline constexpr SyntaxId CallbackInterface = MakeSyntax("38084352-7bf9-493b-b44b-ab82ce454ed1", 1, 0);
inline constexpr SyntaxId Ndr20 = MakeSyntax("8a885d04-1ceb-11c9-9fe8-08002b104860", 2, 0);
inline constexpr SyntaxId Ndr64 = MakeSyntax("71710533-beba-4937-8319-b5dbef9ccc36", 1, 0);
// A Windows client offers a context whose transfer syntax starts with these eight bytes to negotiate
// connection features; the last eight bytes are the feature bits.
inline constexpr std::array<uint8_t, 8> BindTimeFeaturePrefix = {0x2c, 0x1c, 0xb7, 0x6c,
                                                                 0x12, 0x98, 0x40, 0x45};

bool IsBindTimeFeatureSyntax(const SyntaxId& syntax);

enum class PduType : uint8_t
{
    Request = 0,
    Response = 2,
    Fault = 3,
    Bind = 11,
    BindAck = 12,
    BindNak = 13,
    AlterContext = 14,
    AlterContextResp = 15,
    Auth3 = 16,
    Shutdown = 17,
    CoCancel = 18,
    Orphaned = 19,
};

// pfc_flags
inline constexpr uint8_t FirstFragment = 0x01;
inline constexpr uint8_t LastFragment = 0x02;
inline constexpr uint8_t DidNotExecute = 0x20;
inline constexpr uint8_t ObjectUuid = 0x80;

// Fault statuses.
inline constexpr uint32_t StatusAccessDenied = 0x00000005;
inline constexpr uint32_t StatusServerUnavailable = 0x000006BA;
inline constexpr uint32_t StatusServerTooBusy = 0x000006BB;
inline constexpr uint32_t StatusBadStubData = 0x000006F7;
inline constexpr uint32_t StatusOperationRange = 0x1C010002;
inline constexpr uint32_t StatusUnknownInterface = 0x1C010003;
inline constexpr uint32_t StatusProtocolError = 0x1C01000B;

// A fault status in words, for the operator: "access denied", ..., or "fault 0x1C010011".
std::string FaultText(uint32_t status);

// Presentation context results and provider reasons.
inline constexpr uint16_t ResultAcceptance = 0;
inline constexpr uint16_t ResultProviderRejection = 2;
inline constexpr uint16_t ResultNegotiateAck = 3;
inline constexpr uint16_t ReasonNotSpecified = 0;
inline constexpr uint16_t ReasonAbstractSyntaxNotSupported = 1;
inline constexpr uint16_t ReasonTransferSyntaxesNotSupported = 2;

// bind_nak reasons.
inline constexpr uint16_t RejectNotSpecified = 0;
inline constexpr uint16_t RejectProtocolVersion = 4;
inline constexpr uint16_t RejectAuthenticationType = 8;

inline constexpr size_t HeaderSize = 16;
inline constexpr size_t RequestHeaderSize = 24;
// The largest fragment this side sends or takes, and the size every peer must take.
inline constexpr uint16_t MaxFragment = 5840;
inline constexpr uint16_t MustReceiveFragment = 1432;

struct ContextElement
{
    uint16_t contextId = 0;
    SyntaxId abstractSyntax;
    std::vector<SyntaxId> transferSyntaxes;
};

struct ContextResult
{
    uint16_t result = 0;
    uint16_t reason = 0;
    SyntaxId transferSyntax; // all zero unless accepted
};

// One PDU. The header fields always apply; the others only to the PDU types named beside them.
struct Pdu
{
    PduType type = PduType::Request;
    uint8_t versionMinor = 0;
    uint8_t flags = FirstFragment | LastFragment;
    uint16_t fragLength = 0; // set by the encoder
    uint16_t authLength = 0;
    uint32_t callId = 0;

    // bind, alter_context, bind_ack, alter_context_resp
    uint16_t maxXmitFrag = MaxFragment;
    uint16_t maxRecvFrag = MaxFragment;
    uint32_t assocGroup = 0;
    std::vector<ContextElement> contexts; // bind, alter_context
    std::string secondaryAddress;         // bind_ack: the port as text (no terminating zero here)
    std::vector<ContextResult> results;   // bind_ack, alter_context_resp

    uint16_t rejectReason = 0; // bind_nak

    // request, response, fault
    uint32_t allocHint = 0;
    uint16_t contextId = 0;
    uint16_t opnum = 0;               // request
    uint8_t cancelCount = 0;          // response, fault
    uint32_t status = 0;              // fault
    std::array<uint8_t, 16> object{}; // request with ObjectUuid
    std::vector<uint8_t> stub;        // request, response
};

enum class DecodeStatus
{
    Complete,   // pdu holds the PDU at the front of the buffer; length is its size
    Incomplete, // only part of it is there; length is the size it needs (16 until the header is)
    Invalid,    // no PDU this side can read: wrong version, big-endian, lengths that contradict
};

// Reads the PDU at the front of a byte buffer. A pure function: it trusts no length it reads, looks
// at no byte beyond size, and leaves policy (which types are welcome, size limits) to its caller.
DecodeStatus DecodePdu(const uint8_t* data, size_t size, Pdu& pdu, size_t& length);

// The PDU's bytes, frag_length included; empty when it would exceed 65535 bytes.
std::vector<uint8_t> EncodePdu(const Pdu& pdu);

// A request or response carrying stub, split into fragments of at most maxFragment bytes. Every
// fragment but the last carries a multiple of 8 stub bytes; alloc_hint counts the stub bytes still
// to come, this fragment's included.
std::vector<std::vector<uint8_t>> EncodeFragments(const Pdu& header, const std::vector<uint8_t>& stub,
                                                  size_t maxFragment);

} // namespace varno::rpc
