// The server against hand-built PDUs over loopback: context negotiation as a Windows server answers
// it, faults, fragments, and peers that break off, lie about lengths or break the protocol.
#include "remote/RpcServer.h"
#include "remote/RemoteCalls.h"
#include "remote/RpcSocket.h"

#include "RawPeer.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <thread>

using namespace varno::rpc;
using namespace std::chrono_literals;

namespace {

// The bind-time feature identifier with two feature bits offered, 0x01 and 0x02, in byte 8. Used
// both as one element of a good bind and twice in a bad one.
SyntaxId FeatureSyntax()
{
    SyntaxId features;
    std::copy(BindTimeFeaturePrefix.begin(), BindTimeFeaturePrefix.end(), features.uuid.begin());
    features.uuid[8] = 0x03;
    features.major = 1;
    return features;
}

class RpcServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Short, so that the tests waiting for this limit to run out end quickly. It and the stub
        // limit are set before the server starts.
        server.partialTimeoutMs = 300;
        server.maxRequestStub = 4096;
        // Port 0 lets the system pick a free port; the peers then ask Port() for it.
        ASSERT_TRUE(server.Listen(0));
        ASSERT_TRUE(server.Start());
    }

    // A peer bound on context 0 with NDR 2.0.
    void Bind(CRawPeer& peer)
    {
        // A failed ASSERT here leaves only this helper. The test is marked as failed but runs on
        // with a peer that may not be bound.
        ASSERT_TRUE(peer.Connect(server.Port()));
        ASSERT_TRUE(peer.Send(testpdu::Bind({{0, StationInterface, {Ndr20}}})));
        const auto ack = peer.Receive();
        ASSERT_TRUE(ack && ack->type == PduType::BindAck);
        ASSERT_EQ(ack->results.size(), 1u);
        ASSERT_EQ(ack->results[0].result, ResultAcceptance);
    }

    // A whole call on a bound peer; the answer's type.
    std::optional<Pdu> Call(CRawPeer& peer, uint32_t callId, uint16_t opnum, std::vector<uint8_t> stub,
                            uint16_t contextId = 0)
    {
        // An empty result when the request could not be sent, so the test's ASSERT_TRUE fails at
        // once and doesn't wait for the answer to a request that never left.
        if (!peer.Send(testpdu::Request(callId, contextId, opnum, std::move(stub))))
            return std::nullopt;
        return peer.Receive();
    }

    // A copy made under the lock, because the handler adds to the list while the test is running.
    // Each use takes a new copy.
    std::vector<std::vector<uint8_t>> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    // Restarted with limits of the test's choice (they are read at Start).
    void Restart(const std::function<void()>& configure)
    {
        server.Stop();
        configure();
        ASSERT_TRUE(server.Listen(0));
        ASSERT_TRUE(server.Start());
    }

    std::mutex mutex;
    std::vector<std::vector<uint8_t>> calls;
    uint32_t answer = 0;
    std::atomic<size_t> responseSize{0};
    CRpcServer server{StationInterface, StationOperations,
                      [this](const CRpcServer::Call& call, std::vector<uint8_t>& response) {
                          std::lock_guard<std::mutex> lock(mutex);
                          calls.push_back(call.stub);
                          response.assign(responseSize, 0x5A);
                          return answer;
                      }};
};

} // namespace

