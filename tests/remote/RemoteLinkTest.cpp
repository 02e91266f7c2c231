// CRemoteLink over loopback against a stand-in station that records its calls: what the three calls
// carry, how deliveries reach the window thread, and what is refused, cut, bounded or never waited for.
// The calls are made on the link's own thread, so each test waits (with a deadline) until it is idle.
#include "remote/RemoteLink.h"
#include "remote/RemoteCalls.h"
#include "remote/RpcClient.h"
#include "requests/CommandIds.h"
#include "requests/NotifyTarget.h"

#include "RawPeer.h"
#include "support/FreePort.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace varno::rpc;
using namespace std::chrono_literals;

namespace {

// Stands in for the main window. PostCommand is called from the link's threads while the test
// thread reads the count, hence the atomic; other command ids are ignored.
class CCountingWindow : public CNotifyTarget
{
public:
    void PostCommand(int id) override
    {
        if (id == CommandId::RemoteText)
            ++posted;
    }
    // A blocking send would wait for the window thread, which may itself be inside Stop(), so any
    // use of it fails the test.
    void SendCommand(int) override { ADD_FAILURE() << "the listener must not block on the window"; }

    std::atomic<int> posted{0};
};

// Keeps its lines without a lock. The link's threads do not write here directly: their trace lines
// arrive when the test thread calls TakeDelivery, so a test must do that before it looks for them.
class CRecordingLog : public CLogSink
{
public:
    void AddLine(const std::string& text) override { lines.push_back(text); }
    bool Has(const std::string& part) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    std::vector<std::string> lines;
};

// One call as the station received it. The stub is copied, so it can be compared after the call
// has ended.
struct RecordedCall
{
    uint16_t opnum;
    std::vector<uint8_t> stub;
};

class RemoteLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, which Port() reports afterwards; that is why
        // the station starts before the link is given its port.
        ASSERT_TRUE(station.Listen(0));
        ASSERT_TRUE(station.Start());
        link.stationPort = station.Port();
        link.callbackPort = FreeTcpPort();
        link.mainWindow = &window;
        link.logWindow = &log;
    }

    // True means only that ClientConnect was queued. Whether the station answered shows later in
    // IsListening() and LastFailure().
    bool Start(const std::string& clientIp = "127.0.0.1", const std::string& remoteIp = "127.0.0.1")
    {
        return link.Start("Kelb", clientIp, 1000, remoteIp);
    }

    // Until every queued call has been made; then the trace lines of the link's threads are written.
    bool Settle()
    {
        // The text fetched here is thrown away, so a test that expects a delivery must take it
        // before settling. The call is made for its side effect of writing the trace lines to the
        // log.
        const bool idle = WaitUntil([&] { return link.IsIdle(); });
        std::string text;
        link.TakeDelivery(text);
        return idle;
    }

    // Started and listening for the station's deliveries.
    bool StartListening()
    {
        // The listener opens on the link's thread after ClientConnect has succeeded, so a delivery
        // made straight after Start() could find no one listening.
        return Start() && WaitUntil([&] { return link.IsListening(); });
    }

    std::vector<RecordedCall> Calls()
    {
        // Returns a copy, because the station's thread may add to the list while the test goes
        // through it.
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    // DeliverText from the station's address, on a thread of its own as the station makes it.
    std::future<bool> Deliver(const std::string& text)
    {
        // The call does not return until the window side has taken the text. Since the test thread
        // plays the window, making the call there would leave it waiting for itself. The future's
        // destructor also waits, so an untaken delivery can hold up the end of a test.
        return std::async(std::launch::async, [this, text] {
            CRpcClient client(CallbackInterface);
            // The address goes in network byte order, the port as an ordinary number.
            const bool made = client.Call(htonl(INADDR_LOOPBACK), static_cast<uint16_t>(link.callbackPort),
                                          DeliverText, EncodeDeliverText(text));
            // Stored before the thread ends, so it may be read once get() has returned.
            lastFault = client.lastFault;
            return made;
        });
    }

    // Declaration order matters here. Members are destroyed in reverse, so the link goes before
    // the log, window and station it still uses for its last calls, and the station goes before
    // the list and mutex its handler uses.
    std::mutex mutex;
    std::vector<RecordedCall> calls;
    // The handler runs on the server's thread, hence the lock. It returns 0, which the caller sees
    // as success, and leaves the answer's stub empty.
    CRpcServer station{StationInterface, StationOperations,
                       [this](const CRpcServer::Call& call, std::vector<uint8_t>&) {
                           std::lock_guard<std::mutex> lock(mutex);
                           calls.push_back({call.opnum, call.stub});
                           return 0u;
                       }};
    CCountingWindow window;
    CRecordingLog log;
    CRemoteLink link;
    std::atomic<uint32_t> lastFault{0};
};

} // namespace

