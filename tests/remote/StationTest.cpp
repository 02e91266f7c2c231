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
#include <sstream>

using namespace varno::rpc;
using namespace std::chrono_literals;

namespace {

// Runs a station with a simulated laser, or a pseudo-terminal in its place, against real RPC
// traffic over loopback. It checks who may connect, send and be called back. A test sends requests
// with Call or CallFrom; what the laser answers comes back through the station as requests to the
// callback server, whose handler appends the text to a string. The station's log lines are
// collected the same way, so tests judge the outcome by the call's answer, the station's counters,
// the delivered text and the log. Text and log grow across restarts within a test, and both are
// read as copies taken under one mutex.
class StationTest : public ::testing::Test
{
protected:
    // The order matters: the callback server must be listening before its port can be read, and
    // the log must be hooked up before the station starts. A fatal failure here makes gtest skip
    // the test body.
    void SetUp() override
    {
        // On 127.0.0.1 alone: a client at any other loopback address has no callback server.
        ASSERT_TRUE(callback.Listen(0, htonl(INADDR_LOOPBACK)));
        ASSERT_TRUE(callback.Start());
        station.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            log += line + "\n";
        };
        // Port 0 lets the system pick a free port, so the tests ask station.Port() for the real
        // one.
        ASSERT_TRUE(station.Start({0, callback.Port(), CStation::SimulatorLaser})) << station.lastError;
    }

    // Restarted with other options, still calling back the recording server.
    void Restart(CStation::Options options)
    {
        // The caller's port and callback port are overwritten, because both servers sit on ports
        // chosen at run time. Tests that expect Start to fail call it directly and fill these in
        // themselves, as this method asserts success.
        options.port = 0;
        options.callbackPort = callback.Port();
        // A failed assertion leaves this method but not the calling test, which then runs on and
        // is reported as failed.
        ASSERT_TRUE(station.Start(options)) << station.lastError;
    }

    // The call made from a local address of the test's choice (127.0.0.77 plays a stranger); the answer.
    std::optional<Pdu> CallFrom(const char* source, uint16_t opnum, const StationCall& call)
    {
        // The peer speaks the protocol by hand so the connection can be bound to a chosen source
        // address. It sends a bind, waits for the reply, then sends the request on the same
        // connection. An empty result means the connection failed or closed before an answer came;
        // a refusal by the station is an answer of type Fault.
        CRawPeer peer;
        if (!peer.Connect(station.Port(), source) ||
            !peer.Send(testpdu::Bind({{0, StationInterface, {Ndr20}}})) || !peer.Receive() ||
            !peer.Send(testpdu::Request(2, 0, opnum, EncodeStationCall(opnum, call))))
            return std::nullopt;
        return peer.Receive();
    }

    // Makes one call through a new client and keeps its fault code. The next Call overwrites
    // lastFault, so it must be checked straight after the call it belongs to.
    bool Call(uint16_t opnum, const StationCall& call, const char* to = "127.0.0.1")
    {
        CRpcClient client(StationInterface);
        uint32_t address = 0;
        ParseIpv4(to, address);
        const bool made = client.Call(address, station.Port(), opnum, EncodeStationCall(opnum, call));
        lastFault = client.lastFault;
        return made;
    }