TEST_F(RpcServerTest, WindowsLikeBindIsAnsweredElementByElement)
{
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(server.Port()));
    // Three elements for the same interface, as separate contexts for NDR 2.0, for NDR64 and for
    // the feature negotiation. Each gets its own result, in the order offered, and a refused one
    // doesn't spoil the others.
    ASSERT_TRUE(peer.Send(testpdu::Bind({{0, StationInterface, {Ndr20}},
                                         {1, StationInterface, {Ndr64}},
                                         {2, StationInterface, {FeatureSyntax()}}})));
    const auto ack = peer.Receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->type, PduType::BindAck);
    EXPECT_EQ(ack->callId, 1u);
    // The server has to make up an id when it opens a new association, and 0 can't be one, since
    // in a bind it asks for a new association.
    EXPECT_NE(ack->assocGroup, 0u);
    // The port as decimal text, the form a bind_ack uses for TCP.
    EXPECT_EQ(ack->secondaryAddress, std::to_string(server.Port()));
    EXPECT_EQ(ack->maxXmitFrag, MaxFragment);
    EXPECT_EQ(ack->maxRecvFrag, MaxFragment);
    ASSERT_EQ(ack->results.size(), 3u);
    EXPECT_EQ(ack->results[0].result, ResultAcceptance);
    EXPECT_EQ(ack->results[0].transferSyntax, Ndr20);
    EXPECT_EQ(ack->results[1].result, ResultProviderRejection);
    EXPECT_EQ(ack->results[1].reason, ReasonTransferSyntaxesNotSupported);
    // A refused element still has its 20 syntax bytes on the wire, all of them zero.
    EXPECT_EQ(ack->results[1].transferSyntax, SyntaxId{});
    EXPECT_EQ(ack->results[2].result, ResultNegotiateAck);
    // In a negotiate_ack the reason field holds the granted feature bits. The client offered 3 and
    // gets 0.
    EXPECT_EQ(ack->results[2].reason, 0) << "no feature granted";

    const auto response = Call(peer, 2, ClientConnect, EncodeStationCall(ClientConnect, {}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->type, PduType::Response);
    EXPECT_EQ(response->flags, FirstFragment | LastFragment);
    EXPECT_EQ(response->fragLength, 24) << "a call without results answers with no stub at all";
    EXPECT_EQ(response->callId, 2u);
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(RpcServerTest, ContextNegotiationRules)
{
    // Result 0 is acceptance and 2 a refusal by the provider, with reason 1 for the interface and
    // 2 for the transfer syntaxes. Version 1.1 is refused because the server offers 1.0 and can't
    // serve a newer minor version. NDR 2.0 is found even when it stands second in the list. Of two
    // new contexts that would each be accepted alone, only the first is taken, and the second gets
    // {2, 2}.
    const struct
    {
        const char* name;
        std::vector<ContextElement> offer;
        uint32_t assocGroup;
        std::vector<std::pair<uint16_t, uint16_t>> results; // result, reason
    } cases[] = {
        {"unknown interface", {{0, CallbackInterface, {Ndr20}}}, 0, {{2, 1}}},
        {"newer minor version",
         {{0, MakeSyntax("86640837-5de8-4462-8c52-373b44d61d02", 1, 1), {Ndr20}}},
         0,
         {{2, 1}}},
        {"NDR64 only", {{0, StationInterface, {Ndr64}}}, 0, {{2, 2}}},
        {"NDR 2.0 among several syntaxes", {{0, StationInterface, {Ndr64, Ndr20}}}, 0, {{0, 0}}},
        {"one new context per bind",
         {{0, StationInterface, {Ndr20}}, {1, StationInterface, {Ndr20}}},
         0,
         {{0, 0}, {2, 2}}},
        {"joining an association", {{0, StationInterface, {Ndr20}}}, 0x1234, {{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case, since a second bind on the same one is a protocol error.
        CRawPeer peer;
        ASSERT_TRUE(peer.Connect(server.Port()));
        ASSERT_TRUE(peer.Send(testpdu::Bind(c.offer, c.assocGroup)));
        const auto ack = peer.Receive();
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->type, PduType::BindAck);
        if (c.assocGroup != 0) {
            EXPECT_EQ(ack->assocGroup, c.assocGroup) << "an id the client brings is echoed";
        }
        // ASSERT, because the loop indexes the answer by the expected list's size.
        ASSERT_EQ(ack->results.size(), c.results.size());
        for (size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_EQ(ack->results[i].result, c.results[i].first) << i;
            EXPECT_EQ(ack->results[i].reason, c.results[i].second) << i;
        }
    }
}

TEST_F(RpcServerTest, FaultsKeepTheConnectionForTheNextCall)
{
    // Flags 0x03 are first and last fragment; 0x23 adds DidNotExecute, which tells the caller that
    // the operation was not carried out. A stub that can't be read is answered without that bit.
    // The fault names context 0 even when the request named context 5. The first two cases never
    // get as far as the handler, so its answer stays 0 there.
    const struct
    {
        const char* name;
        uint16_t contextId;
        uint16_t opnum;
        uint32_t handlerAnswer;
        uint32_t status;
        uint8_t flags;
        uint16_t faultContext;
    } cases[] = {
        {"unknown operation", 0, 3, 0, StatusOperationRange, 0x23, 0},
        {"unknown context", 5, 0, 0, StatusUnknownInterface, 0x23, 0},
        {"stub the handler cannot read", 0, 0, StatusBadStubData, StatusBadStubData, 0x03, 0},
        {"call the handler refuses", 0, 0, StatusAccessDenied, StatusAccessDenied, 0x23, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRawPeer peer;
        Bind(peer);
        // Set before the request goes out, as the handler reads it while serving the call.
        answer = c.handlerAnswer;
        const auto fault = Call(peer, 7, c.opnum, {1, 2, 3, 4}, c.contextId);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->type, PduType::Fault);
        EXPECT_EQ(fault->status, c.status);
        EXPECT_EQ(fault->flags, c.flags);
        EXPECT_EQ(fault->contextId, c.faultContext);
        EXPECT_EQ(fault->callId, 7u);
        // Back to 0, so that the next call shows the connection and not the handler's refusal.
        answer = 0;
        const auto next = Call(peer, 8, ClientSend, {});
        ASSERT_TRUE(next);
        EXPECT_EQ(next->type, PduType::Response);
    }
}

TEST_F(RpcServerTest, FragmentedRequestIsReassembledOnce)
{
    CRawPeer peer;
    Bind(peer);
    std::vector<uint8_t> stub(100);
    // Multiples of 7 modulo 256 give 100 different bytes, so a fragment lost, repeated or swapped
    // changes the stub.
    for (size_t i = 0; i < stub.size(); ++i)
        stub[i] = static_cast<uint8_t>(i * 7);
    // Split at 16 bytes with the total as alloc_hint in every fragment, as impacket does.
    for (size_t at = 0; at < stub.size(); at += 16) {
        const size_t end = std::min(stub.size(), at + 16);
        uint8_t flags = 0;
        if (at == 0)
            flags |= FirstFragment;
        if (end == stub.size())
            flags |= LastFragment;
        Pdu fragment = testpdu::Request(4, 0, ClientSend, {stub.begin() + at, stub.begin() + end}, flags);
        // The hint stays at 100 although less and less remains, so the server must not take it for
        // the number of bytes still to come, nor add the hints up.
        fragment.allocHint = 100;
        ASSERT_TRUE(peer.Send(fragment));
    }
    const auto response = peer.Receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->type, PduType::Response);
    // One call with the whole stub, not one for each fragment. ASSERT, because the next line takes
    // element 0.
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], stub);
}

