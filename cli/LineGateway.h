#pragma once

#include "session/FrontEndLoop.h"
#include "session/LaserSession.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace varno {

// `serve --line-port`: the laser's line protocol on raw TCP for programs written for the serial laser.
// Each client's line is one command, sent through the session's queue as a program on the port would
// send it; the answer goes back to that client only, in the order of its lines, one answer a line.
// The session keeps the connection: remote mode and checksum commands are never passed on.
class CLineGateway : public CSessionObserver, public CLoopParticipant
{
public:
    static constexpr size_t MaxClients = 8;
    // Lines of one client waiting for the laser; more are answered "<line> ERR busy".
    static constexpr size_t MaxWaitingLines = 16;
    // A line handed to the session and not answered by then is answered "<line> ERR": the laser's
    // silence limit, so a client's line discipline never slips.
    static constexpr long long AnswerLimitMs = 3000;
    // A longer line is answered "ERR", as the laser answers a line it cannot hold.
    static constexpr size_t MaxLineLength = 4096;
    // A client that does not read its answers is not read either beyond this much unsent output.
    static constexpr size_t MaxUnsentBytes = 64 * 1024;
    // Nor beyond this many lines not yet answered (those beyond the waiting ones answered "busy").
    static constexpr size_t MaxHeldLines = 256;
    static constexpr const char* Maker = "Kandrel";
    static constexpr const char* ModelName = "VARNO";

    struct Settings
    {
        std::string listenAddress = "127.0.0.1"; // numeric IPv4 or IPv6
        int port = 0;                            // 0: any free port (Port() tells it)
        bool allowControl = false;               // set commands ("!...", "/...") are passed on
        // TEST, RUN and FIXED count as confirmed where the limits ask remote emission to be (the
        // operator who starts the gateway so says for every client's line).
        bool allowEmission = false;
    };

    CLineGateway(CLaserSession& session, Settings settings);
    ~CLineGateway() override;
    CLineGateway(const CLineGateway&) = delete;
    CLineGateway& operator=(const CLineGateway&) = delete;

    // Binds and listens; false with the reason.
    bool Listen(std::string& error);
    // The port listened on (the one chosen when 0 was asked for).
    int Port() const { return boundPort; }
    size_t ClientCount() const { return clients.size(); }
    // Where refusals and unanswered lines are told; standard error unless set.
    std::function<void(const std::string&)> log;

    // The "*IDN?" answer: maker, model, serial (0 unless known), firmware (0 until the laser told it).
    static std::string IdentityAnswer(const CLaserModel& model);
    // Why a line from a client is not passed on (empty: it is): "the session owns remote mode and
    // checksums", "control not allowed".
    static std::string RefusalReason(const std::string& line, bool allowControl);

    // ---- the loop ----
    void Watch(std::vector<pollfd>& descriptors) override;
    void OnReady(const pollfd* descriptors, size_t count) override;
    void OnTurn(long long nowMs) override;
    long long NextDueMs() const override;

    // ---- the session ----
    void OnCommandAnswered(const CCommandAnswer& answer) override;

private:
    // One line of a client, answered in the order the client sent it.
    struct Slot
    {
        long serial = 0;
        std::string line;
        bool ready = false;
        std::string answer;
    };
    struct Client
    {
        int socket = -1;
        std::string peer;
        std::string input;
        bool discarding = false; // an overlong line's rest, up to its end
        bool afterCarriageReturn = false;
        std::string terminator = "\n";
        std::deque<Slot> slots;
        size_t waiting = 0; // slots for the laser not yet answered
        bool busyLogged = false;
        std::string output;
    };
    // A line for the laser, first in, first out over all clients.
    struct Request
    {
        long client = 0;
        long serial = 0;
        std::string line;
    };
    struct InFlight
    {
        Request request;
        CommandTicket ticket = 0;
        long long deadlineMs = 0;
    };

    void Accept();
    void Read(long id, Client& client);
    void TakeLine(long id, Client& client, const std::string& line);
    // Answers a line of a client (gone: nothing) and writes what is now in order.
    void Answer(long id, long serial, const std::string& answer);
    void Flush(Client& client);
    void Drop(long id);
    // The next waiting line to the session, when none is in flight and the line is free for it.
    void HandOver();
    bool LineHeld() const;
    // A line the laser did not answer: "<line> ERR", and why in the log.
    void Unanswered(const Request& request, const std::string& why);
    void Log(const std::string& text) const;
    Client* Find(long id);

    CLaserSession& session;
    const Settings settings;
    int listener = -1;
    int boundPort = 0;
    long nextClient = 1;
    long nextSerial = 1;
    long long nowMs = 0;
    std::map<long, Client> clients;
    std::deque<Request> requests;
    bool inFlight = false;
    InFlight current;
    // The clients of the descriptors Watch gave, in order (0 for the listener).
    std::vector<long> watched;
};

} // namespace varno