TEST(RemoteLinkAddress, ClientAddressSplitsIntoFourNumbers)
{
    // The last part always lands in the last place and missing ones become 0, as in "10.0.5" to
    // 10.0.0.5. A fifth part is ignored, "x9" counts as 0, a minus sign is kept, and a number too
    // large for 32 bits stops at INT32_MAX. There is no check against 255, so "1234" stays 1234.
    const struct
    {
        const char* text;
        std::array<int32_t, 4> parts;
    } cases[] = {
        {"192.168.1.20", {192, 168, 1, 20}},
        {"10.0.5", {10, 0, 0, 5}},
        {"1234", {0, 0, 0, 1234}},
        {"", {0, 0, 0, 0}},
        {" 7.-8.x9.10", {7, -8, 0, 10}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"99999999999.1.1.1", {INT32_MAX, 1, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRemoteLink::SplitAddress(c.text), c.parts) << '"' << c.text << '"';
}

TEST_F(RemoteLinkTest, CallsCarryTheClientAndTheFramedLine)
{
    // The station address has blanks around it, as the dialog may hand it on, and must still be
    // accepted.
    ASSERT_TRUE(Start("127.0.0.1", " 127.0.0.1 "));
    EXPECT_EQ(link.clientAddress, (std::array<int32_t, 4>{127, 0, 0, 1}));
    ASSERT_TRUE(link.Send("?STAT ^\r"));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(link.IsListening());
    // Stop() queues ClientDisconnect behind the line already sent, so the test settles once more
    // before it reads the calls.
    link.Stop();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(link.IsListening());

    // One value serves all three comparisons; only the operation number given to EncodeStationCall
    // differs.
    const StationCall expected{{127, 0, 0, 1}, 1000, "Kelb", "?STAT ^\r"};
    const auto recorded = Calls();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].opnum, ClientConnect);
    EXPECT_EQ(recorded[0].stub, EncodeStationCall(ClientConnect, expected));
    EXPECT_EQ(recorded[1].opnum, ClientSend);
    EXPECT_EQ(recorded[1].stub, EncodeStationCall(ClientSend, expected));
    EXPECT_EQ(recorded[2].opnum, ClientDisconnect);
    EXPECT_EQ(recorded[2].stub, EncodeStationCall(ClientDisconnect, expected));
    // A session without trouble writes no trace line at all.
    EXPECT_TRUE(log.lines.empty());

    EXPECT_EQ(link.LastFailure().kind, CRemoteLink::FailureKind::None);

    // The callback port is given back, so a second Start listens again.
    ASSERT_TRUE(StartListening());
}

TEST_F(RemoteLinkTest, StartRightAfterStopKeepsTheCallsInOrderAndListensAgain)
{
    // As the terminal's link takes the station over the moment the main link has let it go.
    ASSERT_TRUE(Start());
    ASSERT_TRUE(link.Send("?STAT\r"));
    // There is deliberately no settling between Stop() and the next Start(): the first session's
    // calls may still be queued when the second one's are added behind them.
    link.Stop();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(link.Send("?VER\r"));
    ASSERT_TRUE(Settle());
    // Both sessions use the same callback port, so the first listener must have released it before
    // the second one binds.
    EXPECT_TRUE(link.IsListening());
    std::vector<uint16_t> opnums;
    for (const RecordedCall& call : Calls())
        opnums.push_back(call.opnum);
    EXPECT_EQ(opnums, (std::vector<uint16_t>{ClientConnect, ClientSend, ClientDisconnect, ClientConnect,
                                             ClientSend}));
    // IsListening() alone would not show that the new listener works; a delivery through it does.
    auto delivered = Deliver("?VER 1 ACK\r");
    ASSERT_TRUE(WaitUntil([&] { return window.posted >= 1; }));
    std::string text;
    ASSERT_TRUE(WaitUntil([&] { return link.TakeDelivery(text); }));
    EXPECT_EQ(text, "?VER 1 ACK\r");
    EXPECT_TRUE(delivered.get());
}