TEST_F(RpcServerTest, ProtocolBreachesAreAnsweredAndClosed)
{
    const std::vector<uint8_t> bind = EncodePdu(testpdu::Bind({{0, StationInterface, {Ndr20}}}));
    // A first fragment without the last flag, so call 5 stays open and what follows it meets an
    // unfinished call.
    const auto first = [](std::vector<uint8_t> stub) {
        return EncodePdu(testpdu::Request(5, 0, ClientSend, std::move(stub), FirstFragment));
    };
    Pdu authenticated = testpdu::Bind({{0, StationInterface, {Ndr20}}});
    std::vector<uint8_t> withAuth = EncodePdu(authenticated);
    // A trailer of 16 bytes: 8 for its header and 8 for the authentication value. The field at
    // offset 10 counts only the value, and the one at 8 the whole PDU, 72 + 16 = 88. With the
    // lengths in agreement, the bind is refused for its authentication and not as malformed.
    withAuth.insert(withAuth.end(), 16, 0);
    withAuth[8] = static_cast<uint8_t>(withAuth.size());
    withAuth[10] = 8;

    // A well-formed PDU of a type that only a server sends.
    Pdu response;
    response.type = PduType::Response;
    const auto more = [](std::vector<uint8_t> stub, uint8_t flags) {
        return EncodePdu(testpdu::Request(5, 0, ClientSend, std::move(stub), flags));
    };
    // Breaches before a bind, and a second bind, are answered with a bind_nak; breaches in a bound
    // connection with a fault. The fragments of 4000 and 200 bytes come to 4200, above the limit
    // of 4096 set in SetUp. Neither has the last flag, so the server must answer when the limit is
    // passed and can't wait for the end of the call.
    const struct
    {
        const char* name;
        bool bindFirst;
        std::vector<std::vector<uint8_t>> sent;
        PduType answer;
        uint32_t value; // fault status or bind_nak reason
    } cases[] = {
        {"request before bind",
         false,
         {EncodePdu(testpdu::Request(1, 0, 0, {}))},
         PduType::BindNak,
         RejectProtocolVersion},
        {"bind without contexts",
         false,
         {EncodePdu(testpdu::Bind({}))},
         PduType::BindNak,
         RejectNotSpecified},
        {"context without transfer syntax",
         false,
         {EncodePdu(testpdu::Bind({{0, StationInterface, {}}}))},
         PduType::BindNak,
         RejectNotSpecified},
        {"two feature contexts",
         false,
         {EncodePdu(testpdu::Bind(
             {{0, StationInterface, {FeatureSyntax()}}, {1, StationInterface, {FeatureSyntax()}}}))},
         PduType::BindNak,
         RejectNotSpecified},
        {"authentication", false, {withAuth}, PduType::BindNak, RejectAuthenticationType},
        {"second bind", true, {bind}, PduType::BindNak, RejectNotSpecified},
        {"a new call while one is incomplete",
         true,
         {first({1}), first({2})},
         PduType::Fault,
         StatusProtocolError},
        {"continuation of no call", true, {more({1}, LastFragment)}, PduType::Fault, StatusProtocolError},
        {"continuation changing the operation",
         true,
         {first({1}), EncodePdu(testpdu::Request(5, 0, ClientConnect, {1}, LastFragment))},
         PduType::Fault,
         StatusProtocolError},
        {"reassembled request above the limit",
         true,
         {first(std::vector<uint8_t>(4000)), more(std::vector<uint8_t>(200), 0)},
         PduType::Fault,
         StatusProtocolError},
        {"server-side PDU from a client", true, {EncodePdu(response)}, PduType::Fault, StatusProtocolError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRawPeer peer;
        if (c.bindFirst)
            Bind(peer);
        else
            ASSERT_TRUE(peer.Connect(server.Port()));
        // Everything is sent before the answer is read. In the cases with two PDUs the first is
        // correct and draws no answer, so the one reply belongs to the second.
        for (const auto& bytes : c.sent)
            ASSERT_TRUE(peer.Send(bytes));
        const auto reply = peer.Receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->type, c.answer);
        if (c.answer == PduType::Fault) {
            EXPECT_EQ(reply->status, c.value);
            // Tells the client that the call had no effect and may be made again.
            EXPECT_EQ(reply->flags & DidNotExecute, DidNotExecute);
        } else {
            EXPECT_EQ(reply->rejectReason, c.value);
        }
        // The answer comes first and the close after it, so the peer learns the reason.
        EXPECT_TRUE(peer.WaitClosed());
    }
    // Checked once after all cases: not one breach reached the handler, not even with the
    // fragments that were correct by themselves.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(RpcServerTest, BrokenOffAndLyingPeersDoNotHoldTheServer)
{
    const std::vector<uint8_t> bind = EncodePdu(testpdu::Bind({{0, StationInterface, {Ndr20}}}));
    // Closes in the middle of its bind.
    CRawPeer gone;
    ASSERT_TRUE(gone.Connect(server.Port()));
    // 30 of 72 bytes: the header is whole and has announced the rest.
    ASSERT_TRUE(gone.Send({bind.begin(), bind.begin() + 30}));
    gone.Close();
    // Announces 1000 bytes and sends 100.
    CRawPeer lying;
    ASSERT_TRUE(lying.Connect(server.Port()));
    std::vector<uint8_t> partial = bind;
    // 0x03E8 is 1000, low byte first. The 72 bytes of the bind are filled up with zeros to 100, so
    // 900 stay missing.
    partial[8] = 0xE8;
    partial[9] = 0x03;
    partial.resize(100, 0);
    ASSERT_TRUE(lying.Send(partial));
    // Announces more than any fragment may hold.
    CRawPeer huge;
    ASSERT_TRUE(huge.Connect(server.Port()));
    std::vector<uint8_t> oversized = bind;
    // 0xFFFF announces 65535 bytes while only 72 are sent. The length alone is enough to close the
    // connection.
    oversized[8] = 0xFF;
    oversized[9] = 0xFF;
    ASSERT_TRUE(huge.Send(oversized));
    EXPECT_TRUE(huge.WaitClosed()) << "closed without waiting for the body";

    // Comes before the wait for the lying peer, whose PDU is still held open, so the server has to
    // serve one connection while another is stuck.
    CRawPeer honest;
    Bind(honest);
    const auto response = Call(honest, 2, ClientSend, {});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->type, PduType::Response) << "served while the others hang";
    EXPECT_TRUE(lying.WaitClosed()) << "a PDU that never completes is given up";
}

