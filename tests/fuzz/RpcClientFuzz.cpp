// The program's RPC client as a station answers it: the fuzzer's bytes are everything the station
// says on the call's connection (bind acknowledgements or refusals, responses, faults, shutdowns,
// answers to another call, fragments announcing more than they hold), then it stops talking. The
// input's first byte picks the call: the operation (its value modulo 3) and, with bit 0x80, a name and
// text at the call buffers' limits, whose request needs two fragments. A made call must have had
// nothing but a response to it, a refused one must say so, and what the client sent must be a bind
// followed by the request's fragments, each within the size agreed, carrying exactly the stub.
#include "FuzzSupport.h"

#include "remote/RemoteCalls.h"
#include "remote/RemoteLink.h"
#include "remote/RpcClient.h"
#include "remote/RpcSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace varno::rpc;

std::vector<uint8_t> StubFor(uint16_t opnum, bool atTheLimits)
{
    StationCall call{{127, 0, 0, 1}, 1000, "Kelb", "?STAT ^\r"};
    if (atTheLimits) {
        call.name.assign(CRemoteLink::MaxNameLength, 'N');
        call.text.assign(CRemoteLink::MaxTextLength, 'T');
    }
    return EncodeStationCall(opnum, call);
}

// The PDUs the client wrote, as the station would read them.
std::vector<Pdu> Sent(int fd)
{
    CRpcSocket reader(fd);
    std::vector<Pdu> pdus;
    while (reader.ReadAvailable() && reader.HasPartialPdu()) {
        Pdu pdu;
        while (reader.TakePdu(pdu) == DecodeStatus::Complete)
            pdus.push_back(pdu);
    }
    FUZZ_CHECK(!reader.HasPartialPdu());
    return pdus;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto opnum = static_cast<uint16_t>(data[0] % 3);
    const std::vector<uint8_t> stub = StubFor(opnum, (data[0] & 0x80) != 0);

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        varno::fuzz::Fail("no socket pair", __FILE__, __LINE__);
    const int station = ends[1];
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    ::fcntl(station, F_SETFL, O_NONBLOCK);
    // All the station will ever say is there before the call starts; what does not fit is cut off.
    size_t written = 0;
    while (written + 1 < size) {
        const ssize_t count = ::send(station, data + 1 + written, size - 1 - written, MSG_NOSIGNAL);
        if (count <= 0)
            break;
        written += static_cast<size_t>(count);
    }
    ::shutdown(station, SHUT_WR);

    CRpcSocket connection(ends[0]);
    CRpcClient client(StationInterface);
    std::vector<uint8_t> response;
    const bool made = client.Exchange(connection, CRpcSocket::Clock::now() + std::chrono::seconds(5), opnum,
                                      stub, &response);
    connection.Close();

    FUZZ_CHECK(made == client.lastError.empty());
    FUZZ_CHECK(!made || (!client.refused && client.lastFault == 0));
    FUZZ_CHECK(client.lastFault == 0 || client.refused);
    FUZZ_CHECK(response.size() <= CRpcClient::MaxResponseStub);
    FUZZ_CHECK(made || response.empty());

    const std::vector<Pdu> sent = Sent(station);
    FUZZ_CHECK(!sent.empty() && sent[0].type == PduType::Bind && sent[0].callId == 1);
    FUZZ_CHECK(sent[0].contexts.size() == 1 && sent[0].contexts[0].abstractSyntax == StationInterface);
    std::vector<uint8_t> carried;
    for (size_t i = 1; i < sent.size(); ++i) {
        const Pdu& fragment = sent[i];
        FUZZ_CHECK(fragment.type == PduType::Request && fragment.callId == 2 && fragment.opnum == opnum);
        FUZZ_CHECK(fragment.fragLength <= MaxFragment);
        FUZZ_CHECK(((fragment.flags & FirstFragment) != 0) == (i == 1));
        FUZZ_CHECK(((fragment.flags & LastFragment) != 0) == (i + 1 == sent.size()));
        carried.insert(carried.end(), fragment.stub.begin(), fragment.stub.end());
    }
    // Sent in full before any answer is read; nothing when the bind failed.
    FUZZ_CHECK(sent.size() == 1 || carried == stub);
    FUZZ_CHECK(!made || carried == stub);
    return 0;
}
