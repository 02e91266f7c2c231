// The remote station's calls as clients make them: ClientConnect, ClientDisconnect and ClientSend
// (and an operation it does not serve) over real loopback connections to a station of its own with the
// simulated laser. The input's first byte picks the station's policy (bit 0: take-over allowed, bit 1:
// calls only from 127.0.0.1); then records: an operation byte (bits 0-1: the operation, bit 2: from
// 127.0.0.2, bit 3: the stub's bytes as they come, else the arguments formed from them), a length
// byte and that many bytes. Only the connected client's texts reach the laser, cut to the client's
// buffer; a caller outside the allowed addresses is never served; and every line the station logs is
// printable, whatever names and texts the callers sent.
#include "FuzzSupport.h"

#include "Station.h"
#include "remote/RpcClient.h"
#include "remote/RpcPdu.h"
#include "remote/RpcSocket.h"
#include "support/FreePort.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace varno::rpc;

// Calls beyond these make an input slow without reaching further.
constexpr int MaxCalls = 32;

StationCall FormedCall(std::string_view body)
{
    StationCall call;
    for (size_t i = 0; i < call.clientAddress.size() && i < body.size(); ++i)
        call.clientAddress[i] = static_cast<unsigned char>(body[i]);
    if (body.size() > 4)
        call.clientValue = static_cast<signed char>(body[4]);
    if (body.size() > 5) {
        const size_t nameLength = static_cast<unsigned char>(body[5]) % 8;
        const std::string_view rest = body.substr(6);
        call.name = std::string(rest.substr(0, nameLength));
        if (rest.size() > nameLength)
            call.text = std::string(rest.substr(nameLength));
    }
    return call;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::mutex logMutex;
    std::vector<std::string> logged;
    CStation::Options options;
    options.port = 0;
    options.listenAddress = "127.0.0.1";
    // Nobody answers there: deliveries fail at once, as to a client that has gone.
    options.callbackPort = FreeTcpPort();
    options.allowTakeover = (data[0] & 1) != 0;
    const bool onlyFirst = (data[0] & 2) != 0;
    if (onlyFirst)
        options.allow = {"127.0.0.1"};
    // The simulated laser's pseudo-terminal may get the number of one whose lock another program on
    // this machine still holds: the station then refuses it, rightly, and a new one is taken.
    std::unique_ptr<CStation> started;
    for (int attempt = 0; attempt < 20 && started == nullptr; ++attempt) {
        auto station = std::make_unique<CStation>();
        station->log = [&](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logged.push_back(line);
        };
        station->callTimeoutMs = 200;
        if (station->Start(options))
            started = std::move(station);
        else if (station->lastError.find("in use by another program") == std::string::npos || attempt == 19)
            varno::fuzz::Fail(("the station does not start: " + station->lastError).c_str(), __FILE__,
                              __LINE__);
    }
    CStation& station = *started;

    uint32_t loopback = 0, stranger = 0;
    ParseIpv4("127.0.0.1", loopback);
    ParseIpv4("127.0.0.2", stranger);
    bool connected[2] = {false, false};
    long long sentToLaser = 0;
    size_t position = 1;
    for (int calls = 0; calls < MaxCalls && position + 2 <= size; ++calls) {
        const uint8_t operation = data[position];
        const size_t length = std::min<size_t>(data[position + 1], size - position - 2);
        const std::string_view body = varno::fuzz::AsText(data + position + 2, length);
        position += 2 + length;

        const auto opnum = static_cast<uint16_t>(operation & 3);
        const int from = (operation & 4) != 0 ? 1 : 0;
        const StationCall formed = FormedCall(body);
        const std::vector<uint8_t> stub = (operation & 8) != 0
                                              ? std::vector<uint8_t>(body.begin(), body.end())
                                              : EncodeStationCall(opnum, formed);
        CRpcClient client(StationInterface);
        client.timeoutMs = 2000;
        client.sourceAddress = from == 0 ? loopback : stranger;
        const bool served = client.Call(loopback, station.Port(), opnum, stub);
        if (served && from == 1)
            FUZZ_CHECK(!onlyFirst);
        if (served && opnum == ClientConnect)
            connected[from] = true;
        if (served && opnum == ClientSend) {
            // Texts only from a caller that connected; nothing reaches the laser from anyone else.
            FUZZ_CHECK(connected[from]);
            StationCall decoded;
            FUZZ_CHECK(DecodeStationCall(opnum, stub.data(), stub.size(), decoded));
            sentToLaser += static_cast<long long>(std::min(decoded.text.size(), CStation::MaxTextLength));
        }
        if (!served)
            FUZZ_CHECK(!client.lastError.empty());
    }
    station.Stop();
    FUZZ_CHECK(station.bytesToLaser == sentToLaser);
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& line : logged)
        for (const char c : line)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    return 0;
}