    // The count of the refusals the log reports, whether one by one or summed up.
    int RefusalsLogged(const std::string& part)
    {
        // Adds up single refusals and summaries. A line holding the text counts 1, unless it is a
        // summary, which must begin with its number for std::stoi to read. One single line and a
        // summary starting with 199 give 1 + 199 = 200.
        int total = 0;
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);) {
            if (line.find(part) == std::string::npos)
                continue;
            total += line.find(" refused in the last second") != std::string::npos ? std::stoi(line) : 1;
        }
        return total;
    }

    // Returns a copy, so the caller can search it while the callback server goes on appending. The
    // mutex is not recursive: calling this, DeliveredFrom or Log with it held would deadlock.
    std::string Delivered()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    }
    std::string DeliveredFrom()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return deliveredFrom;
    }
    std::string Log()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

    // Guards delivered, deliveredFrom and log. It and the strings are declared before the callback
    // server and the station, so they are destroyed after them and stay valid for handlers still
    // running during teardown.
    std::mutex mutex;
    std::string delivered;
    std::string deliveredFrom;
    std::string log;
    uint32_t lastFault = 0;
    // Undecodable text is answered with StatusBadStubData and leaves nothing recorded. The success
    // value is written 0u because both returns of the lambda must have the same type.
    CRpcServer callback{CallbackInterface, CallbackOperations,
                        [this](const CRpcServer::Call& call, std::vector<uint8_t>&) {
                            std::string text;
                            if (!DecodeDeliverText(call.stub.data(), call.stub.size(), text))
                                return StatusBadStubData;
                            std::lock_guard<std::mutex> lock(mutex);
                            // Text is appended because an answer may arrive in several callbacks,
                            // while deliveredFrom keeps just the latest sender. Both change under
                            // one lock, so a test that sees the text also sees where it came from.
                            delivered += text;
                            deliveredFrom = Ipv4Text(call.peerAddress);
                            return 0u;
                        }};
    CStation station;
    // The identity most tests connect with: address, value, name and an empty text. It is const,
    // so tests copy it and change one field to get a near match.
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
    // The search comes first so that back() is not called on an empty string. Waiting for the
    // closing carriage return makes sure the answer is complete before it is checked.
    ASSERT_TRUE(WaitUntil(
        [&] { return Delivered().find("?VER") != std::string::npos && Delivered().back() == '\r'; }));
    EXPECT_NE(Delivered().find("ACK"), std::string::npos);
    // Four characters and the carriage return make 5 bytes.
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
    // Name and address still match the client; 7 instead of 1000 is enough to make it someone
    // else.
    other.clientValue = 7;
    EXPECT_FALSE(Call(ClientSend, other));
    EXPECT_EQ(station.bytesToLaser, 0);
    EXPECT_NE(Log().find("refused: that client is not connected"), std::string::npos);

    StationCall unreachable = client;
    // 300 does not fit in one byte of an IPv4 address, so there is nothing to call back.
    unreachable.clientAddress = {300, 0, 0, 1};
    EXPECT_FALSE(Call(ClientConnect, unreachable)) << "no address to call back";
    // The last refusal from the address within a second, in the summary a second later.
    EXPECT_TRUE(WaitUntil(
        [&] { return Log().find("the client address is no IPv4 address") != std::string::npos; }, 3s))
        << Log();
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
    // The stranger's disconnect must be refused without side effects, so the client is still
    // there.
    EXPECT_TRUE(station.HasClient());
    EXPECT_NE(Log().find("ClientSend 'Kelb' 127.0.0.1 (1000) from 127.0.0.77 refused: the client connected "
                         "from 127.0.0.1"),
              std::string::npos);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Log().find(
                       "ClientDisconnect 'Kelb' 127.0.0.1 (1000) from 127.0.0.77 refused: not the connected "
                       "client") != std::string::npos;
        },
        3s))
        << Log();
    StationCall stat = client;
    stat.text = "?STAT\r";
    EXPECT_TRUE(Call(ClientSend, stat)) << "the client itself goes on";
}