TEST_F(RemoteLinkTest, LinkDestroyedRightAwayStillMakesItsLastCalls)
{
    {
        // As at the program's end: the last line and ClientDisconnect are queued, then the link goes.
        CRemoteLink closing(station.Port(), FreeTcpPort());
        // The inner scope destroys the link while its calls may still be waiting in the queue, so
        // the destructor has to finish them before it returns.
        ASSERT_TRUE(closing.Start("Kelb", "127.0.0.1", 1000, "127.0.0.1"));
        ASSERT_TRUE(closing.Send("/REMOTE- ^\r"));
        closing.Stop();
    }
    // Nothing is waited for here, so a destructor that left its thread working would show up as
    // missing calls.
    std::vector<uint16_t> opnums;
    for (const RecordedCall& call : Calls())
        opnums.push_back(call.opnum);
    EXPECT_EQ(opnums, (std::vector<uint16_t>{ClientConnect, ClientSend, ClientDisconnect}));
}

TEST_F(RemoteLinkTest, TextLongerThanTheCallBufferIsCutWithATraceLine)
{
    ASSERT_TRUE(Start());
    // 600 letters and the carriage return make 601 characters. The first 514 are sent and the
    // other 87 dropped, the closing return among them.
    ASSERT_TRUE(link.Send(std::string(600, 'A') + "\r"));
    ASSERT_TRUE(Settle());
    StationCall sent;
    const auto recorded = Calls();
    // ClientConnect and one ClientSend: the cut-off rest does not follow in a second call.
    ASSERT_EQ(recorded.size(), 2u);
    ASSERT_TRUE(DecodeStationCall(ClientSend, recorded[1].stub.data(), recorded[1].stub.size(), sent));
    EXPECT_EQ(sent.text, std::string(CRemoteLink::MaxTextLength, 'A'));
    EXPECT_TRUE(log.Has("Remote text of 601 characters cut to 514!"));
}