TEST_F(RpcServerTest, CancelledCallAndAlterContext)
{
    CRawPeer peer;
    Bind(peer);
    // Leaves call 3 open with two bytes collected.
    ASSERT_TRUE(peer.Send(testpdu::Request(3, 0, ClientSend, {9, 9}, FirstFragment)));
    Pdu cancel;
    cancel.type = PduType::CoCancel;
    cancel.callId = 3;
    ASSERT_TRUE(peer.Send(cancel));
    // If the fragments of call 3 were kept, this request would be a new call while one is
    // incomplete, and so a protocol error. The cancel gets no answer of its own: the next PDU read
    // is already the response to call 4.
    const auto after = Call(peer, 4, ClientSend, {1, 2});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->type, PduType::Response) << "the abandoned fragments went with the cancel";
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], (std::vector<uint8_t>{1, 2}));

    // An alter_context has the same body as a bind, so a bind is built and only its type changed.
    Pdu alter = testpdu::Bind({{0, StationInterface, {Ndr20}}, {1, StationInterface, {Ndr64}}});
    alter.type = PduType::AlterContext;
    alter.callId = 5;
    ASSERT_TRUE(peer.Send(alter));
    const auto altered = peer.Receive();
    ASSERT_TRUE(altered);
    EXPECT_EQ(altered->type, PduType::AlterContextResp);
    EXPECT_EQ(altered->callId, 5u);
    // The port was given in the bind_ack and is not repeated here.
    EXPECT_EQ(altered->secondaryAddress, "");
    ASSERT_EQ(altered->results.size(), 2u);
    EXPECT_EQ(altered->results[0].result, ResultAcceptance) << "a context offered again stays accepted";
    EXPECT_EQ(altered->results[1].result, ResultProviderRejection);

    alter.callId = 6;
    // In a bind, an unknown interface only gets a refused element. Here context 0 already stands
    // for the station interface, so giving it another one is a fault that ends the connection.
    alter.contexts = {{0, CallbackInterface, {Ndr20}}};
    ASSERT_TRUE(peer.Send(alter));
    const auto refused = peer.Receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, StatusProtocolError) << "a known context id for another interface";
    EXPECT_TRUE(peer.WaitClosed());
}