// Thirty seconds without a call counted as gone: a stranger took the laser from an operator who was
// reading the terminal, and sent it "!STANDBY".
TEST_F(StationTest, QuietClientKeepsTheLaserWhileItsCallbackAnswers)
{
    // It names its own address as the callback address, so the rule on callback addresses cannot
    // be what refuses it.
    const StationCall stranger{{127, 0, 0, 77}, 1000, "Kelb", {}};
    const struct
    {
        const char* name;
        const char* from; // the connected client's address; nothing answers at 127.0.0.9
        bool allowTakeover;
        int aliveMs; // 0: every connected client has been quiet long enough to be asked
        bool takesOver;
        const char* logged;
    } cases[] = {
        {"refused while the client is heard from", "127.0.0.1", false, 60000, false,
         "ClientConnect 'Kelb' 127.0.0.77 (1000) from 127.0.0.77 refused: 'Kelb' 127.0.0.1 (1000) from "
         "127.0.0.1 is connected (heard from 0 s ago"},
        {"refused while a quiet client's callback answers", "127.0.0.1", false, 0, false,
         "ClientConnect 'Kelb' 127.0.0.77 (1000) from 127.0.0.77 refused: 'Kelb' 127.0.0.1 (1000) from "
         "127.0.0.1 is connected (its callback answers"},
        {"taken over from a client whose callback cannot be reached", "127.0.0.9", false, 0, true,
         "ClientConnect 'Kelb' 127.0.0.77 (1000) from 127.0.0.77 takes over from 'Kelb' 127.0.0.9 (1000) "
         "from "
         "127.0.0.9: its callback at 127.0.0.9:"},
        {"taken over when allowed", "127.0.0.1", true, 60000, true,
         "takes over from 'Kelb' 127.0.0.1 (1000) from 127.0.0.1 (take-over allowed)"},
    };
    // The log is kept across the restarts, so each expected text has to differ from what earlier
    // cases wrote. The first two differ just in their ending: heard from, or its callback answers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStation::Options options;
        options.allowTakeover = c.allowTakeover;
        options.aliveMs = c.aliveMs;
        Restart(options);
        StationCall first = client;
        // The address in the call has to match the one it is sent from, or the connect would be
        // refused for its callback address. Comparing with a std::string compares the text, not
        // the pointers.
        first.clientAddress = {127, 0, 0, c.from == std::string("127.0.0.9") ? 9 : 1};
        ASSERT_TRUE(CallFrom(c.from, ClientConnect, first));
        const auto again = CallFrom(c.from, ClientConnect, first);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->type, PduType::Response) << "the connected client may connect again";
        const auto answer = CallFrom("127.0.0.77", ClientConnect, stranger);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, c.takesOver ? PduType::Response : PduType::Fault);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        // Both sides now send a line, and exactly one may succeed: the stranger after a take-over,
        // otherwise the first client. This shows that the right to send moves as a whole.
        StationCall run = stranger;
        run.text = "!RUN 100\r";
        const auto sent = CallFrom("127.0.0.77", ClientSend, run);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->type, c.takesOver ? PduType::Response : PduType::Fault) << "the stranger's line";
        StationCall stat = first;
        stat.text = "?STAT\r";
        const auto own = CallFrom(c.from, ClientSend, stat);
        ASSERT_TRUE(own);
        EXPECT_EQ(own->type, c.takesOver ? PduType::Fault : PduType::Response) << "the first client's line";
    }
    EXPECT_NE(Log().find("ClientConnect 'Kelb' 127.0.0.1 (1000) from 127.0.0.1 again"), std::string::npos);
}

// Anyone who reached the port could connect and send "!RUN 100" while no client was connected.
TEST_F(StationTest, CallersOutsideAllowAreClosedUnread)
{
    CStation::Options options;
    options.allow = {"127.0.0.1", "127.0.0.5"};
    Restart(options);
    StationCall run{{127, 0, 0, 77}, 1000, "Kelb", "!RUN 100\r"};
    // No bind reply arrives on a closed connection, so CallFrom returns nothing instead of a
    // Fault.
    EXPECT_FALSE(CallFrom("127.0.0.77", ClientConnect, run)) << "closed before a byte is read";
    EXPECT_FALSE(CallFrom("127.0.0.77", ClientSend, run));
    EXPECT_EQ(station.bytesToLaser, 0);
    ASSERT_TRUE(WaitUntil([&] {
        return Log().find("connection(s) from 127.0.0.77 refused: not an address --allow names") !=
               std::string::npos;
    }));
    ASSERT_TRUE(Call(ClientConnect, client)) << "127.0.0.1 is allowed";
    EXPECT_EQ(
        CStation::PolicyText(options),
        "Calls taken only from 127.0.0.1 and 127.0.0.5; callbacks only to the caller's own address; a new "
        "client takes over only when the connected one's callback cannot be reached.");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this sentence.
    EXPECT_EQ(
        CStation::PolicyText({}).rfind("Calls taken from any address (--allow ADDRESS restricts them)", 0),
        0u);

    // A host name is not resolved, even one as common as this; Start fails and leaves the reason
    // in lastError.
    options.allow = {"localhost"};
    options.port = 0;
    options.callbackPort = callback.Port();
    EXPECT_FALSE(station.Start(options));
    EXPECT_EQ(station.lastError, "--allow 'localhost': not an IPv4 address");
}