TEST_F(RemoteLinkTest, StationAwayMeansNoCallNoListenerAndAReason)
{
    // Noted before the station stops, because it has to come back on the same port later.
    const auto port = static_cast<uint16_t>(link.stationPort);
    station.Stop();
    EXPECT_TRUE(Start()) << "queued: whether it is made shows later";
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(link.IsListening());
    // The line is accepted although ClientConnect failed, and is tried as a call of its own.
    EXPECT_TRUE(link.Send("?CHK\r"));
    ASSERT_TRUE(Settle());
    // The failed ClientSend adds no second line, but it does replace the reason: the log names
    // ClientConnect while LastFailure() below names ClientSend.
    ASSERT_EQ(log.lines.size(), 1u) << "one trace line per outage, not one per step";
    EXPECT_TRUE(log.Has("ClientConnect to the remote station 127.0.0.1:" + std::to_string(port) +
                        " failed: connect: Connection refused!"));
    CRemoteLink::Failure failure = link.LastFailure();
    EXPECT_EQ(failure.kind, CRemoteLink::FailureKind::StationUnreachable);
    EXPECT_EQ(failure.text, "Remote station not reachable (ClientSend to 127.0.0.1:" + std::to_string(port) +
                                ": connect: Connection refused)");

    // The station is back: the next call that is made clears the reason.
    ASSERT_TRUE(station.Listen(port));
    ASSERT_TRUE(station.Start());
    // No new Start() is needed: this single ClientSend getting through is enough to end the
    // outage.
    EXPECT_TRUE(link.Send("?CHK\r"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(link.LastFailure().kind, CRemoteLink::FailureKind::None);

    // Unlike an unreachable station, a name is refused at once: Start() returns false, nothing is
    // queued, and later lines are refused too. The trace line is there without settling.
    EXPECT_FALSE(Start("127.0.0.1", "station.example"));
    EXPECT_FALSE(link.Send("?CHK\r"));
    EXPECT_TRUE(
        log.Has("ClientConnect not made: the station address 'station.example' is not an IPv4 address!"));
    failure = link.LastFailure();
    EXPECT_EQ(failure.kind, CRemoteLink::FailureKind::NotIpv4Address);
    EXPECT_EQ(failure.text, "Remote IP is not an IPv4 address ('station.example')");
}

TEST_F(RemoteLinkTest, RefusedCallIsTheReason)
{
    // The handler's status goes back to the caller as a fault, so the station is reachable but
    // says no. That has to be told apart from StationUnreachable.
    CRpcServer refusing(StationInterface, StationOperations,
                        [](const CRpcServer::Call&, std::vector<uint8_t>&) { return StatusAccessDenied; });
    ASSERT_TRUE(refusing.Listen(0));
    ASSERT_TRUE(refusing.Start());
    link.stationPort = refusing.Port();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(link.IsListening());
    EXPECT_EQ(link.LastFailure().kind, CRemoteLink::FailureKind::CallRefused);
    // StatusAccessDenied is 5, shown as eight hexadecimal digits.
    EXPECT_NE(link.LastFailure().text.find("fault 0x00000005"), std::string::npos) << link.LastFailure().text;
}

// A line the station refused reached nobody: the terminal showed nothing at all.
TEST_F(RemoteLinkTest, RefusedLinesAreKeptForTheOwnerThatShowsThem)
{
    CRpcServer refusing(StationInterface, StationOperations,
                        [](const CRpcServer::Call& call, std::vector<uint8_t>&) {
                            return call.opnum == ClientSend ? StatusAccessDenied : 0u;
                        });
    ASSERT_TRUE(refusing.Listen(0));
    ASSERT_TRUE(refusing.Start());
    link.stationPort = refusing.Port();
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "not asked for");
        link.keepRefusedLines = kept;
        ASSERT_TRUE(Start());
        window.posted = 0;
        EXPECT_TRUE(link.Send("?STAT\r"));
        EXPECT_TRUE(link.Send("?LEV\r"));
        ASSERT_TRUE(WaitUntil([&] { return link.IsIdle(); }));
        int dropped = -1;
        const std::vector<CRemoteLink::RefusedLine> refused = link.TakeRefusedLines(dropped);
        EXPECT_EQ(dropped, 0);
        if (!kept) {
            EXPECT_TRUE(refused.empty());
            continue;
        }
        EXPECT_GE(window.posted, 1) << "the owner is told";
        ASSERT_EQ(refused.size(), 2u) << "the line after a refusal is tried on its own";
        EXPECT_EQ(refused[0].text, "?STAT\r");
        EXPECT_EQ(refused[0].reason, "access denied");
        EXPECT_EQ(refused[1].text, "?LEV\r");
        link.Stop();
    }
}

TEST_F(RemoteLinkTest, SilentStationNeverHoldsTheCaller)
{
    // Accepts the connection but never answers, so the call gets past connect and runs out of time
    // at the bind.
    CMuteListener mute;
    ASSERT_NE(mute.Port(), 0);
    link.stationPort = mute.Port();
    // Long enough for the sends below to finish while the first call still waits, short enough to
    // keep the test quick.
    link.callTimeoutMs = 500;
    // Every call returns while the first still waits for the station.
    EXPECT_TRUE(Start());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(link.Send("?STAT\r"));
    // Still busy after six accepted calls, so none of them waited for the station.
    EXPECT_FALSE(link.IsIdle());
    // The queue is bounded, the lines behind the failed call are dropped, not sent late.
    for (size_t i = 0; i < CRemoteLink::MaxQueuedCalls; ++i)
        link.Send("?STAT\r");
    // Five lines were queued before the loop added up to MaxQueuedCalls more, so the queue is full
    // even if the call being made no longer counts. The loop ignores its results because its last
    // sends may already be refused.
    EXPECT_FALSE(link.Send("?STAT\r")) << "the queue is full";
    // This takes about one time-out, because the waiting lines are dropped; if each were tried,
    // each would cost another 500 ms.
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(log.Has("failed: bind: no answer in time!"));
    EXPECT_TRUE(log.Has("calls wait for the station!"));
    EXPECT_TRUE(log.Has("remote line(s) waiting behind the failed call dropped!"));
    EXPECT_EQ(link.LastFailure().kind, CRemoteLink::FailureKind::StationUnreachable);
}

