// The link engine against anything a laser can send: line splitting, the line bound, reply merging,
// acknowledgements and refusals while commands wait. The input is a script (FuzzSupport.h) whose
// records feed bytes, step the link, queue commands and take the replies; every line taken is checked
// against a plain splitter that cuts the same bytes.
#include "FuzzSupport.h"

#include "link/LaserLink.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using varno::fuzz::CRecordReader;

// Commands as the program queues them: the handshake, polls, acknowledged set commands with keys.
const QueuedCommand kCommands[] = {
    {"?CHK", "", true, "?CHK"},
    {"!CHK+", "", true, "!CHK+"},
    {"/REMOTE+", "/REMOTE", true, "/REMOTE+"},
    {"/REMOTE-", "/REMOTE", false, "/REMOTE-"},
    {"!CHK-", "!CHK-", false, ""},
    {"?STAT", "?STAT", false, "?STAT"},
    {"?VER RV1.1 MLV1.0", "", false, "?VER"},
    {"!LEV 50", "!LEV", true, "!LEV 50"},
    {"!RUN 20", "!RUN", true, "!RUN 20"},
    {"?BL", "", true, "?BL"},
    {"!BLL 128", "!BLL", true, "!BLL 128"},
    {"?TIMR T3", "", true, "?TIMR T3"},
    {"DATE", "", true, "DATE"},
    {"/EO D", "/EO D", false, "/EO D"},
    {"!MODUL", "", true, ""},
};

// Checks every line the link writes as it goes out.
struct CheckingRemote : CRemoteTransport
{
    bool Start(const std::string&, const std::string&, int, const std::string&) override { return true; }
    void Stop() override {}
    bool Send(const std::string& text) override
    {
        // One carriage return, at the end: a checksum byte or a command never ends a line early.
        FUZZ_CHECK(!text.empty() && text.back() == '\r');
        FUZZ_CHECK(std::count(text.begin(), text.end(), '\r') == 1);
        return true;
    }
};

struct AddressPrompt : CRemoteAddressPrompt
{
    bool AskAddresses(std::string&, std::string&) override { return true; }
};

// The link's line rules written out plainly: a carriage return ends a line, empty lines are none, and
// a line that grows past the bound is dropped up to its carriage return.
class CReferenceSplitter
{
public:
    void Feed(std::string_view bytes)
    {
        for (const char byte : bytes) {
            if (byte != '\r') {
                if (buffer.size() >= CLaserLink::MaxLineLength) {
                    buffer.clear();
                    discarding = true;
                }
                if (!discarding)
                    buffer += byte;
            } else if (discarding) {
                discarding = false;
            } else if (!buffer.empty()) {
                if (buffer != CLaserLink::ConnectionError &&
                    std::find(lines.begin(), lines.end(), buffer) == lines.end())
                    lines.push_back(buffer);
                ++lineCount;
                buffer.clear();
            }
        }
    }

    // A reopened link starts without the half line that came before it.
    void DropUnfinished()
    {
        buffer.clear();
        discarding = false;
    }

    // Lines since the last Take, without repeats (a repeated line still waiting is merged) and
    // without the lost-laser report, which the link adds itself.
    std::vector<std::string> lines;
    size_t lineCount = 0;

private:
    std::string buffer;
    bool discarding = false;
};

class CLinkScript
{
public:
    CLinkScript()
    {
        link.remote = &remote;
        link.remotePrompt = &prompt;
        link.Open(CLaserLink::RemotePortName);
    }

    void Run(std::string_view script)
    {
        CRecordReader records(script, CLaserLink::ReadChunk);
        char operation = 0;
        std::string_view body;
        while (records.Next(operation, body)) {
            Apply(operation, body);
            CheckBounds();
        }
        TakeReplies();
    }

private:
    void Apply(char operation, std::string_view body)
    {
        switch (operation) {
        case 'P': // part of a line: the rest comes with a later record
            if (!body.empty() && body.back() == '\r')
                body.remove_suffix(1);
            Feed(body);
            break;
        case 'S': // steps without data, one more than the body is long
            for (size_t i = 0; i <= body.size(); ++i)
                link.Service();
            break;
        case 'Q': // a command of the table, 'a' the first
            if (!body.empty()) {
                const QueuedCommand& entry =
                    kCommands[static_cast<unsigned char>(body[0] - 'a') % std::size(kCommands)];
                link.QueueCommand(entry.command, entry.key, entry.acknowledge, entry.echo);
            }
            break;
        case 'q': { // a typed command, acknowledged with its first word
            std::string command(body);
            command.erase(std::remove(command.begin(), command.end(), '\r'), command.end());
            link.QueueCommand(command, "", true, command.substr(0, command.find(' ')));
            break;
        }
        case 'C':
            link.checksumMode = !link.checksumMode;
            break;
        case 'R':
            link.ResetQueues();
            reference.lines.clear();
            break;
        case 'O':
            link.Close();
            link.Open(CLaserLink::RemotePortName);
            reference.lines.clear();
            reference.DropUnfinished();
            break;
        case 'T':
            TakeReplies();
            break;
        case 'F':
            Feed(body);
            link.Service();
            break;
        default: // the laser's bytes as they are, operation byte included
            Feed(std::string_view(body.data() - 1, body.size() + 1));
            link.Service();
            break;
        }
    }

    void Feed(std::string_view bytes)
    {
        link.Feed(bytes.data(), static_cast<int>(bytes.size()));
        reference.Feed(bytes);
    }

    void CheckBounds() const
    {
        FUZZ_CHECK(link.replyQueue.Count() <= static_cast<int>(CLaserLink::MaxReplies));
        FUZZ_CHECK(link.sendQueue.Count() <= static_cast<int>(CLaserLink::MaxCommands));
        FUZZ_CHECK(link.rxBuffer.size() <= CLaserLink::MaxLineLength);
        FUZZ_CHECK(link.silenceCountdown >= 1 && link.silenceCountdown <= CLaserLink::WaitSteps);
        FUZZ_CHECK(link.ackCountdown >= 1 && link.ackCountdown <= CLaserLink::WaitSteps);
        FUZZ_CHECK(link.errorCountdown >= 1 && link.errorCountdown <= CLaserLink::RefusalsBeforeFirstAck);
        FUZZ_CHECK(link.lastSent.find('\r') == std::string::npos);
    }

    void TakeReplies()
    {
        std::vector<std::string> taken;
        std::string line;
        while (link.TakeReply(line)) {
            FUZZ_CHECK(!line.empty());
            FUZZ_CHECK(line.size() <= CLaserLink::MaxLineLength);
            FUZZ_CHECK(line.find('\r') == std::string::npos);
            if (line != CLaserLink::ConnectionError)
                taken.push_back(line);
        }
        // Past the bound the oldest lines are dropped (and logged); below it nothing is lost. The
        // lost-laser report takes one place of its own.
        if (reference.lines.size() < CLaserLink::MaxReplies - 1)
            FUZZ_CHECK(taken == reference.lines);
        reference.lines.clear();
    }

    CheckingRemote remote;
    AddressPrompt prompt;
    CLaserLink link;
    CReferenceSplitter reference;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CLinkScript script;
    script.Run(varno::fuzz::AsText(data, size));
    return 0;
}
