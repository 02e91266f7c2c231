// The station stand-in with its simulated laser, called by a client and calling back a recording
// callback server, all over loopback.
#include "remote/RemoteCalls.h"
#include "remote/RpcClient.h"
#include "remote/RpcServer.h"

#include "RawPeer.h"
#include "SimulatedLaserPort.h"
#include "Station.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>

using namespace varno::rpc;

namespace {

class StationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(callback.Listen(0));
        ASSERT_TRUE(callback.Start());
        station.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            log += line + "\n";
        };
        ASSERT_TRUE(station.Start({0, callback.Port(), CStation::SimulatorLaser})) << station.lastError;
    }

    bool Call(uint16_t opnum, const StationCall& call)
    {
        CRpcClient client(StationInterface);
        const bool made =
            client.Call(htonl(INADDR_LOOPBACK), station.Port(), opnum, EncodeStationCall(opnum, call));
        lastFault = client.lastFault;
        return made;
    }

    std::string Delivered()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    }
    std::string Log()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

    std::mutex mutex;
    std::string delivered;
    std::string log;
    uint32_t lastFault = 0;
    CRpcServer callback{CallbackInterface, CallbackOperations,
                        [this](const CRpcServer::Call& call, std::vector<uint8_t>&) {
                            std::string text;
                            if (!DecodeDeliverText(call.stub.data(), call.stub.size(), text))
                                return StatusBadStubData;
                            std::lock_guard<std::mutex> lock(mutex);
                            delivered += text;
                            return 0u;
                        }};
    CStation station;
    const StationCall client{{127, 0, 0, 1}, 1000, "Kelb", {}};
};

} // namespace

TEST_F(StationTest, SentLinesReachTheLaserAndItsAnswersComeBack)
{
    ASSERT_TRUE(Call(ClientConnect, client));
    EXPECT_TRUE(station.HasClient());
    StationCall send = client;
    send.text = "?VER\r";
    ASSERT_TRUE(Call(ClientSend, send));
    ASSERT_TRUE(WaitUntil(
        [&] { return Delivered().find("?VER") != std::string::npos && Delivered().back() == '\r'; }));
    EXPECT_NE(Delivered().find("ACK"), std::string::npos);
    EXPECT_EQ(station.bytesToLaser, 5);

    ASSERT_TRUE(Call(ClientDisconnect, client));
    EXPECT_FALSE(station.HasClient());
    EXPECT_NE(Log().find("ClientConnect 'Kelb' 127.0.0.1 (1000) from 127.0.0.1"), std::string::npos);
}

TEST_F(StationTest, OnlyTheConnectedClientMaySend)
{
    StationCall send = client;
    send.text = "?VER\r";
    EXPECT_FALSE(Call(ClientSend, send)) << "nobody connected yet";
    EXPECT_EQ(lastFault, StatusAccessDenied);
    ASSERT_TRUE(Call(ClientConnect, client));
    StationCall other = send;
    other.clientValue = 7;
    EXPECT_FALSE(Call(ClientSend, other));
    EXPECT_EQ(station.bytesToLaser, 0);
    EXPECT_NE(Log().find("refused: that client is not connected"), std::string::npos);

    StationCall unreachable = client;
    unreachable.clientAddress = {300, 0, 0, 1};
    EXPECT_FALSE(Call(ClientConnect, unreachable)) << "no address to call back";
    EXPECT_NE(Log().find("the client address is no IPv4 address"), std::string::npos);
}

TEST_F(StationTest, LaserBytesWithoutAClientAreDropped)
{
    ASSERT_TRUE(Call(ClientConnect, client));
    ASSERT_TRUE(Call(ClientDisconnect, client));
    // A timer event is a line the laser sends unasked.
    station.Simulator()->Control([](CLaserSimulator& laser) {
        laser.remoteMode = true;
        laser.FireTimer(1);
    });
    ASSERT_TRUE(WaitUntil([&] { return station.bytesDropped > 0 && station.IsIdle(); }));
    EXPECT_EQ(Delivered(), "");
    EXPECT_EQ(station.bytesDelivered, 0);
}