TEST_F(RemoteLinkTest, DeliveryWaitsUntilTheWindowHasTakenIt)
{
    ASSERT_TRUE(StartListening());
    // The text is split in the middle of a line, "?ST" and then "AT 2". The link passes on the
    // pieces as they came and does not wait for a whole line.
    auto first = Deliver("?STAT 1 ACK\r?ST");
    ASSERT_TRUE(WaitUntil([&] { return window.posted == 1; }));
    auto second = Deliver("AT 2\r");
    // Neither returns, and the second is not read, until the window thread takes the first.
    EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout);
    // Still 1 after the 100 ms wait above, though the second delivery was started long before.
    // Untaken text thus holds the station back instead of piling up in the link.
    EXPECT_EQ(window.posted, 1);
    std::string text;
    // Taking the text is what lets the listener answer the first call and go on to the second.
    ASSERT_TRUE(link.TakeDelivery(text));
    EXPECT_EQ(text, "?STAT 1 ACK\r?ST");
    EXPECT_TRUE(first.get());
    ASSERT_TRUE(WaitUntil([&] { return window.posted == 2; }));
    ASSERT_TRUE(link.TakeDelivery(text));
    EXPECT_EQ(text, "AT 2\r");
    EXPECT_TRUE(second.get());
    EXPECT_FALSE(link.TakeDelivery(text)) << "nothing left";

    // A delivery of no bytes still reaches the window: the link counts it as a step without data.
    auto empty = Deliver("");
    // The result of TakeDelivery says whether a delivery was there, not whether it had text: here
    // it is true with an empty string.
    ASSERT_TRUE(WaitUntil([&] { return window.posted == 3; }));
    ASSERT_TRUE(link.TakeDelivery(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(empty.get());
}

TEST_F(RemoteLinkTest, StopNeverWaitsForTheWindowThread)
{
    ASSERT_TRUE(StartListening());
    auto delivery = Deliver("?STAT 1\r");
    ASSERT_TRUE(WaitUntil([&] { return window.posted == 1; }));
    // This thread plays the window thread: it stops the link while the listener waits for it.
    link.Stop();
    // get() would hang if Stop() left the listener waiting for the window. Stop() has to wake it
    // and have it answer with a fault, so the station does not take the text for delivered.
    EXPECT_FALSE(delivery.get()) << "the station hears that the delivery was not taken";
    EXPECT_EQ(lastFault, StatusServerUnavailable);
    std::string text;
    // A notification already posted cannot be called back, so the window will still ask once after
    // Stop() and must get a plain false.
    EXPECT_FALSE(link.TakeDelivery(text)) << "the late notification finds nothing";
}

// A stranger's connection became the failure the operator is shown, with the advice to enter its
// address as "Remote IP": that would have made the stranger the station.
TEST_F(RemoteLinkTest, StrangersAreRefusedAtTheDoorAndCountedOnceASecond)
{
    ASSERT_TRUE(StartListening());
    const auto port = static_cast<uint16_t>(link.callbackPort);
    CRawPeer stranger;
    EXPECT_FALSE(stranger.DeliverTextCall(port, EncodeDeliverText("?STAT 9 ACK\r"), "127.0.0.77"))
        << "closed before anything is read";
    ASSERT_TRUE(WaitUntil([&] { return window.posted == 1; })) << "the trace line is fetched by the window";
    std::string text;
    EXPECT_FALSE(link.TakeDelivery(text)) << "no text reaches the link";
    EXPECT_TRUE(log.Has("1 callback connection(s) from 127.0.0.77 refused: only the station 127.0.0.1 "
                        "(\"Remote IP\") may call back. A station must call back from the address it is "
                        "called at!"));
    EXPECT_FALSE(log.Has("enter it")) << "the stranger's address is never offered as the station's";
    EXPECT_EQ(link.LastFailure().kind, CRemoteLink::FailureKind::None) << "a stranger sets no reason";

    // A flood makes a line a second at most, however many connections it opens.
    log.lines.clear();
    for (int i = 0; i < 20; ++i) {
        CRawPeer flood;
        ASSERT_TRUE(flood.Connect(port, "127.0.0.78"));
        EXPECT_TRUE(flood.WaitClosed());
    }
    const auto counted = [&] {
        int total = 0;
        for (const std::string& line : log.lines) {
            if (line.find(" callback connection(s) from 127.0.0.78 refused") != std::string::npos)
                total += std::stoi(line);
        }
        return total;
    };
    ASSERT_TRUE(WaitUntil([&] {
        link.TakeDelivery(text);
        return counted() == 20;
    }));
    EXPECT_LE(log.lines.size(), 2u);

    // The station's own deliveries go on.
    auto delivered = Deliver("?STAT 1\r");
    ASSERT_TRUE(WaitUntil([&] { return link.TakeDelivery(text); }));
    EXPECT_TRUE(delivered.get());
    EXPECT_EQ(link.LastFailure().kind, CRemoteLink::FailureKind::None);

    // A stub whose array count differs from its length is refused unread.
    CRawPeer station;
    const auto bad = station.DeliverTextCall(port, testpdu::FromHex("03000000 04000000 4f4b0d00 0000"));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, StatusBadStubData);
    EXPECT_EQ(bad->flags, FirstFragment | LastFragment);
}

