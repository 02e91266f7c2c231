// The stubs of the four calls: the wire reference's examples, text packing and stubs that lie.
#include "remote/RemoteCalls.h"
#include "link/LaserLink.h"

#include "RawPeer.h"

#include <gtest/gtest.h>

using namespace varno::rpc;
using testpdu::FromHex;

namespace {

StationCall Kelb(std::string text = {})
{
    return StationCall{{127, 0, 0, 1}, 1000, "Kelb", std::move(text)};
}

} // namespace

TEST(RemoteCalls, ClientSendOfTheFramedStatusQueryMatchesTheReference)
{
    // "?STAT" with checksums on: ?STAT, blank, ^, carriage return; length 8, then zero and filler.
    const std::string framed = CLaserLink::AddChecksum("?STAT") + "\r";
    // The address takes 16 bytes, then come the value 1000 (e8030000, low byte first), the name's
    // length and its max_count, 4 bytes each. The name fills 2 x 4 bytes from offset 28, so the
    // text part begins at 36, which is why the shorter calls equal the first 36 bytes.
    const std::vector<uint8_t> stub = EncodeStationCall(ClientSend, Kelb(framed));
    EXPECT_EQ(stub, FromHex("7f000000 00000000 00000000 01000000 e8030000 04000000 04000000 4b656c62"
                            "00000000 08000000 08000000 3f535441 54205e0d 00000000 00000000"));
    // ClientConnect and ClientDisconnect are the same without the text.
    EXPECT_EQ(EncodeStationCall(ClientConnect, Kelb()),
              std::vector<uint8_t>(stub.begin(), stub.begin() + 36));
    // A text set in the struct is left out for ClientDisconnect.
    EXPECT_EQ(EncodeStationCall(ClientDisconnect, Kelb("ignored")), EncodeStationCall(ClientConnect, Kelb()));

    StationCall back;
    ASSERT_TRUE(DecodeStationCall(ClientSend, stub.data(), stub.size(), back));
    EXPECT_EQ(back.clientAddress, (std::array<int32_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(back.clientValue, 1000);
    EXPECT_EQ(back.name, "Kelb");
    EXPECT_EQ(back.text, framed);
}

TEST(RemoteCalls, OddNameIsPaddedBeforeTheTextLengthWhateverThePadding)
{
    StationCall call = Kelb("OK\r");
    call.name = "Kel";
    std::vector<uint8_t> stub = EncodeStationCall(ClientSend, call);
    // The name takes 2 x 3 bytes and ends at 34, so two padding bytes bring the text length to a
    // multiple of 4, at 36. With two counts of 4 bytes and 2 x 3 bytes of text, the stub has 50
    // bytes.
    ASSERT_EQ(stub.size(), 36u + 2 * 3 + 2 + 2 * 3);
    EXPECT_EQ(std::vector<uint8_t>(stub.begin() + 28, stub.begin() + 40),
              FromHex("4b656c00 0000 0000 03000000"));
    // Other peers fill alignment padding with anything.
    stub[34] = 0xAB;
    // Offsets 34 and 35 are the padding, so changing them must not alter the name or the text.
    stub[35] = 0xCE;
    StationCall back;
    ASSERT_TRUE(DecodeStationCall(ClientSend, stub.data(), stub.size(), back));
    EXPECT_EQ(back.name, "Kel");
    EXPECT_EQ(back.text, "OK\r");
}

TEST(RemoteCalls, DeliverTextPacking)
{
    EXPECT_EQ(EncodeDeliverText("OK\r"), FromHex("03000000 03000000 4f4b0d00 0000"));
    EXPECT_EQ(EncodeDeliverText(""), FromHex("00000000 00000000"));

    // A length of n announces 2 x n bytes, and the text ends at the first zero or at that limit.
    // Length 1 over 41424344 therefore gives "AB".
    const struct
    {
        const char* name;
        const char* hex;
        const char* text;
    } cases[] = {
        {"text, zero, filler", "03000000 03000000 4f4b0d00 0000", "OK\r"},
        {"empty text is a step without data", "00000000 00000000", ""},
        {"bytes after the arguments are ignored", "01000000 01000000 4100 ffff ffff", "A"},
        {"no zero: never more than 2 x length", "01000000 01000000 4142 4344", "AB"},
        {"bytes after the first zero are dropped", "02000000 02000000 41004243", "A"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> stub = FromHex(c.hex);
        // The old content shows that decoding replaces the string, even when the delivered text is
        // empty.
        std::string text = "stale";
        ASSERT_TRUE(DecodeDeliverText(stub.data(), stub.size(), text)) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(RemoteCalls, StubsThatLieAreRefused)
{
    // The largest length is 2147483647, and its double does not fit a signed 32-bit number, so the
    // size check must hold without wrapping round.
    const struct
    {
        const char* name;
        const char* hex;
    } cases[] = {
        {"max_count differs from the length", "03000000 04000000 4f4b0d00 00000000"},
        {"negative length", "ffffffff ffffffff"},
        {"length beyond the stub", "ff7f0000 ff7f0000 4f4b"},
        {"largest length, tiny stub", "ffffff7f ffffff7f 41"},
        {"length cut off", "0300"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> stub = FromHex(c.hex);
        std::string text;
        EXPECT_FALSE(DecodeDeliverText(stub.data(), stub.size(), text)) << c.name;
    }
    std::vector<uint8_t> send = EncodeStationCall(ClientSend, Kelb("?STAT\r"));
    StationCall call;
    // The missing byte is only filler behind the terminating zero, yet the full 2 x 6 bytes are
    // required.
    EXPECT_FALSE(DecodeStationCall(ClientSend, send.data(), send.size() - 1, call)) << "text cut short";
    EXPECT_TRUE(DecodeStationCall(ClientConnect, send.data(), 36, call)) << "ClientConnect needs no text";
    // Offset 24 is the low byte of max_count, which now says 5 against a length of 4.
    send[24] = 5; // the name's max_count
    EXPECT_FALSE(DecodeStationCall(ClientConnect, send.data(), send.size(), call));
    // A null pointer with size 0 must be refused before anything is read.
    EXPECT_FALSE(DecodeStationCall(ClientConnect, nullptr, 0, call));
}
