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
#include <optional>

using namespace varno::rpc;

namespace {

// Puts the station between two ends the test controls: calls go in through a client or a raw peer,
// and the laser's text comes back through a callback server that records it. The tests judge the
// station by its answers, its log, its byte counters and what was delivered.
class StationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The callback server comes first, because the station has to be told its port.
        ASSERT_TRUE(callback.Listen(0));
        ASSERT_TRUE(callback.Start());
        // Set before the station starts, so that no early line is lost.
        station.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            log += line + "\n";
        };
        ASSERT_TRUE(station.Start({0, callback.Port(), CStation::SimulatorLaser})) << station.lastError;
    }

    // Restarted with other options, still calling back the recording server.
    void Restart(CStation::Options options)
    {
        // Port 0 again, so each restart may listen on another port; callers ask station.Port()
        // anew. The options are a copy, and the caller's own stay unchanged.
        options.port = 0;
        options.callbackPort = callback.Port();
        ASSERT_TRUE(station.Start(options)) << station.lastError;
    }

    // The call made from a local address of the test's choice (127.0.0.77 plays a stranger); the answer.
    std::optional<Pdu> CallFrom(const char* source, uint16_t opnum, const StationCall& call)
    {
        // The address inside the call is what the caller claims, and source is where it really
        // connects from. Keeping them apart lets a test send a perfect copy of the client's call
        // from elsewhere. Each step runs only if the one before it worked, and the bind's answer
        // is read and dropped so that the next PDU is the call's.
        CRawPeer peer;
        if (!peer.Connect(station.Port(), source) ||
            !peer.Send(testpdu::Bind({{0, StationInterface, {Ndr20}}})) || !peer.Receive() ||
            !peer.Send(testpdu::Request(2, 0, opnum, EncodeStationCall(opnum, call))))
            return std::nullopt;
        return peer.Receive();
    }

    bool Call(uint16_t opnum, const StationCall& call)
    {
        // A new client object for each call, so nothing it holds carries over to the next. The
        // fault is copied to the fixture before the object goes.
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

    // Guards the delivered text and the log, which the callback handler and the station's log
    // function write while the test reads them. The station is declared after the callback server,
    // so it is destroyed before the server it calls.
    std::mutex mutex;
    std::string delivered;
    std::string log;
    uint32_t lastFault = 0;
    CRpcServer callback{CallbackInterface, CallbackOperations,
                        [this](const CRpcServer::Call& call, std::vector<uint8_t>&) {
                            std::string text;
                            // Text is appended, because one answer of the laser may arrive in
                            // several calls. The success value is 0u and not 0, since both returns
                            // must have the same type for the lambda's return type to be deduced.
                            if (!DecodeDeliverText(call.stub.data(), call.stub.size(), text))
                                return StatusBadStubData;
                            std::lock_guard<std::mutex> lock(mutex);
                            delivered += text;
                            return 0u;
                        }};
    CStation station;
    // The client most tests connect with, its text left empty. Tests copy it and change the one
    // field that matters.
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
    // The laser answers after the send has returned, so the text is waited for. A carriage return
    // at the end means the line is complete. The search comes first, so back() is not called on an
    // empty string.
    ASSERT_TRUE(WaitUntil(
        [&] { return Delivered().find("?VER") != std::string::npos && Delivered().back() == '\r'; }));
    EXPECT_NE(Delivered().find("ACK"), std::string::npos);
    // "?VER" and its carriage return.
    EXPECT_EQ(station.bytesToLaser, 5);

    ASSERT_TRUE(Call(ClientDisconnect, client));
    EXPECT_FALSE(station.HasClient());
    // The log names both the address the client claims and the one it called from.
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
    // One field that differs is enough to make it another client.
    other.clientValue = 7;
    EXPECT_FALSE(Call(ClientSend, other));
    EXPECT_EQ(station.bytesToLaser, 0);
    EXPECT_NE(Log().find("refused: that client is not connected"), std::string::npos);

    StationCall unreachable = client;
    // 300 doesn't fit in a byte of an IPv4 address. The connect is refused at once, since the
    // station would have nowhere to send the laser's text.
    unreachable.clientAddress = {300, 0, 0, 1};
    EXPECT_FALSE(Call(ClientConnect, unreachable)) << "no address to call back";
    EXPECT_NE(Log().find("the client address is no IPv4 address"), std::string::npos);
}