TEST_F(RpcServerTest, AtTheConnectionLimitTheQuietestMakesRoom)
{
    // The quietest: connected first and never heard from again.
    CRawPeer quiet;
    ASSERT_TRUE(quiet.Connect(server.Port()));
    // With the quiet peer these fill the server to its limit. Each one binds, so each has been
    // heard from later than the quiet one.
    std::vector<CRawPeer> busy(server.maxConnections - 1);
    for (CRawPeer& peer : busy)
        Bind(peer);
    CRawPeer newcomer;
    Bind(newcomer);
    EXPECT_TRUE(quiet.WaitClosed()) << "evicted for the newcomer";
    // The list holds reference wrappers, so the loop works on the peers themselves and makes no
    // copies. The first, the last and the newest stand for all that must have stayed.
    for (CRawPeer& peer : {std::ref(busy.front()), std::ref(busy.back()), std::ref(newcomer)}) {
        const auto response = Call(peer, 2, ClientSend, {});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->type, PduType::Response);
    }
}

TEST_F(RpcServerTest, PartialPduLimitHoldsHoweverSlowlyItTrickles)
{
    const std::vector<uint8_t> bind = EncodePdu(testpdu::Bind({{0, StationInterface, {Ndr20}}}));
    // One byte at a time, each well within the limit: the limit counts from the first byte.
    CRawPeer trickler;
    ASSERT_TRUE(trickler.Connect(server.Port()));
    bool closed = false;
    // Each round sends one byte and waits 75 ms, a quarter of the limit, so the 300 ms are over
    // after about four rounds. All 20 rounds take 1.5 s and still send only 20 of the 72 bytes. A
    // limit that started again with each byte would never close the connection.
    const int rounds = 20;
    int round = 0;
    for (; round < rounds && !closed; ++round) {
        // The result is not checked, because the server may close the connection just before a
        // byte is sent.
        trickler.Send({bind[static_cast<size_t>(round)]});
        closed = trickler.WaitClosed(std::chrono::milliseconds(server.partialTimeoutMs / 4));
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(round, rounds);
    // A fragmented call whose last fragment never comes.
    CRawPeer unfinished;
    Bind(unfinished);
    // This PDU is whole but its call is not. The same limit has to cover a call whose fragments
    // stop coming.
    ASSERT_TRUE(unfinished.Send(testpdu::Request(3, 0, ClientSend, {1, 2}, FirstFragment)));
    CRawPeer honest;
    Bind(honest);
    const auto response = Call(honest, 2, ClientSend, {});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->type, PduType::Response);
    EXPECT_TRUE(unfinished.WaitClosed());
    EXPECT_EQ(Calls().size(), 1u) << "only the honest call was served";
}

