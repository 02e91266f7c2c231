// Cost of one remote round trip on loopback, as the link's call thread pays it for every line the
// window sends (connect, bind, ClientSend, response, close), and as the station pays it for every
// delivery (DeliverText until the window thread has taken the text).
#include "remote/RemoteCalls.h"
#include "remote/RemoteLink.h"
#include "remote/RpcClient.h"
#include "remote/RpcServer.h"
#include "requests/NotifyTarget.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <thread>

using namespace varno::rpc;

namespace {

// The link makes its calls on a thread of its own: until it has made them all.
bool WaitIdle(const CRemoteLink& link)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!link.IsIdle()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Takes every delivery at once on a thread of its own, as the window thread would.
class CTakingWindow : public CNotifyTarget
{
public:
    void PostCommand(int) override { ++posted; }
    void SendCommand(int) override {}

    std::atomic<int> posted{0};
};

uint16_t FreePort()
{
    CRpcServer probe(CallbackInterface, CallbackOperations, nullptr);
    probe.Listen(0);
    return probe.Port();
}

void BM_ClientSendRoundTrip(benchmark::State& state)
{
    CRpcServer station(StationInterface, StationOperations,
                       [](const CRpcServer::Call& call, std::vector<uint8_t>&) {
                           benchmark::DoNotOptimize(call.stub.data());
                           return 0u;
                       });
    station.Listen(0);
    station.Start();
    CRemoteLink link(station.Port(), FreePort());
    if (!link.Start("Kelb", "127.0.0.1", 1000, "127.0.0.1") || !WaitIdle(link)) {
        state.SkipWithError("no station");
        return;
    }
    for (auto _ : state) {
        if (!link.Send("?STAT ^\r") || !WaitIdle(link) ||
            link.LastFailure().kind != CRemoteLink::FailureKind::None)
            state.SkipWithError("ClientSend not made");
    }
    link.Stop();
}
BENCHMARK(BM_ClientSendRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DeliverTextRoundTrip(benchmark::State& state)
{
    CRpcServer station(StationInterface, StationOperations,
                       [](const CRpcServer::Call&, std::vector<uint8_t>&) { return 0u; });
    station.Listen(0);
    station.Start();
    CTakingWindow window;
    CRemoteLink link(station.Port(), FreePort());
    link.mainWindow = &window;
    if (!link.Start("Kelb", "127.0.0.1", 1000, "127.0.0.1") || !WaitIdle(link) || !link.IsListening()) {
        state.SkipWithError("no callback server");
        return;
    }
    std::atomic<bool> done{false};
    std::thread taker([&] {
        std::string text;
        while (!done) {
            if (!link.TakeDelivery(text))
                std::this_thread::yield();
        }
    });
    CRpcClient station2program(CallbackInterface);
    const std::vector<uint8_t> stub =
        EncodeDeliverText("?STAT OF 0 22.0 22.0 22.0 0.00 0.0 K1 I1 E0 W0 ACK\r");
    for (auto _ : state) {
        if (!station2program.Call(htonl(INADDR_LOOPBACK), static_cast<uint16_t>(link.callbackPort),
                                  DeliverText, stub))
            state.SkipWithError("DeliverText not made");
    }
    done = true;
    taker.join();
    link.Stop();
}
BENCHMARK(BM_DeliverTextRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DecodeRequestPdu(benchmark::State& state)
{
    Pdu request;
    request.type = PduType::Request;
    request.opnum = ClientSend;
    request.stub = EncodeStationCall(ClientSend, {{127, 0, 0, 1}, 1000, "Kelb", "?STAT ^\r"});
    const std::vector<uint8_t> bytes = EncodePdu(request);
    Pdu pdu;
    size_t length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodePdu(bytes.data(), bytes.size(), pdu, length));
    }
}
BENCHMARK(BM_DecodeRequestPdu);

} // namespace
