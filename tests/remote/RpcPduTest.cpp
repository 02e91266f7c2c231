// The PDU codec against the wire reference's worked examples, round trips of every PDU type this side
// speaks, and buffers that are short or lie about their lengths.
#include "remote/RpcPdu.h"
#include "remote/RemoteCalls.h"

#include "RawPeer.h"

#include <gtest/gtest.h>

using namespace varno::rpc;
using testpdu::FromHex;

namespace {

// Encodes a bind_ack with a single result and keeps its last 20 bytes. The result list ends that
// PDU and a result ends with its syntax, so these are the 16 UUID bytes followed by the 4 version
// bytes, exactly as a peer would see them.
std::vector<uint8_t> SyntaxBytes(const SyntaxId& syntax)
{
    Pdu ack;
    ack.type = PduType::BindAck;
    ack.results = {{0, 0, syntax}};
    const std::vector<uint8_t> bytes = EncodePdu(ack);
    return {bytes.end() - 20, bytes.end()};
}

// Takes a buffer that holds exactly one PDU, because the decoded length must equal the buffer
// size. The checks are EXPECT and not ASSERT since gtest allows ASSERT only in functions returning
// void; after a failure the caller goes on with whatever the decoder left in the PDU.
Pdu Decoded(const std::vector<uint8_t>& bytes)
{
    Pdu pdu;
    size_t length = 0;
    EXPECT_EQ(DecodePdu(bytes.data(), bytes.size(), pdu, length), DecodeStatus::Complete);
    EXPECT_EQ(length, bytes.size());
    return pdu;
}

} // namespace

TEST(RpcPdu, SyntaxIdentifiersInWireOrder)
{
    // The first three UUID fields travel little-endian and the last eight bytes as written:
    // 86640837-5de8-4462-8c52-373b44d61d02 starts 37086486 e85d 6244, then 8c52 follows unchanged.
    // The version closes it as two 16-bit numbers, major first, so 1.0 is 01000000.
    EXPECT_EQ(SyntaxBytes(StationInterface), FromHex("37086486 e85d6244 8c52373b 44d61d02 01000000"));
    EXPECT_EQ(SyntaxBytes(CallbackInterface), FromHex("52430838 f97b3b49 b44bab82 ce454ed1 01000000"));
    EXPECT_EQ(SyntaxBytes(Ndr20), FromHex("045d888a eb1cc911 9fe80800 2b104860 02000000"));
    EXPECT_EQ(SyntaxBytes(Ndr64), FromHex("33057171 babe3749 8319b5db ef9ccc36 01000000"));
    SyntaxId features;
    std::copy(BindTimeFeaturePrefix.begin(), BindTimeFeaturePrefix.end(), features.uuid.begin());
    // Byte 8 carries the feature bits a client offers, so the identifier has to be recognised with
    // bits set there.
    features.uuid[8] = 3;
    EXPECT_TRUE(IsBindTimeFeatureSyntax(features));
    EXPECT_FALSE(IsBindTimeFeatureSyntax(Ndr64));
}