TEST_F(RemoteLinkTest, ConnectionFloodNeverEvictsTheStation)
{
    ASSERT_TRUE(StartListening());
    const auto port = static_cast<uint16_t>(link.callbackPort);
    // The station keeps its connection between deliveries, so it is the quietest one.
    CRawPeer station;
    ASSERT_TRUE(station.Connect(port));
    // The bind is completed before the flood, so the station holds an established connection that
    // then falls quiet.
    ASSERT_TRUE(station.Send(testpdu::Bind({{0, CallbackInterface, {Ndr20}}})));
    ASSERT_TRUE(station.Receive());
    // All 20 are held open together, unlike the flood in the test before, so they would compete
    // with the station for room if they were let in.
    std::vector<CRawPeer> strangers(20);
    for (CRawPeer& stranger : strangers)
        ASSERT_TRUE(stranger.Connect(port, "127.0.0.77"));
    for (CRawPeer& stranger : strangers)
        EXPECT_TRUE(stranger.WaitClosed());
    // Sent over the same connection without a new bind, so it can only be answered if that
    // connection survived.
    ASSERT_TRUE(station.Send(testpdu::Request(2, 0, DeliverText, EncodeDeliverText("?STAT 1\r"))));
    std::string text;
    ASSERT_TRUE(WaitUntil([&] { return link.TakeDelivery(text); }));
    EXPECT_EQ(text, "?STAT 1\r");
    // Received only after the text was taken, because the listener holds back its answer until
    // then.
    const auto answer = station.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, PduType::Response);
}

TEST_F(RemoteLinkTest, CallbackPortThatCannotBeHadIsTraced)
{
    CRpcServer squatter(CallbackInterface, CallbackOperations, nullptr);
    ASSERT_TRUE(squatter.Listen(static_cast<uint16_t>(link.callbackPort)));
    EXPECT_TRUE(Start());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls().size(), 1u) << "ClientConnect was made";
    EXPECT_FALSE(link.IsListening());
    EXPECT_TRUE(log.Has("Remote callback server cannot listen on port " + std::to_string(link.callbackPort) +
                        ": Address already in use (another program listens on it"));
    // It was titled "not allowed", as if privileges were missing.
    EXPECT_EQ(link.LastFailure().kind, CRemoteLink::FailureKind::CallbackPortInUse);
    EXPECT_EQ(link.LastFailure().text,
              "Callback port in use (port " + std::to_string(link.callbackPort) +
                  ": Address already in use (another program listens on it: end it, or start with "
                  "--callback-port N and give the station the same port))");
}