// A caller from 127.0.0.1 naming 127.0.0.2 made the station call 127.0.0.2 and send it the laser's output.
TEST_F(StationTest, CallsBackOnlyTheCallersOwnAddressUnlessAllowed)
{
    StationCall elsewhere = client;
    elsewhere.clientAddress = {127, 0, 0, 2};
    EXPECT_FALSE(Call(ClientConnect, elsewhere));
    EXPECT_EQ(lastFault, StatusAccessDenied);
    EXPECT_FALSE(station.HasClient());
    EXPECT_NE(
        Log().find("ClientConnect 'Kelb' 127.0.0.2 (1000) from 127.0.0.1 refused: it asks to be called back "
                   "at 127.0.0.2, not at its own address (--allow-callback 127.0.0.2 allows it)"),
        std::string::npos)
        << Log();
    CStation::Options options;
    options.allowCallback = {"127.0.0.2"};
    Restart(options);
    EXPECT_TRUE(Call(ClientConnect, elsewhere));
    EXPECT_TRUE(station.HasClient());
}

// With --listen 127.0.0.2 the callbacks left from 127.0.0.1, and the program refused them.
TEST_F(StationTest, CallbacksLeaveFromTheListenAddress)
{
    CStation::Options options;
    options.listenAddress = "127.0.0.2";
    Restart(options);
    ASSERT_TRUE(Call(ClientConnect, client, "127.0.0.2"));
    StationCall send = client;
    send.text = "?VER\r";
    ASSERT_TRUE(Call(ClientSend, send, "127.0.0.2"));
    ASSERT_TRUE(WaitUntil([&] { return Delivered().find("?VER") != std::string::npos; }));
    // This is the peer address the callback server saw on the connection, not anything the station
    // said about itself.
    EXPECT_EQ(DeliveredFrom(), "127.0.0.2");
}

// Every refusal was a line: three connections with 518-character names of control characters wrote
// 62,270 lines (134.9 MB) in 10 s.
TEST_F(StationTest, RefusedCallsAreSummedUpOnceASecondPerAddress)
{
    StationCall noise = client;
    // 518 characters is the longest name kept uncut, so this is the largest name a log line has to
    // carry.
    noise.name = std::string(518, '\x07');
    noise.text = "?STAT\r";
    const int calls = 200;
    for (int i = 0; i < calls; ++i)
        EXPECT_FALSE(Call(ClientSend, noise)) << "nobody is connected";
    // No refusal may be lost in the summing up: the single lines and the summaries together must
    // give all 200.
    ASSERT_TRUE(
        WaitUntil([&] { return RefusalsLogged("refused: that client is not connected") == calls; }, 5s))
        << Log();
    size_t lines = 0;
    for (char c : Log())
        lines += c == '\n' ? 1 : 0;
    // Every line in the log counts here. If all calls fall within one second, the refusals take
    // two lines: the first, and a summary of 199.
    EXPECT_LE(lines, 4u) << "the first at once, the rest a line a second";
}