TEST(RpcPdu, WorkedExamplesEncodeByteForByteAndDecodeBack)
{
    Pdu bind = testpdu::Bind({{0, StationInterface, {Ndr20}}});
    Pdu ack;
    ack.type = PduType::BindAck;
    ack.callId = 1;
    ack.assocGroup = 0x53f0;
    // The length on the wire counts the closing zero, so "1004" is announced as 5. Two length
    // bytes and five characters after offset 24 end at 31, and one padding byte brings the result
    // list to a multiple of four, at 32.
    ack.secondaryAddress = "1004";
    ack.results = {{ResultAcceptance, 0, Ndr20}};
    Pdu response;
    response.type = PduType::Response;
    response.callId = 2;
    Pdu fault;
    fault.type = PduType::Fault;
    // 0x01, 0x02 and 0x20 add up to 0x23, the fourth byte of the fault's expected bytes.
    fault.flags = FirstFragment | LastFragment | DidNotExecute;
    fault.callId = 2;
    fault.allocHint = 24;
    fault.status = StatusOperationRange;
    Pdu nak;
    nak.type = PduType::BindNak;
    nak.callId = 1;
    nak.rejectReason = RejectProtocolVersion;
    // Name and text are 4 and 8 characters, which makes the encoded stub 60 bytes. That gives the
    // alloc_hint 3c and, with the 24 header bytes, the fragment length 84, or 54 in hex.
    StationCall call{{127, 0, 0, 1}, 1000, "Kelb", "?STAT ^\r"};
    Pdu request = testpdu::Request(2, 0, ClientSend, EncodeStationCall(ClientSend, call));

    const struct
    {
        const char* name;
        // A reference to one of the PDUs built above, so those must outlive the table and keep the
        // values the table's bytes were written for.
        const Pdu& pdu;
        const char* hex;
    } cases[] = {
        {"bind", bind,
         "05000b03 10000000 48000000 01000000 d016d016 00000000 01000000 00000100"
         "37086486 e85d6244 8c52373b 44d61d02 01000000 045d888a eb1cc911 9fe80800 2b104860 02000000"},
        {"bind_ack", ack,
         "05000c03 10000000 3c000000 01000000 d016d016 f0530000 0500 31303034 00 00"
         "01000000 00000000 045d888a eb1cc911 9fe80800 2b104860 02000000"},
        {"response", response, "05000203 10000000 18000000 02000000 00000000 00000000"},
        {"fault", fault, "05000323 10000000 20000000 02000000 18000000 00000000 0200011c 00000000"},
        {"bind_nak", nak, "05000d03 10000000 18000000 01000000 04000105 00000000"},
        {"request", request,
         "05000003 10000000 54000000 02000000 3c000000 00000200"
         "7f000000 00000000 00000000 01000000 e8030000 04000000 04000000 4b656c62"
         "00000000 08000000 08000000 3f535441 54205e0d 00000000 00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> wire = FromHex(c.hex);
        EXPECT_EQ(EncodePdu(c.pdu), wire);
        // Decodes the expected bytes and not the encoder's output, so an error made the same way
        // in both directions can't cancel itself out.
        const Pdu back = Decoded(wire);
        EXPECT_EQ(back.type, c.pdu.type);
        EXPECT_EQ(back.flags, c.pdu.flags);
        EXPECT_EQ(back.callId, c.pdu.callId);
        // Compared with the buffer and not with the source PDU: the PDUs filled in above leave
        // fragLength alone, and the length on the wire comes from the encoder.
        EXPECT_EQ(back.fragLength, wire.size());
        EXPECT_EQ(back.stub, c.pdu.stub);
        EXPECT_EQ(back.status, c.pdu.status);
        EXPECT_EQ(back.rejectReason, c.pdu.rejectReason);
        EXPECT_EQ(back.assocGroup, c.pdu.assocGroup);
        EXPECT_EQ(back.secondaryAddress, c.pdu.secondaryAddress);
        // ASSERT, because the loop below indexes both lists by the size of one.
        ASSERT_EQ(back.contexts.size(), c.pdu.contexts.size());
        for (size_t i = 0; i < back.contexts.size(); ++i) {
            EXPECT_EQ(back.contexts[i].abstractSyntax, c.pdu.contexts[i].abstractSyntax);
            EXPECT_EQ(back.contexts[i].transferSyntaxes, c.pdu.contexts[i].transferSyntaxes);
        }
        ASSERT_EQ(back.results.size(), c.pdu.results.size());
        for (size_t i = 0; i < back.results.size(); ++i)
            EXPECT_EQ(back.results[i].transferSyntax, c.pdu.results[i].transferSyntax);
    }
}

TEST(RpcPdu, PeersQuirksAreRead)
{
    // impacket's fault: 28 bytes, no reserved word after the status.
    EXPECT_EQ(Decoded(FromHex("05000303 10000000 1c000000 02000000 00000000 00000000 e4060000")).status,
              0x6E4u);
    // Padding in bind_ack of any value, here "A" as impacket writes it; a secondary address without its zero.
    const Pdu ack =
        Decoded(FromHex("05000c03 10000000 3c000000 01000000 b810b810 34120000 0300 313335 41 41 41"
                        "01000000 00000000 045d888a eb1cc911 9fe80800 2b104860 02000000"));
    // The announced length is 3, so all three characters belong to the address. A decoder that
    // always dropped the last one as the closing zero would return "13". The address ends at
    // offset 29, and the three padding bytes lead to 32.
    EXPECT_EQ(ack.secondaryAddress, "135");
    ASSERT_EQ(ack.results.size(), 1u);
    EXPECT_EQ(ack.results[0].transferSyntax, Ndr20);
    // A request with an object UUID carries its stub after it.
    Pdu request = testpdu::Request(3, 1, 2, {1, 2, 3}, FirstFragment | LastFragment | ObjectUuid);
    // A mark in the 16 UUID bytes between header and stub. If the decoder took no notice of the
    // flag, these bytes would turn up at the front of the stub.
    request.object[0] = 0x42;
    const Pdu back = Decoded(EncodePdu(request));
    EXPECT_EQ(back.object[0], 0x42);
    EXPECT_EQ(back.stub, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(back.contextId, 1);
    EXPECT_EQ(back.opnum, 2);
}

TEST(RpcPdu, EveryShortPrefixIsIncompleteWithTheLengthItNeeds)
{
    // Two transfer syntaxes make this bind 92 bytes: the 72 of the worked example and 20 for the
    // second syntax.
    const std::vector<uint8_t> bind = EncodePdu(testpdu::Bind({{0, StationInterface, {Ndr20, Ndr64}}}));
    for (size_t size = 0; size < bind.size(); ++size) {
        Pdu pdu;
        size_t length = 0;
        ASSERT_EQ(DecodePdu(bind.data(), size, pdu, length), DecodeStatus::Incomplete) << size;
        // With less than a whole header the decoder asks for the header first. From then on it can
        // report the PDU's own length, here 92, so a reader learns in two steps how much to wait
        // for.
        EXPECT_EQ(length, size < HeaderSize ? HeaderSize : bind.size()) << size;
    }
    // Two PDUs in one buffer: the first is taken, its length says where the second starts.
    std::vector<uint8_t> two = bind;
    two.insert(two.end(), bind.begin(), bind.end());
    Pdu pdu;
    size_t length = 0;
    EXPECT_EQ(DecodePdu(two.data(), two.size(), pdu, length), DecodeStatus::Complete);
    EXPECT_EQ(length, bind.size());
}

TEST(RpcPdu, LyingOrForeignBytesAreInvalid)
{
    const std::vector<uint8_t> bind = EncodePdu(testpdu::Bind({{0, StationInterface, {Ndr20}}}));
    // Overwrites bytes of a copy of the valid 72-byte bind in place, so each case built with it
    // differs from a good PDU in one field only. The patch has to fit inside those bytes, as the
    // copy never grows.
    const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> out = bind;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        return out;
    };
    // Offsets into the bind: 0 is the version, 4 the data representation, 8 the fragment length,
    // 10 the authentication length, 24 the number of contexts and 30 the number of transfer
    // syntaxes in the first context.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"protocol version 4", patched(0, {4})},
        {"big-endian sender", patched(4, {0x00})},
        {"frag_length below the header", patched(8, {15, 0})},
        {"two contexts announced, one sent", patched(24, {2})},
        {"255 transfer syntaxes announced", patched(30, {255})},
        {"authentication trailer longer than the PDU", patched(10, {0x40, 0})},
        {"request shorter than its header", FromHex("05000003 10000000 14000000 02000000 00000000")},
        {"fault without a status", FromHex("05000303 10000000 18000000 02000000 00000000 00000000")},
        {"bind_ack address beyond the end",
         FromHex("05000c03 10000000 1c000000 01000000 d016d016 f0530000 ff00 0000")},
    };
    for (const auto& c : cases) {
        Pdu pdu;
        size_t length = 0;
        // Invalid and not Incomplete, even where an inner length points past the end, such as an
        // address of 255 bytes in a PDU of 28. The whole fragment is already there, so a reader
        // told to wait would wait for bytes that don't belong to it.
        EXPECT_EQ(DecodePdu(c.bytes.data(), c.bytes.size(), pdu, length), DecodeStatus::Invalid) << c.name;
    }
}