TEST_F(StationTest, CallsFromAnotherAddressThanTheConnectAreRefused)
{
    ASSERT_TRUE(Call(ClientConnect, client));
    // Same name, numbers and value as the client, and a command with its checksum: only the address
    // it comes from tells the stranger.
    StationCall run = client;
    run.text = "!RUN 100 ^\r";
    for (uint16_t opnum : {ClientSend, ClientDisconnect}) {
        SCOPED_TRACE(opnum);
        const auto answer = CallFrom("127.0.0.77", opnum, run);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, PduType::Fault);
        EXPECT_EQ(answer->status, StatusAccessDenied);
    }
    EXPECT_EQ(station.bytesToLaser, 0) << "nothing reached the laser";
    // Also shows that the stranger's disconnect did not drop the real client.
    EXPECT_TRUE(station.HasClient());
    EXPECT_NE(Log().find("ClientSend 'Kelb' 127.0.0.1 (1000) from 127.0.0.77 refused: the client connected "
                         "from 127.0.0.1"),
              std::string::npos);
    EXPECT_NE(Log().find("ClientDisconnect 'Kelb' 127.0.0.1 (1000) from 127.0.0.77 refused: not the "
                         "connected client"),
              std::string::npos);
    StationCall stat = client;
    stat.text = "?STAT\r";
    EXPECT_TRUE(Call(ClientSend, stat)) << "the client itself goes on";
}

TEST_F(StationTest, SecondClientWaitsUntilTheFirstIsSilentOrTakeOverIsAllowed)
{
    // Claims the address it really calls from, so it is refused for being second and not for a
    // false address.
    const StationCall stranger{{127, 0, 0, 77}, 1000, "Kelb", {}};
    // With a silence of 60000 ms the first client still counts as present; with 0 it counts as
    // silent at once, hence "silent for 0 s". In the third case the permission alone decides,
    // though the client was heard from just now.
    const struct
    {
        const char* name;
        bool allowTakeover;
        int clientSilenceMs;
        bool takesOver;
        // Restart keeps the collected log, so the text of each case must be one that no earlier
        // case has written.
        const char* logged;
    } cases[] = {
        {"refused while the client is heard from", false, 60000, false,
         "ClientConnect 'Kelb' 127.0.0.77 (1000) from 127.0.0.77 refused: 'Kelb' 127.0.0.1 (1000) from "
         "127.0.0.1 is connected"},
        {"taken over from a silent client", false, 0, true,
         "ClientConnect 'Kelb' 127.0.0.77 (1000) from 127.0.0.77 takes over from 'Kelb' 127.0.0.1 (1000) "
         "from "
         "127.0.0.1, silent for 0 s"},
        {"taken over when allowed", true, 60000, true,
         "takes over from 'Kelb' 127.0.0.1 (1000) from 127.0.0.1 "
         "(take-over allowed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStation::Options options;
        options.allowTakeover = c.allowTakeover;
        options.clientSilenceMs = c.clientSilenceMs;
        Restart(options);
        ASSERT_TRUE(Call(ClientConnect, client));
        ASSERT_TRUE(Call(ClientConnect, client)) << "the connected client may connect again";
        const auto answer = CallFrom("127.0.0.77", ClientConnect, stranger);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, c.takesOver ? PduType::Response : PduType::Fault);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        StationCall stat = client;
        stat.text = "?STAT\r";
        // After a take-over the first client is no longer the connected one, and its next send is
        // refused.
        EXPECT_EQ(Call(ClientSend, stat), !c.takesOver) << "the first client's calls";
    }
    EXPECT_NE(Log().find("ClientConnect 'Kelb' 127.0.0.1 (1000) from 127.0.0.1 again"), std::string::npos);
}