// The port in use ended the station with "cannot open the laser's port /dev/pts/9" and no reason.
TEST_F(StationTest, LaserPortThatCannotBeOpenedSaysWhy)
{
    CPtyPair laser;
    ASSERT_TRUE(laser.IsValid());
    // Holding the terminal open in this process is what makes the port busy when the station tries
    // it.
    CSerialPort holder;
    ASSERT_TRUE(holder.Open(laser.SlavePath()));
    CStation::Options options;
    options.laser = laser.SlavePath();
    options.callbackPort = callback.Port();
    EXPECT_FALSE(station.Start(options));
    EXPECT_EQ(station.lastError.rfind("cannot open the laser's port " + laser.SlavePath() + ": ", 0), 0u);
    EXPECT_NE(station.lastError.find("in use by"), std::string::npos) << station.lastError;
}

TEST_F(StationTest, LongTextIsCutAndNameShownEscaped)
{
    StationCall named = client;
    // The prefix has 9 characters, counting the escape and the newline as one each, so the name is
    // 120009 long. Cut to 518 it keeps 509 of the x, which is what the log is checked for below.
    named.name = std::string("Ke\x1b[2Jlb\n") + std::string(120000, 'x');
    ASSERT_TRUE(Call(ClientConnect, named));
    ASSERT_TRUE(Call(ClientDisconnect, named)) << "the cut name still names the client";
    ASSERT_TRUE(Call(ClientConnect, client));
    StationCall send = client;
    send.text = std::string(100000, 'A');
    ASSERT_TRUE(Call(ClientSend, send));
    // The counter shows that the cut happens before the text goes to the laser, and the log gives
    // the same limit as 514.
    EXPECT_EQ(station.bytesToLaser, static_cast<long long>(CStation::MaxTextLength));
    // This local copy hides the fixture's field of the same name, so the searches below need no
    // lock.
    const std::string log = Log();
    EXPECT_NE(log.find("Client name of 120009 characters cut to 518: 'Ke\\x1B[2Jlb\\x0A" +
                       std::string(509, 'x') + "' 127.0.0.1"),
              std::string::npos);
    EXPECT_NE(log.find("text of 100000 characters cut to 514"), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "no control character reaches the log";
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
    // Exactly the longest text allowed, 513 letters and the carriage return, so nothing is cut.
    send.text = std::string(CStation::MaxTextLength - 1, 'A') + "\r";
    int made = 0;
    int busy = 0;
    // The 200 extra calls must outnumber the texts that the terminal's buffer and the writer take
    // out of the queue; otherwise the queue would not fill and no call would be told the server is
    // too busy.
    for (size_t i = 0; i < CStation::MaxQueuedTexts + 200; ++i) {
        if (Call(ClientSend, send))
            ++made;
        else if (lastFault == StatusServerTooBusy)
            ++busy;
    }
    EXPECT_GE(made, static_cast<int>(CStation::MaxQueuedTexts));
    EXPECT_GT(busy, 0) << "the texts waiting for the laser are bounded";
    // A call that failed for another reason is counted in neither number and would make the sum
    // fall short.
    EXPECT_EQ(made + busy, static_cast<int>(CStation::MaxQueuedTexts) + 200) << "every call answered";
    // A full queue must not keep the client from leaving.
    EXPECT_TRUE(Call(ClientDisconnect, client));
}

TEST_F(StationTest, ListensOnlyOnTheAddressGiven)
{
    CStation::Options options;
    options.listenAddress = "127.0.0.2";
    Restart(options);
    CRawPeer peer;
    EXPECT_FALSE(peer.Connect(station.Port())) << "127.0.0.1 is not served";
    options.listenAddress = "localhost";
    options.port = 0;
    options.callbackPort = callback.Port();
    EXPECT_FALSE(station.Start(options));
    EXPECT_EQ(station.lastError, "cannot listen on 'localhost': not an IPv4 address");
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
    // Waiting for idle as well as for a dropped byte lets the whole line pass through first.
    // Without it, the checks for nothing delivered could pass while bytes were still on their way.
    ASSERT_TRUE(WaitUntil([&] { return station.bytesDropped > 0 && station.IsIdle(); }));
    EXPECT_EQ(Delivered(), "");
    EXPECT_EQ(station.bytesDelivered, 0);
}