TEST(RpcPdu, FragmentsCarryEightByteMultiplesAndCountDownTheHint)
{
    std::vector<uint8_t> stub(100);
    // Every byte differs from the others, so pieces lost or swapped show in the joined stub.
    for (size_t i = 0; i < stub.size(); ++i)
        stub[i] = static_cast<uint8_t>(i);
    // A limit of 61 leaves 37 bytes after the 24-byte header. That is rounded down to 32, because
    // every fragment but the last must hold a multiple of eight to keep the stub's alignment
    // across the joints.
    const auto fragments = EncodeFragments(testpdu::Request(9, 0, 2, {}), stub, 24 + 37);
    ASSERT_EQ(fragments.size(), 4u); // 32 + 32 + 32 + 4
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < fragments.size(); ++i) {
        const Pdu piece = Decoded(fragments[i]);
        EXPECT_EQ(piece.callId, 9u);
        EXPECT_EQ((piece.flags & FirstFragment) != 0, i == 0);
        EXPECT_EQ((piece.flags & LastFragment) != 0, i + 1 == fragments.size());
        // The hint is what remains, this piece included: 100, 68, 36, then 4. It has to be checked
        // before the piece is added to joined.
        EXPECT_EQ(piece.allocHint, stub.size() - joined.size());
        if (i + 1 < fragments.size()) {
            EXPECT_EQ(piece.stub.size() % 8, 0u);
        }
        joined.insert(joined.end(), piece.stub.begin(), piece.stub.end());
    }
    EXPECT_EQ(joined, stub);
    // An empty stub still makes one PDU: the answer of a call without results.
    const auto empty = EncodeFragments(testpdu::Request(1, 0, 0, {}), {}, MaxFragment);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(Decoded(empty[0]).flags, FirstFragment | LastFragment);
}