TEST_F(RpcServerTest, StrangersAreClosedAtAcceptAndNeverCountAgainstTheLimit)
{
    server.Stop();
    std::mutex refusals;
    int refused = 0;
    server.allowedPeers = {htonl(INADDR_LOOPBACK)};
    server.onRefused = [&](int count, uint32_t peer) {
        std::lock_guard<std::mutex> lock(refusals);
        EXPECT_EQ(Ipv4Text(peer), "127.0.0.77");
        refused += count;
    };
    ASSERT_TRUE(server.Listen(0));
    ASSERT_TRUE(server.Start());
    std::vector<CRawPeer> allowed(server.maxConnections);
    for (CRawPeer& peer : allowed)
        Bind(peer);
    for (int i = 0; i < 40; ++i) {
        CRawPeer stranger;
        ASSERT_TRUE(stranger.Connect(server.Port(), "127.0.0.77"));
        ASSERT_TRUE(stranger.WaitClosed());
    }
    for (CRawPeer& peer : allowed) {
        const auto response = Call(peer, 2, ClientSend, {});
        ASSERT_TRUE(response) << "no allowed connection was pushed out";
        EXPECT_EQ(response->type, PduType::Response);
    }
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(refusals);
        return refused == 40;
    }));
}

// Answers were written with a 2 s wait each: one connection that sent calls and never read held
// every other call that long, so program-like calls took a median of 1.6 s.
TEST_F(RpcServerTest, PeersThatSendCallsAndNeverReadHoldNobodyUp)
{
    responseSize = 16 * 1024;
    std::vector<CRawPeer> deaf(3);
    for (CRawPeer& peer : deaf)
        Bind(peer);
    // Each sends calls as fast as the server takes them and reads none of the answers, until the
    // server closes it.
    std::atomic<bool> done{false};
    std::vector<std::thread> senders;
    for (CRawPeer& peer : deaf) {
        senders.emplace_back([&peer, &done] {
            const std::vector<uint8_t> request = EncodePdu(testpdu::Request(2, 0, ClientSend, {}));
            while (!done && peer.Send(request)) {
            }
        });
    }
    CRawPeer honest;
    Bind(honest);
    responseSize = 0;
    for (uint32_t i = 0; i < 20; ++i) {
        // Half the time a blocked answer used to hold the server.
        // Not ASSERT: the senders must be joined.
        const auto response = honest.Send(testpdu::Request(10 + i, 0, ClientSend, {}))
                                  ? honest.Receive(std::chrono::milliseconds(CRpcServer::SendTimeoutMs / 2))
                                  : std::nullopt;
        if (!response) {
            ADD_FAILURE() << "call " << i << " waited for a peer that does not read";
            break;
        }
        EXPECT_EQ(response->type, PduType::Response);
    }
    // The senders end when their connection is closed under them: answers beyond the bound.
    for (std::thread& sender : senders)
        sender.join();
    done = true;
}