TEST_F(StationTest, LongTextIsCutAndNameShownEscaped)
{
    StationCall named = client;
    // Nine characters, among them an escape and a line feed, and 120000 more make 120009. The cut
    // at 518 counts characters before escaping, so 518 - 9 = 509 of the x remain in the log.
    named.name = std::string("Ke\x1b[2Jlb\n") + std::string(120000, 'x');
    ASSERT_TRUE(Call(ClientConnect, named));
    // The name is cut here as it was at the connect. If the stored short name were compared with
    // the full one, this client could never disconnect.
    ASSERT_TRUE(Call(ClientDisconnect, named)) << "the cut name still names the client";
    ASSERT_TRUE(Call(ClientConnect, client));
    StationCall send = client;
    send.text = std::string(100000, 'A');
    ASSERT_TRUE(Call(ClientSend, send));
    // Only the 514 characters that were kept go to the laser.
    EXPECT_EQ(station.bytesToLaser, static_cast<long long>(CStation::MaxTextLength));
    const std::string log = Log();
    EXPECT_NE(log.find("Client name of 120009 characters cut to 518: 'Ke\\x1B[2Jlb\\x0A" +
                       std::string(509, 'x') + "' 127.0.0.1"),
              std::string::npos);
    EXPECT_NE(log.find("text of 100000 characters cut to 514"), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "no control character reaches the log";
    // A run of 519 would mean that a name longer than the limit had been written uncut.
    EXPECT_EQ(log.find(std::string(519, 'x')), std::string::npos);
}

TEST_F(StationTest, LaserThatTakesNothingNeverHoldsACall)
{
    // A laser line that is never read: writes wait for it on the station's writer, not in the calls.
    CPtyPair laser;
    ASSERT_TRUE(laser.IsValid());
    CStation::Options options;
    options.laser = laser.SlavePath();
    Restart(options);
    ASSERT_TRUE(Call(ClientConnect, client));
    StationCall send = client;
    // Exactly the longest text allowed, with its carriage return, so nothing is cut.
    send.text = std::string(CStation::MaxTextLength - 1, 'A') + "\r";
    int made = 0;
    int busy = 0;
    // 200 more than the queue holds, so that some are refused even after the line's own buffer has
    // taken a few.
    for (size_t i = 0; i < CStation::MaxQueuedTexts + 200; ++i) {
        if (Call(ClientSend, send))
            ++made;
        else if (lastFault == StatusServerTooBusy)
            ++busy;
    }
    // A lower bound only, because texts that already went into the line's buffer no longer take up
    // the queue.
    EXPECT_GE(made, static_cast<int>(CStation::MaxQueuedTexts));
    EXPECT_GT(busy, 0) << "the texts waiting for the laser are bounded";
    // A call that failed for some other reason is counted in neither number and would show here.
    EXPECT_EQ(made + busy, static_cast<int>(CStation::MaxQueuedTexts) + 200) << "every call answered";
    // A disconnect gets through even while the writer is stuck on the laser.
    EXPECT_TRUE(Call(ClientDisconnect, client));
}

TEST_F(StationTest, ListensOnlyOnTheAddressGiven)
{
    CStation::Options options;
    options.listenAddress = "127.0.0.2";
    Restart(options);
    CRawPeer peer;
    EXPECT_FALSE(peer.Connect(station.Port())) << "127.0.0.1 is not served";
    // Names are not looked up, not even this one; the address must be given in numbers.
    options.listenAddress = "localhost";
    // This goes to Start directly and not through Restart, which filled in these two only in its
    // own copy.
    options.port = 0;
    options.callbackPort = callback.Port();
    EXPECT_FALSE(station.Start(options));
    EXPECT_EQ(station.lastError, "cannot listen on 'localhost': not an IPv4 address");
}

TEST_F(StationTest, LaserBytesWithoutAClientAreDropped)
{
    // Connecting and leaving first gives the station an address to call back, which it must no
    // longer use afterwards.
    ASSERT_TRUE(Call(ClientConnect, client));
    ASSERT_TRUE(Call(ClientDisconnect, client));
    // A timer event is a line the laser sends unasked.
    station.Simulator()->Control([](CLaserSimulator& laser) {
        laser.remoteMode = true;
        laser.FireTimer(1);
    });
    // Waiting for idle as well makes sure no text is still on its way, so the checks that nothing
    // was delivered don't come too early.
    ASSERT_TRUE(WaitUntil([&] { return station.bytesDropped > 0 && station.IsIdle(); }));
    EXPECT_EQ(Delivered(), "");
    EXPECT_EQ(station.bytesDelivered, 0);
}
