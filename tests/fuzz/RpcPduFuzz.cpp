// The DCE/RPC codec on whatever a peer sends: PDUs read one after another from a byte stream as a
// connection buffers them, each read PDU written again and read back (the codec's own output must
// read as what it wrote), request stubs read as the station's calls and the callback's DeliverText,
// and stubs cut into fragments and put together again.
#include "FuzzSupport.h"

#include "remote/RemoteCalls.h"
#include "remote/RpcPdu.h"
#include "remote/RpcSocket.h"

#include <string>
#include <vector>

namespace {

using namespace varno::rpc;

std::vector<uint8_t> ReadBack(const std::vector<uint8_t>& bytes, Pdu& pdu)
{
    size_t length = 0;
    FUZZ_CHECK(DecodePdu(bytes.data(), bytes.size(), pdu, length) == DecodeStatus::Complete);
    FUZZ_CHECK(length == bytes.size());
    return EncodePdu(pdu);
}

void CheckStubCalls(const std::vector<uint8_t>& stub)
{
    for (const uint16_t opnum : {ClientConnect, ClientDisconnect, ClientSend}) {
        StationCall call;
        if (!DecodeStationCall(opnum, stub.data(), stub.size(), call))
            continue;
        // Texts end at their first zero and never reach past the stub.
        FUZZ_CHECK(call.name.size() + call.text.size() <= stub.size());
        FUZZ_CHECK(call.name.find('\0') == std::string::npos && call.text.find('\0') == std::string::npos);
        StationCall again;
        const std::vector<uint8_t> encoded = EncodeStationCall(opnum, call);
        FUZZ_CHECK(DecodeStationCall(opnum, encoded.data(), encoded.size(), again));
        FUZZ_CHECK(again.clientAddress == call.clientAddress && again.clientValue == call.clientValue &&
                   again.name == call.name && again.text == call.text);
    }
    std::string text;
    if (DecodeDeliverText(stub.data(), stub.size(), text)) {
        FUZZ_CHECK(text.size() <= stub.size() && text.find('\0') == std::string::npos);
        const std::vector<uint8_t> encoded = EncodeDeliverText(text);
        std::string again;
        FUZZ_CHECK(DecodeDeliverText(encoded.data(), encoded.size(), again) && again == text);
    }
}

// Fragments of at most maxFragment bytes that put together give the stub again.
void CheckFragments(const Pdu& pdu, size_t maxFragment)
{
    Pdu header = pdu;
    header.flags &= static_cast<uint8_t>(~(FirstFragment | LastFragment));
    const std::vector<std::vector<uint8_t>> fragments = EncodeFragments(header, pdu.stub, maxFragment);
    FUZZ_CHECK(!fragments.empty());
    std::vector<uint8_t> stub;
    for (size_t i = 0; i < fragments.size(); ++i) {
        Pdu fragment;
        size_t length = 0;
        FUZZ_CHECK(DecodePdu(fragments[i].data(), fragments[i].size(), fragment, length) ==
                   DecodeStatus::Complete);
        FUZZ_CHECK(((fragment.flags & FirstFragment) != 0) == (i == 0));
        FUZZ_CHECK(((fragment.flags & LastFragment) != 0) == (i + 1 == fragments.size()));
        FUZZ_CHECK(fragment.allocHint == pdu.stub.size() - stub.size());
        // A fragment is as large as the peer takes, or as small as eight stub bytes allow.
        FUZZ_CHECK(fragments[i].size() <= std::max<size_t>(maxFragment, RequestHeaderSize + 16 + 8));
        stub.insert(stub.end(), fragment.stub.begin(), fragment.stub.end());
    }
    FUZZ_CHECK(stub == pdu.stub);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t offset = 0;
    while (offset < size) {
        Pdu pdu;
        size_t length = 0;
        const DecodeStatus status = DecodePdu(data + offset, size - offset, pdu, length);
        if (status == DecodeStatus::Invalid)
            break;
        FUZZ_CHECK(length >= HeaderSize);
        if (status == DecodeStatus::Incomplete) {
            // What is missing is named, and it is more than what is there.
            FUZZ_CHECK(length > size - offset);
            break;
        }
        FUZZ_CHECK(length <= size - offset && length == pdu.fragLength);
        offset += length;

        const std::vector<uint8_t> encoded = EncodePdu(pdu);
        if (!encoded.empty()) {
            Pdu again;
            FUZZ_CHECK(ReadBack(encoded, again) == encoded);
        }
        if (pdu.type == PduType::Request || pdu.type == PduType::Response) {
            CheckStubCalls(pdu.stub);
            CheckFragments(pdu, pdu.callId % (MaxFragment + 1));
        }
    }
    // Addresses typed into the remote station dialog.
    const std::string text(varno::fuzz::AsText(data, std::min<size_t>(size, 64)));
    uint32_t address = 0;
    if (ParseIpv4(text, address)) {
        uint32_t again = 0;
        FUZZ_CHECK(ParseIpv4(Ipv4Text(address), again) && again == address);
    }
    return 0;
}