// A connection that bound and then said nothing was kept for ever: a few thousand of them cost the
// peer its deliveries.
TEST_F(RpcServerTest, ConnectionsThatCompleteNoCallAreClosedAfterTheIdleTime)
{
    Restart([&] { server.idleTimeoutMs = 300; });
    CRawPeer silent;
    ASSERT_TRUE(silent.Connect(server.Port()));
    CRawPeer bound;
    Bind(bound);
    CRawPeer caller;
    Bind(caller);
    const auto response = Call(caller, 2, ClientSend, {});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->type, PduType::Response);
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(bound.WaitClosed());
    // A peer that keeps its connection between calls, as a Windows client does, keeps it.
    EXPECT_FALSE(caller.WaitClosed(std::chrono::milliseconds(server.idleTimeoutMs * 2)));
    const auto later = Call(caller, 3, ClientSend, {});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->type, PduType::Response);
}

// At the connection limit the connection made last but one was the quietest: a flood of silent
// connections from the station's own address pushed out its deliveries before their bind was read.
TEST_F(RpcServerTest, AFloodOfSilentConnectionsNeverPushesOutOneThatBinds)
{
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    const auto flood = [&] {
        std::vector<CRawPeer> silent(300);
        for (size_t i = 0; !done; i = (i + 1) % silent.size()) {
            silent[i].Close();
            if (silent[i].Connect(server.Port()))
                ++opened;
        }
    };
    std::thread floods[] = {std::thread(flood), std::thread(flood)};
    ASSERT_TRUE(WaitUntil([&] { return opened >= 100; }));
    const int calls = 200;
    int answered = 0;
    for (int i = 0; i < calls; ++i) {
        CRawPeer honest;
        ASSERT_TRUE(honest.Connect(server.Port()));
        if (!honest.Send(testpdu::Bind({{0, StationInterface, {Ndr20}}})))
            continue;
        const auto ack = honest.Receive();
        if (!ack || ack->type != PduType::BindAck)
            continue;
        const auto response = Call(honest, 2, ClientSend, {});
        if (response && response->type == PduType::Response)
            ++answered;
    }
    done = true;
    for (std::thread& thread : floods)
        thread.join();
    EXPECT_EQ(answered, calls);
}
