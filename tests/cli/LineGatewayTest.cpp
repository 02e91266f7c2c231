// The line gateway's own rules, with real sockets on loopback and the session on the simulated laser:
// whose answer goes where, in which order and with which line end, and what never reaches the laser.
#include "LineGateway.h"

#include "audit/AuditTrail.h"
#include "support/SessionDriver.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using varno::CLineGateway;

// Joins a real gateway with a session that runs on a test clock. Nothing moves by itself: Turn
// lets the gateway read and write its sockets once, RunFor moves the session on, and Run
// alternates the two. A test sends text with Send and collects the replies with Answers.
class LineGateway : public CSessionDriver
{
protected:
    // The text received is kept from connecting to the end of the test and never cleared, so the
    // counts given to Answers are totals for that client.
    struct Client
    {
        int socket = -1;
        std::string received;
        bool closed = false;
    };

    void SetUp() override
    {
        CSessionDriver::SetUp();
        Start(false);
    }
    // The gateway was built on the session and its log callback writes into this fixture, so it is
    // destroyed before the base class tears down.
    void TearDown() override
    {
        for (Client& client : clients)
            ::close(client.socket);
        gateway.reset();
        CSessionDriver::TearDown();
    }

    // Port 0 lets the system pick a free port, which Port() then tells. When a test calls this
    // again, the new gateway is built before the old one is destroyed, so a fixed port could
    // collide. Clients of the old gateway keep their index but are not taken over: connect new
    // ones.
    void Start(bool allowControl, bool allowEmission = false)
    {
        gateway = std::make_unique<CLineGateway>(
            session, CLineGateway::Settings{"127.0.0.1", 0, allowControl, allowEmission});
        gateway->log = [this](const std::string& text) { logged.push_back(text); };
        std::string error;
        ASSERT_TRUE(gateway->Listen(error)) << error;
    }