TEST_F(RemoteLinkTest, PrivilegedCallbackPortTraceSaysHowToAllowIt)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1005);
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // errno is looked at only when bind has failed. Any failure other than EACCES, such as the
    // port being in use, also counts as allowed, so the test runs only where permission is really
    // what is lacking.
    const bool allowed =
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno != EACCES;
    ::close(probe);
    if (allowed)
        GTEST_SKIP() << "this process may listen on port 1005 (root, a capability or a lowered port limit)";
    // Replaces the free high port from SetUp, which needs no permission; it has to be set before
    // Start().
    link.callbackPort = CRemoteLink::DefaultCallbackPort;
    EXPECT_TRUE(Start());
    ASSERT_TRUE(Settle());
    // The trace must name both ways out: the capability that permits the low port, and the option
    // that chooses another.
    EXPECT_TRUE(log.Has("CAP_NET_BIND_SERVICE"));
    EXPECT_EQ(link.LastFailure().kind, CRemoteLink::FailureKind::CallbackPortNotAllowed);
    EXPECT_TRUE(log.Has("--callback-port"));
}

// The first delivery after a hand-over was lost when the station kept its callback connection open:
// the link that let the station go closed it, and the station's next call on it failed.
TEST_F(RemoteLinkTest, StationsKeptCallbackConnectionPassesToTheNextLink)
{
    const auto handOver = std::make_shared<CCallbackHandOver>();
    link.callbackHandOver = handOver;
    CRemoteLink terminal(link.stationPort, link.callbackPort);
    terminal.mainWindow = &window;
    terminal.logWindow = &log;
    terminal.callbackHandOver = handOver;
    ASSERT_TRUE(StartListening());
    // The station's callback connection, bound once and kept between deliveries.
    CRawPeer kept;
    ASSERT_TRUE(kept.Connect(static_cast<uint16_t>(link.callbackPort)));
    ASSERT_TRUE(kept.Send(testpdu::Bind({{0, CallbackInterface, {Ndr20}}})));
    ASSERT_TRUE(kept.Receive());
    const auto deliver = [&](CRemoteLink& to, uint32_t callId, const std::string& sent) {
        auto answer = std::async(std::launch::async, [&kept, callId, sent] {
            return kept.Send(testpdu::Request(callId, 0, DeliverText, EncodeDeliverText(sent)))
                       ? kept.Receive()
                       : std::nullopt;
        });
        std::string text;
        const bool taken = WaitUntil([&] { return to.TakeDelivery(text); });
        const auto response = answer.get();
        return taken && text == sent && response && response->type == PduType::Response;
    };
    EXPECT_TRUE(deliver(link, 2, "?VER 4.2 ACK\r"));

    link.Stop();
    ASSERT_TRUE(WaitUntil([&] { return link.IsIdle(); }));
    ASSERT_TRUE(terminal.Start("Kelb", "127.0.0.1", 1000, "127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return terminal.IsListening(); }));
    EXPECT_TRUE(deliver(terminal, 3, "?STAT MDOF ACK\r")) << "the kept connection serves the terminal";
    // New connections too: the listening socket passed with it.
    {
        std::future<bool> fresh = std::async(std::launch::async, [&] {
            CRpcClient client(CallbackInterface);
            return client.Call(htonl(INADDR_LOOPBACK), static_cast<uint16_t>(link.callbackPort), DeliverText,
                               EncodeDeliverText("?LEV 0 ACK\r"));
        });
        std::string text;
        EXPECT_TRUE(WaitUntil([&] { return terminal.TakeDelivery(text); }));
        EXPECT_EQ(text, "?LEV 0 ACK\r");
        EXPECT_TRUE(fresh.get());
    }

    // Nobody takes them: the port is free again soon after.
    handOver->keepMs = 100;
    terminal.Stop();
    ASSERT_TRUE(WaitUntil([&] { return terminal.IsIdle(); }));
    EXPECT_TRUE(kept.WaitClosed());
    CRpcServer next(CallbackInterface, CallbackOperations, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return next.Listen(static_cast<uint16_t>(link.callbackPort)); }));
}