    // A client connected and taken by the gateway; its index.
    size_t Connect()
    {
        // The socket does not block, so the receive loop in Turn ends when nothing is waiting
        // instead of hanging the test.
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(gateway->Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        clients.push_back(Client{socket, {}, false});
        Turn();
        return clients.size() - 1;
    }

    // Sends the text as it is; the caller adds the line end. MSG_NOSIGNAL makes a send on a closed
    // connection fail the assertion instead of ending the whole test program with SIGPIPE.
    void Send(size_t client, const std::string& text)
    {
        ASSERT_EQ(::send(clients[client].socket, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }

    // One turn of the gateway as the loop runs it, then what the clients were sent.
    void Turn()
    {
        // Filled anew on each turn because the sockets to watch change as clients come and go.
        // OnReady must get the same array that poll has just marked.
        std::vector<pollfd> descriptors;
        gateway->Watch(descriptors);
        ::poll(descriptors.data(), descriptors.size(), 20);
        gateway->OnReady(descriptors.data(), descriptors.size());
        // The gateway is given the session's clock, so its time limits run in simulated time; only
        // the poll above waits in real time.
        gateway->OnTurn(clock.now);
        for (Client& client : clients) {
            char bytes[4096];
            for (;;) {
                // Zero means the gateway closed the connection, a negative count that nothing more
                // is waiting now. Both end the loop, but only the first marks the client closed.
                const ssize_t count = ::recv(client.socket, bytes, sizeof bytes, 0);
                if (count == 0)
                    client.closed = true;
                if (count <= 0)
                    break;
                client.received.append(bytes, static_cast<size_t>(count));
            }
        }
    }

    // The session and the gateway for up to ms of the session's clock.
    void Run(long long ms, const std::function<bool()>& until)
    {
        const long long end = clock.now + ms;
        // This turn takes in what was sent before the call, so the condition is first asked with
        // that already handled. A condition that is always false runs the full time, which the
        // tests use to show that nothing further happens.
        Turn();
        while (clock.now < end && !until()) {
            // The session moves first, so an answer that arrives in this step can reach the client
            // in the turn right after it.
            RunFor(CLaserSession::StepMs);
            Turn();
        }
    }

    // Waits until the client has count answers ended by terminator; the answers without it.
    std::vector<std::string> Answers(size_t client, size_t count, const std::string& terminator = "\n")
    {
        // Text after the last terminator is not counted: "a\nb\nc" gives a and b, as c may still
        // be incomplete.
        const auto split = [&] {
            std::vector<std::string> lines;
            const std::string& text = clients[client].received;
            for (size_t at = 0, end; (end = text.find(terminator, at)) != std::string::npos;
                 at = end + terminator.size())
                lines.push_back(text.substr(at, end - at));
            return lines;
        };
        // After 5000 ms of the session's clock it gives up and returns what there is. A test must
        // therefore assert the size before it uses an index.
        Run(5000, [&] { return split().size() >= count; });
        return split();
    }

    std::unique_ptr<CLineGateway> gateway;
    std::vector<Client> clients;
    // Also kept when Start replaces the gateway, so its size counts every message since the test
    // began.
    std::vector<std::string> logged;
};

TEST_F(LineGateway, EachLineEndIsAnsweredWithTheSame)
{
    // Until this is called the session is not connected and a query is answered ERR, as
    // ALineNeverAnsweredIsAnsweredErrWithinThreeSeconds shows.
    Polled();
    const struct
    {
        const char* name;
        std::string terminator;
    } cases[] = {{"CR", "\r"}, {"LF", "\n"}, {"CR LF", "\r\n"}};
    for (const auto& row : cases) {
        const size_t client = Connect();
        Send(client, "?LEV" + row.terminator + "?STAT" + row.terminator);
        const std::vector<std::string> answers = Answers(client, 2, row.terminator);
        ASSERT_EQ(answers.size(), 2u) << row.name << ": " << clients[client].received;
        EXPECT_TRUE(varno::BeginsWith(answers[0], "?LEV L")) << row.name << ": " << answers[0];
        EXPECT_TRUE(varno::BeginsWith(answers[1], "?STAT MD")) << row.name << ": " << answers[1];
        // A client that ends its lines with CR must not see a single LF. For the other two, a
        // doubled CR would show that one was added to an answer that already ended in one.
        EXPECT_EQ(clients[client].received.find(row.terminator == "\r" ? "\n" : "\r\r"), std::string::npos)
            << row.name;
    }
}

TEST_F(LineGateway, SeveralClientsEachGetOnlyTheirOwnAnswers)
{
    Polled();
    const size_t a = Connect(), b = Connect(), c = Connect();
    Send(a, "?VER\n");
    Send(b, "?LEV\n");
    Send(c, "*IDN?\n?STAT\n");
    // Waiting for the first client also runs the gateway for the others, so their answers may
    // arrive meanwhile. They are not lost, as each client has its own buffer.
    const std::vector<std::string> forA = Answers(a, 1), forB = Answers(b, 1), forC = Answers(c, 2);
    ASSERT_EQ(forA.size(), 1u);
    ASSERT_EQ(forB.size(), 1u);
    ASSERT_EQ(forC.size(), 2u);
    EXPECT_TRUE(varno::BeginsWith(forA[0], "?VER ")) << forA[0];
    EXPECT_TRUE(varno::BeginsWith(forB[0], "?LEV ")) << forB[0];
    // The identification is not preceded by the query, unlike the other answers, and ends with the
    // version the session read from the laser.
    EXPECT_EQ(forC[0], "Kandrel,VARNO,0," + session.Model().laserVersion);
    EXPECT_TRUE(varno::BeginsWith(forC[1], "?STAT ")) << forC[1];
    // Gives stray answers half a second to turn up before the count is checked again.
    Run(500, [] { return false; });
    EXPECT_EQ(Answers(a, 1).size(), 1u) << "nothing more for anyone";
}

TEST_F(LineGateway, TheClientAfterTheEighthIsToldWhyAndClosed)
{
    for (size_t i = 0; i < CLineGateway::MaxClients; ++i)
        Connect();
    EXPECT_EQ(gateway->ClientCount(), CLineGateway::MaxClients);
    const size_t extra = Connect();
    Run(1000, [&] { return clients[extra].closed; });
    EXPECT_TRUE(clients[extra].closed);
    // This client has sent no line whose end could be copied, and its message ends with CR LF.
    EXPECT_EQ(clients[extra].received, "ERR busy: at most 8 clients at once\r\n");
    EXPECT_EQ(gateway->ClientCount(), CLineGateway::MaxClients);
}

// Beyond 16 waiting lines a client is answered "busy", in the order of its lines: one answer a line.
TEST_F(LineGateway, LinesBeyondSixteenWaitingAreAnsweredBusyInTheirPlace)
{
    Polled();
    const size_t client = Connect();
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += "?LEV\n";
    // All twenty lines go out in one send, so they pile up faster than the laser answers. The
    // first sixteen wait, and those at index 16 to 19 are answered busy.
    Send(client, lines);
    const std::vector<std::string> answers = Answers(client, 20);
    ASSERT_EQ(answers.size(), 20u);
    for (size_t i = 0; i < answers.size(); ++i) {
        if (i < CLineGateway::MaxWaitingLines)
            EXPECT_TRUE(varno::BeginsWith(answers[i], "?LEV L")) << i << ": " << answers[i];
        else
            EXPECT_EQ(answers[i], "?LEV ERR busy") << i;
    }
    // Four lines were turned away, but the log gets one message, not four.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& text) { return varno::Contains(text, "waiting"); }),
              1)
        << "one word in the log for the burst";
    // The twenty answers before it still count, so the new one is the twenty-first.
    Send(client, "?LEV\n");
    ASSERT_EQ(Answers(client, 21).size(), 21u);
    EXPECT_TRUE(varno::BeginsWith(Answers(client, 21).back(), "?LEV L"))
        << "answered lines free their places";
}

TEST_F(LineGateway, AClientGoneWithLinesPendingCostsTheOthersNothing)
{
    Polled();
    const size_t gone = Connect(), stays = Connect();
    Send(gone, "?STAT\n?TIMR T5\n?TIMR T6\n");
    // The gateway has to read the three lines before the client goes; otherwise none would be
    // pending when the connection ends.
    Turn();
    ::shutdown(clients[gone].socket, SHUT_RDWR);
    Send(stays, "?LEV\n");
    const std::vector<std::string> answers = Answers(stays, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(varno::BeginsWith(answers[0], "?LEV L")) << answers[0];
    EXPECT_EQ(gateway->ClientCount(), 1u);
    // The timer queries are counted because the client that stays sends only ?LEV, so any of them
    // at the laser would come from the one that left.
    EXPECT_EQ(laser.CountReceived("?TIMR T5") + laser.CountReceived("?TIMR T6"), 0)
        << "its waiting lines were dropped";
}

TEST_F(LineGateway, TheSessionsOwnCommandsAreRefusedAndNeverSent)
{
    Polled();
    const size_t client = Connect();
    // The last two show that neither lower case nor a leading blank gets a command past the check.
    // The answer repeats the line just as it was sent, blank included.
    const std::vector<std::string> lines = {"/REMOTE+", "/REMOTE-", "!CHK+", "!CHK-",
                                            "?CHK",     "/remote-", " !CHK-"};
    for (const std::string& line : lines)
        Send(client, line + "\n");
    const std::vector<std::string> answers = Answers(client, lines.size());
    ASSERT_EQ(answers.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(answers[i], lines[i] + " ERR");
    EXPECT_EQ(logged.size(), lines.size());
    // Leaves time for a line that slipped through to take effect. The session must then still be
    // connected and the laser still in checksum mode.
    Run(300, [] { return false; });
    EXPECT_TRUE(session.IsConnected());
    EXPECT_TRUE(LaserChecksumMode());
    EXPECT_EQ(laser.CountReceived("/REMOTE-") + laser.CountReceived("/remote") + laser.CountReceived("!CHK-"),
              0);
}

TEST(LineGatewayRules, WhatIsNotPassedOn)
{
    // RefusalReason needs no gateway object, and an empty reason means the line is passed on.
    // Allowing control opens the lines that begin with ! or /, but not the session's own commands,
    // which stay refused with it, the query ?CHK among them.
    const struct
    {
        const char* line;
        bool allowControl;
        bool passed;
    } cases[] = {
        {"?STAT", false, true},      {"?LEV", false, true},        {"!LEV 40", false, false},
        {"!LEV 40", true, true},     {"/TIMR T1 X", false, false}, {"/TIMR T1 X", true, true},
        {"/REMOTE+", true, false},   {"/REMOTE-", true, false},    {"!CHK+", true, false},
        {"!CHK-", true, false},      {"?CHK", true, false},        {"?chk", true, false},
        {"  /REMOTE-", true, false}, {"  !RUN 40", false, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(CLineGateway::RefusalReason(row.line, row.allowControl).empty(), row.passed)
            << row.line << (row.allowControl ? " with control" : "");
}

TEST_F(LineGateway, SetCommandsNeedControlAllowed)
{
    Polled();
    const size_t client = Connect();
    Send(client, "!LEV 40\n");
    ASSERT_EQ(Answers(client, 1), (std::vector<std::string>{"!LEV 40 ERR"}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("control not allowed"), std::string::npos) << logged[0];
    Run(300, [] { return false; });
    EXPECT_EQ(laser.CountReceived("!LEV 40"), 0);

    // Replaces the gateway by one that allows control. The first client belonged to the old one,
    // so the same line is sent again from a new connection.
    Start(true);
    const size_t allowed = Connect();
    Send(allowed, "!LEV 40\n");
    const std::vector<std::string> answers = Answers(allowed, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(varno::BeginsWith(answers[0], "!LEV 40") && varno::Contains(answers[0], "ACK")) << answers[0];
    EXPECT_GT(laser.CountReceived("!LEV 40"), 0);
}

// The session's limits hold for the gateway's clients: a level above the limit, and emission unless the
// gateway was started with --allow-emission, are answered ERR and never reach the laser.
TEST_F(LineGateway, LimitsAndRemoteEmissionAreAnsweredErr)
{
    session.SetLimits({50, varno::RemoteEmission::Confirm});
    Polled();
    Start(true);
    const size_t client = Connect();
    // Control is allowed here, so these refusals come from the session's limits: 60 is above 50,
    // and the other two need a confirmation that this gateway was not started to give.
    Send(client, "!LEV 60\n!STBY\n!FIXED\n");
    EXPECT_EQ(Answers(client, 3), (std::vector<std::string>{"!LEV 60 ERR", "!STBY ERR", "!FIXED ERR"}));
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[0].find("above the limit of 50 %"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("needs confirmation"), std::string::npos) << logged[1];
    Run(300, [] { return false; });
    EXPECT_EQ(laser.CountReceived("!LEV 60"), 0);
    EXPECT_EQ(laser.CountReceived("!STBY"), 0);

    // The second flag stands for the confirmation, so !STBY now reaches the laser, while 70 is
    // still above the limit of 50.
    Start(true, true);
    const size_t confirmed = Connect();
    Send(confirmed, "!STBY\n!LEV 70\n");
    const std::vector<std::string> answers = Answers(confirmed, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(varno::BeginsWith(answers[0], "!STBY") && varno::Contains(answers[0], "ACK")) << answers[0];
    EXPECT_EQ(answers[1], "!LEV 70 ERR") << "--allow-emission does not lift the level limit";

    // The limits are changed under the running gateway and hold from the next line on. Deny
    // refuses even where emission was allowed at the start.
    session.SetLimits({50, varno::RemoteEmission::Deny});
    Send(confirmed, "!STBY\n");
    EXPECT_EQ(Answers(confirmed, 3).back(), "!STBY ERR");
}

// A line the laser never answers is answered all the same, within its silence limit.
TEST_F(LineGateway, ALineNeverAnsweredIsAnsweredErrWithinThreeSeconds)
{
    // Connected to the gateway before the session has reached the laser, so the line is answered
    // at once with a reason in the log.
    const size_t client = Connect();
    Send(client, "?STAT\n");
    EXPECT_EQ(Answers(client, 1), (std::vector<std::string>{"?STAT ERR"})) << "not connected";
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("not connected"), std::string::npos) << logged.back();

    Polled();
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    Send(client, "?VER\n");
    // Lets the gateway take the line before the time is noted. A turn does not move the session's
    // clock, so the measured wait starts when the line was read.
    Turn();
    const long long sentAt = clock.now;
    const std::vector<std::string> answers = Answers(client, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], "?VER ERR");
    // The clock moves in whole steps, so the answer may be seen up to one step after the limit.
    EXPECT_LE(clock.now - sentAt, CLineGateway::AnswerLimitMs + CLaserSession::StepMs);
}

// A line waits in the gateway while the session awaits an acknowledgement: handed over, it would sit
// unwritten while its answer time ran, be answered "ERR" and could still go out after that.
TEST_F(LineGateway, NoLineIsHandedOverWhileAnAcknowledgementIsAwaited)
{
    Polled();
    const size_t client = Connect();
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = true; });
    // With the simulator silent, this set command gets no acknowledgement and keeps the session
    // waiting for as long as the test needs.
    ASSERT_NE(session.SetLevel(5), 0);
    Run(1000, [&] { return session.IsAwaitingAcknowledgement(); });
    ASSERT_TRUE(session.IsAwaitingAcknowledgement());
    Send(client, "?WORK\n");
    Run(1000, [] { return false; });
    // Nothing queued in the session and nothing sent to the client: the line is neither handed
    // over nor given up with ERR while the wait lasts.
    EXPECT_EQ(session.Traffic().rawLinesQueued, 0) << "held in the gateway";
    EXPECT_EQ(clients[client].received, "");
    laser.port.Control([](CLaserSimulator& sim) { sim.options.silent = false; });
    const std::vector<std::string> answers = Answers(client, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(varno::BeginsWith(answers[0], "?WORK B"))
        << "its whole answer time after the wait: " << answers[0];
}

TEST_F(LineGateway, AnOverlongLineIsAnsweredAsTheLaserAnswersOne)
{
    Polled();
    const size_t client = Connect();
    // Ten characters too long, so the answer is a bare ERR without the line repeated. The rest of
    // the line is dropped up to its end, and the ?LEV after it is answered as usual.
    Send(client, std::string(CLineGateway::MaxLineLength + 10, 'A') + "\n?LEV\n");
    const std::vector<std::string> answers = Answers(client, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], "ERR");
    EXPECT_TRUE(varno::BeginsWith(answers[1], "?LEV L")) << answers[1];
}

} // namespace

// A line from lab software that changes the laser is in the audit trail as the gateway's, named by the
// client's address and port; a query is not; while the trail cannot take a record the line is answered
// ERR and never sent.
TEST_F(LineGateway, SetLinesAreRecordedWithTheClientsAddressAndHeldWhileTheTrailCannotTakeThem)
{
    // The process number in the name keeps test programs that run at the same time from sharing a
    // trail.
    const std::string folder = ::testing::TempDir() + "varno-gateway-audit-" + std::to_string(::getpid());
    varno::CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(folder + "/audit.jsonl", why)) << why;
    session.SetAuditTrail(&trail);
    Polled();
    Start(true);
    const size_t client = Connect();
    Send(client, "?LEV\n!LEV 40\n");
    ASSERT_EQ(Answers(client, 2).size(), 2u);
    // The trail was set before the session connected, so a count of 1 also shows that connecting
    // added no record.
    ASSERT_EQ(trail.LastSeq(), 1) << "the query is not recorded";
    std::ifstream file(folder + "/audit.jsonl");
    std::string line;
    std::getline(file, line);
    // The address is compared only up to the colon, because the system chooses the client's port.
    for (const char* part : {"\"source\":\"line-gateway\"", "\"who\":\"127.0.0.1:", "\"action\":\"raw\"",
                             "\"line\":\"!LEV 40\"", "\"result\":\"acknowledged\""})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;

    // Never opened, so the set line must be stopped before the laser, even though control is
    // allowed.
    varno::CAuditTrail closed; // takes no record
    session.SetAuditTrail(&closed);
    Send(client, "!LEV 50\n");
    const std::vector<std::string> answers = Answers(client, 3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], "!LEV 50 ERR");
    Run(300, [] { return false; });
    EXPECT_EQ(laser.CountReceived("!LEV 50"), 0);
    // Both trails are locals of this test and the session outlives them, so it has to let go of
    // them before they are destroyed.
    session.SetAuditTrail(nullptr);
    std::filesystem::remove_all(folder);
}
